#include "watch/workerthread.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "base/exception.h"
#include "base/filename.h"
#include "base/longpath.h"
#include "logging/logger.h"
#include "logging/uncaught.h"
#include "watch/filefilter.h"
#include "watch/modificationgate.h"
#include "watch/mounttable.h"
#include "watch/treewalk.h"

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// The two halves of a rename are queued by one system call; this is only how long a lone
// "moved from" waits for its partner once the queue has run dry.
constexpr int kMovePairWaitMs = 10;
// How long the worker lets events gather after a read (the kernel queue holds 16384 events by
// default: even a million events a second would not fill it meanwhile).
constexpr int kGatherMs = 5;
// Records posted at most in one message; a longer read is posted in parts.
constexpr std::size_t kMaxBatch = 4096;

// How far before the last moment the queue was known to be empty the walk after an overflow
// looks: file times come from a clock that may lag a little behind, and some file systems keep
// coarser times.
constexpr std::int64_t kRecoveryMarginNs = 2'000'000'000;
// Names the walk reports that changed less than this before the worker began to read may still
// have their creation event in the queue, behind the overflow.
constexpr std::int64_t kListedMarginNs = 1'000'000'000;

std::int64_t realTimeNs() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t nsOf(const statx_timestamp& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

constexpr quint32 kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr quint32 kRootOnlyEvents = IN_DELETE_SELF | IN_MOVE_SELF;

QString systemText(int error) { return QString::fromLocal8Bit(strerror(error)); }

// No watch left for the folder that was to be watched.
TException watchLimitReached(const QByteArray& root) {
  return TException(QStringLiteral("Cannot watch \"%1\": the system's limit of inotify watches is reached "
                                   "(fs.inotify.max_user_watches)")
                        .arg(displayName(root)));
}

QByteArray realPath(const QByteArray& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.constData(), buffer)) return QByteArray();
  return QByteArray(buffer);
}

}  // namespace

TWorkerThread::TWorkerThread(const QByteArray& folder, TActionsToWatch actionsToWatch,
                             std::shared_ptr<TMonitorSink> sink, bool watchSubFolders,
                             const TFileFilter* filter)
    : FFolder(folder),
      FActionsToWatch(actionsToWatch),
      FSink(std::move(sink)),
      FWatchSubFolders(watchSubFolders),
      Pcre(filter),
      FGate(std::make_shared<TModificationGate>()),
      FEvents(*this, watchSubFolders) {}

void TWorkerThread::prepare(const std::atomic<bool>& cancelled) {
  FCancelled = &cancelled;
  try {
    setUp();
  } catch (...) {
    FCancelled = nullptr;
    closeDescriptors();
    throw;
  }
  FCancelled = nullptr;
  FBuffer.resize(kBufferSize);
}

void TWorkerThread::run() {
  if (FInotify.get() < 0 || FThread.joinable()) return;
  FRunning = true;
  FThread =
      std::thread([this] { threadEntry("the directory monitor worker thread", [this] { Execute(); }); });
}

void TWorkerThread::closeDescriptors() {
  FInotify.reset();
  FStop.reset();
  FWake.reset();
}

TWorkerThread::~TWorkerThread() {
  logDebug(QStringLiteral("Terminating worker thread"));
  if (FStop.get() >= 0) {
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t n = ::write(FStop.get(), &one, sizeof one);
  }
  FTerminated = true;
  if (FThread.joinable()) FThread.join();
  logDebug(QStringLiteral("closing handles and cleanup"));
  closeDescriptors();
}

void TWorkerThread::requestBarrier(quint64 token) {
  {
    std::lock_guard<std::mutex> hold(FBarrierLock);
    FRequested.push_back(token);
  }
  const quint64 one = 1;
  [[maybe_unused]] const ssize_t n = ::write(FWake.get(), &one, sizeof one);
}

void TWorkerThread::takeBarrierRequests() {
  quint64 count = 0;
  [[maybe_unused]] const ssize_t n = ::read(FWake.get(), &count, sizeof count);
  std::lock_guard<std::mutex> hold(FBarrierLock);
  FBarriers.insert(FBarriers.end(), FRequested.begin(), FRequested.end());
  FRequested.clear();
}

void TWorkerThread::answerBarriers() {
  if (FBarriers.empty() || FEvents.movesWaiting()) return;
  flush();
  for (const quint64 token : FBarriers) FSink->monitorBarrier(token);
  FBarriers.clear();
}

void TWorkerThread::raiseQuiet(std::int64_t ns) {
  std::int64_t seen = FQuietNs.load();
  while (seen < ns && !FQuietNs.compare_exchange_weak(seen, ns)) {
  }
}

std::int64_t TWorkerThread::recoveryHorizonNs() {
  if (FInotify.get() < 0) return std::numeric_limits<std::int64_t>::max();
  const std::int64_t now = realTimeNs();
  int queued = 0;
  if (::ioctl(FInotify.get(), FIONREAD, &queued) == 0 && queued == 0) raiseQuiet(now);
  return FQuietNs.load() - kRecoveryMarginNs;
}

void TWorkerThread::setUp() {
  const QByteArray root = FFolder.endsWith('/') && FFolder.size() > 1 ? FFolder.chopped(1) : FFolder;
  FInotify.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (FInotify.get() < 0) {
    const int error = errno;
    if (error == EMFILE)
      throw TException(QStringLiteral("Cannot watch \"%1\": the system's limit of inotify instances is "
                                      "reached (fs.inotify.max_user_instances)")
                           .arg(displayName(root)));
    throw TException(QStringLiteral("Cannot watch \"%1\": %2").arg(displayName(root), systemText(error)));
  }
  FStop.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  FWake.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (FStop.get() < 0 || FWake.get() < 0)
    throw TException(QStringLiteral("Cannot watch \"%1\": %2").arg(displayName(root), systemText(errno)));

  // Accesses only when asked for and when the file system records every one of them: otherwise
  // a command that reads its file would trigger itself again and again.
  FMounts = TMountTable::read();
  const QByteArray real = realPath(root);
  if ((FActionsToWatch & actionBit(awChangeLastAccess)) && !real.isEmpty()) {
    const TMount* mount = FMounts.mountOf(real);
    FReportAccess = mount && TMountTable::recordsEveryAccess(*mount);
  }
  FEvents.setReportAccess(FReportAccess);
  FNotifyMask = kFolderEvents | (FReportAccess ? IN_ACCESS : 0u);

  // Nothing can be queued before the first watch exists.
  FQuietNs = realTimeNs();
  const int rootWatch =
      inotify_add_watch(FInotify.get(), root.constData(), FNotifyMask | kRootOnlyEvents | IN_ONLYDIR);
  if (rootWatch < 0) {
    const int error = errno;
    if (error == ENOSPC) throw watchLimitReached(root);
    // A folder that cannot be watched at all (gone, unreadable, not a folder) fails the start.
    logError(QStringLiteral("Error in TWorkerThread.Execute. Message = %1").arg(systemText(error)));
    throw TException(QStringLiteral("Cannot watch \"%1\": %2").arg(displayName(root), systemText(error)));
  }
  FEvents.setRoot(rootWatch);
  watchTree(QByteArray(), TWalk::Initial);
}

QByteArray TWorkerThread::absolutePath(const QByteArray& rel) const {
  if (rel.isEmpty()) return FFolder.size() > 1 ? FFolder.chopped(1) : FFolder;
  return FFolder + rel;
}

void TWorkerThread::postProgress(const QString& text) {
  flush();  // the records before it come first
  FSink->monitorProgress(text);
}

void TWorkerThread::warnSkipped(const QByteArray& rel, int error) {
  QString text;
  if (error == ENOSPC)
    text = QStringLiteral(
               "Warning: subfolder \"%1\" is not watched: the system's limit of inotify watches is "
               "reached (fs.inotify.max_user_watches)")
               .arg(displayName(absolutePath(rel)));
  else
    text = QStringLiteral("Warning: subfolder \"%1\" is not watched: %2")
               .arg(displayName(absolutePath(rel)), systemText(error));
  logWarning(text);
  postProgress(text);
}

// Adds the watch of one folder, open as fd; -1 when it cannot be had, or when the folder is
// already watched under another name that still leads to it (a bind mount: not walked twice).
int TWorkerThread::addWatch(const QByteArray& rel, TWalk mode, int fd) {
  if (rel.isEmpty()) return FEvents.root();
  const QByteArray path = absolutePath(rel);
  // Through the descriptor the walk opened (without following links): the watch is on exactly
  // that folder, however long its path is.
  int wd = inotify_add_watch(FInotify.get(), ("/proc/self/fd/" + QByteArray::number(fd)).constData(),
                             FNotifyMask | IN_ONLYDIR);
  if (wd < 0 && errno == ENOENT)  // no /proc
    wd = inotify_add_watch(FInotify.get(), path.constData(), FNotifyMask | IN_ONLYDIR | IN_DONT_FOLLOW);
  if (wd < 0) {
    const int error = errno;
    if (error == ENOSPC && mode == TWalk::Initial) throw watchLimitReached(absolutePath(QByteArray()));
    // Gone again, or replaced by something that is not a folder: nothing to watch.
    if (error != ENOENT && error != ENOTDIR) warnSkipped(rel, error);
    return -1;
  }
  QByteArray known;
  if (!FEvents.folderOf(wd, &known)) {
    FEvents.addWatch(wd, rel);
    return wd;
  }
  if (known == rel) return wd;
  // The same folder under a second name. When its old name no longer leads to it, the folder
  // was renamed while its events were lost: carry its watches over to the new name.
  struct stat oldStat, newStat;
  const QByteArray oldPath = absolutePath(known);
  if (statPath(oldPath, &oldStat, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &newStat) == 0 &&
      oldStat.st_dev == newStat.st_dev && oldStat.st_ino == newStat.st_ino)
    return -1;
  FEvents.renameSubtree(known, rel);
  return wd;
}

struct TWorkerThread::TChange {
  std::int64_t ChangeNs = 0;
  std::int64_t ModifyNs = 0;
  std::int64_t BirthNs = -1;  // -1: the file system does not say
  qint8 IsFolder = -1;
};

bool TWorkerThread::changeOf(int dirFd, const char* name, int flags, TChange& change) {
  struct statx sx {};
  if (::statx(dirFd, name, flags | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MTIME | STATX_CTIME | STATX_BTIME,
              &sx) != 0)
    return false;
  change.ChangeNs = nsOf(sx.stx_ctime);
  change.ModifyNs = nsOf(sx.stx_mtime);
  change.BirthNs = (sx.stx_mask & STATX_BTIME) ? nsOf(sx.stx_btime) : -1;
  change.IsFolder = S_ISDIR(sx.stx_mode) ? 1 : S_ISREG(sx.stx_mode) ? 0 : -1;
  return true;
}

void TWorkerThread::recover(const QByteArray& rel, const QByteArray& name, const TChange& change) {
  if (change.ChangeNs < FRecoverSince) return;
  // Born before and written since: a change of a file that was there. Anything else (made, moved
  // in, or a file system that keeps no birth time) is taken as new, so nothing is lost to it.
  const bool written =
      change.BirthNs >= 0 && change.BirthNs < FRecoverSince && change.ModifyNs >= FRecoverSince;
  const int code = written ? 3 : 1;
  const int wd = FEvents.watchOf(rel);
  if (!record(code, rel, name, change.IsFolder, change.ChangeNs)) return;
  // Its creation event may still wait in the queue behind the overflow: that one is not news.
  if (code == 1 && change.ChangeNs >= FListSince) FEvents.listed(wd, name);
}

// The walk that puts the watches on a tree (and, for a folder created just now, reports what is
// already in it; after an overflow, what changed while events were dropped).
class TWorkerThread::TWatchVisitor final : public TTreeVisitor {
 public:
  TWatchVisitor(TWorkerThread& worker, TWalk mode) : W(worker), FMode(mode) {}

  bool enterFolder(const QByteArray& path, int fd) override {
    const QByteArray rel = W.relativeOf(path);
    const bool known = W.FEvents.watches(rel);
    const int wd = W.addWatch(rel, FMode, fd);
    if (wd < 0) return false;
    if (FMode == TWalk::Rewalk) {
      W.FVisited.insert(wd);
      // A folder without a watch until now was made (or moved in) while events were dropped.
      TChange change;
      if (!known && changeOf(fd, "", AT_EMPTY_PATH, change)) {
        const qsizetype slash = rel.lastIndexOf('/');
        W.recover(slash < 0 ? QByteArray() : rel.left(slash), rel.mid(slash + 1), change);
      }
      // Every file is looked at: any of them may have changed while events were dropped.
      return true;
    }
    if (!W.FWatchSubFolders) return false;
    // Most folders of a tree hold no folders: where the file system counts a folder's
    // subfolders in its link count, such a folder need not be read (unless its files are to be
    // reported). Its watch is in place already, so a subfolder made meanwhile is reported.
    return FMode == TWalk::Created || !W.hasNoSubfolders(fd);
  }
  void entry(const QByteArray& folder, const char* name, unsigned char, int dirFd) override {
    if (FMode == TWalk::Rewalk) {
      TChange change;
      if (changeOf(dirFd, name, AT_SYMLINK_NOFOLLOW, change)) W.recover(W.relativeOf(folder), name, change);
      return;
    }
    found(folder, name, -1);
  }
  bool subfolder(const QByteArray& folder, const char* name) override {
    found(folder, name, 1);
    return true;
  }
  void failed(const QByteArray& path, int error) override {
    if (error != ENOENT && error != ENOTDIR) W.warnSkipped(W.relativeOf(path), error);
  }
  bool cancelled() const override { return W.FTerminated || (W.FCancelled && W.FCancelled->load()); }

 private:
  void found(const QByteArray& folder, const char* name, qint8 isFolder) {
    if (FMode != TWalk::Created) return;
    // Found in a folder that was created just now: report it, and swallow the creation event of
    // the new watch that may still follow for it.
    const QByteArray rel = W.relativeOf(folder);
    const QByteArray nameBytes(name);
    W.FEvents.listed(W.FEvents.watchOf(rel), nameBytes);
    W.record(1, rel, nameBytes, isFolder);
  }

  TWorkerThread& W;
  TWalk FMode;
};

QByteArray TWorkerThread::relativeOf(const QByteArray& path) const {
  if (path.size() <= FFolder.size()) return QByteArray();
  return path.mid(FFolder.size(), path.size() - FFolder.size() - (path.endsWith('/') ? 1 : 0));
}

void TWorkerThread::watchTree(const QByteArray& top, TWalk mode) {
  TWatchVisitor visitor(*this, mode);
  TTreeWalk walk(FWatchSubFolders, TTreeWalk::woAsListed, &FMounts);
  // The root was named by the user and is followed; a folder below it never is.
  walk.walk(absolutePath(top), visitor, top.isEmpty());
}

bool TWorkerThread::hasNoSubfolders(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_nlink != 2) return false;
  auto it = FCountsSubfolders.constFind(std::uint64_t(st.st_dev));
  if (it == FCountsSubfolders.cend()) {
    struct statfs fs {};
    bool counts = false;
    if (::fstatfs(fd, &fs) == 0) {
      switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53UL:      // ext2, ext3, ext4
        case 0x58465342UL:  // XFS
        case 0x01021994UL:  // tmpfs
          counts = true;
          break;
        default:
          break;
      }
    }
    it = FCountsSubfolders.insert(std::uint64_t(st.st_dev), counts);
  }
  return it.value();
}

bool TWorkerThread::record(int code, const QByteArray& rel, const QByteArray& name, qint8 isFolder,
                           std::int64_t changeNs) {
  if (!nameMatchesFilter(name, Pcre)) {
    if (FFullDebug)
      logFullDebug(QStringLiteral("Ignoring file \"%1\" as not meeting file spec")
                       .arg(displayName(TInotifyEvents::join(rel, name))));
    return false;
  }
  QByteArray full;
  full.reserve(FFolder.size() + rel.size() + 1 + name.size());
  full += FFolder;
  if (!rel.isEmpty()) {
    full += rel;
    if (!name.isEmpty()) full += '/';
  }
  full += name;
  if (code == 3 && isFolder == 0 && !FBatch.empty()) {
    // Written through an open descriptor right after its creation, with nothing in between: the
    // created name is no folder, nor a link to one, and the engine need not look.
    TFileRecord& last = FBatch.back();
    if (last.Action == 1 && last.IsFolder < 0 && last.FileName == full) last.IsFolder = 0;
  }
  quint64 ticket = 0;
  if (code == 3) {
    ticket = FGate->enter(full);
    if (!ticket) return false;  // an earlier modification of this name is still waiting
  } else {
    FGate->forget(full);
  }
  if (FFullDebug) logFullDebug(QStringLiteral("Notifying for file \"%1\"").arg(displayName(full)));
  FBatch.push_back({std::move(full), code, isFolder, ticket, changeNs});
  if (FBatch.size() >= kMaxBatch) flush();
  return true;
}

void TWorkerThread::flush() {
  if (FBatch.empty()) return;
  std::vector<TFileRecord> records;
  records.swap(FBatch);
  FBatch.reserve(std::min(records.size() * 2, kMaxBatch));
  if (FRecovering)
    FSink->monitorRecovered(absolutePath(QByteArray()), std::move(records), FGate, false);
  else
    FSink->monitorEvents(std::move(records), FGate);
}

void TWorkerThread::Execute() {
  try {
    for (;;) {
      pollfd fds[3] = {{FInotify.get(), POLLIN, 0}, {FStop.get(), POLLIN, 0}, {FWake.get(), POLLIN, 0}};
      // Blocks without a time limit; only a lone half of a move waits a few milliseconds.
      const int n = ::poll(fds, 3, FEvents.movesWaiting() ? kMovePairWaitMs : -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw TException(systemText(errno));
      }
      if (fds[1].revents || FTerminated) break;
      if (n == 0) {
        FEvents.settleMoves();
        flush();
        answerBarriers();
        continue;
      }
      // A barrier asked for now covers every event queued before it: read the queue to its end.
      if (fds[2].revents) takeBarrierRequests();
      drain();
      if (FTerminated) break;
      flush();
      answerBarriers();
      // Let the next events gather; a stop still wakes the worker at once.
      pollfd stop = {FStop.get(), POLLIN, 0};
      if (::poll(&stop, 1, kGatherMs) > 0) break;
    }
  } catch (const std::exception& e) {
    logError(QStringLiteral("Error while running directory monitor worker thread: ") + exceptionMessage(e));
  }
  logDebug(QStringLiteral("Finished watching directory changes. Terminated? %1")
               .arg(FTerminated ? QStringLiteral("True") : QStringLiteral("False")));
  FRunning = false;
}

void TWorkerThread::drain() {
  TLogger* logger = TLogger::GetLogger();
  FFullDebug = logger && logger->GetThreadLogLevel(GetGlobalLogLevel()) >= llFullDebug;
  FDrainStartNs = realTimeNs();
  for (;;) {
    const std::int64_t before = realTimeNs();
    const std::int64_t quiet = FQuietNs.load();
    const ssize_t length = ::read(FInotify.get(), FBuffer.data(), FBuffer.size());
    if (length < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        raiseQuiet(before);
        break;
      }
      throw TException(systemText(errno));
    }
    // What an overflow in this read dropped was changed after the queue was last known empty.
    FReadQuietNs = quiet;
    for (ssize_t offset = 0; offset < length;) {
      const auto* raw = reinterpret_cast<const inotify_event*>(FBuffer.data() + offset);
      TInotifyEvents::TRaw event{raw->wd, raw->mask, raw->cookie,
                                 QByteArray(raw->name, qsizetype(strnlen(raw->name, raw->len))), FReads};
      offset += qsizetype(sizeof(inotify_event)) + raw->len;
      FEvents.take(std::move(event));
    }
    ++FReads;
    // Waiting for the queue to run dry could take as long as a busy writer keeps it full.
    FEvents.readDone(FReads);
    if (FTerminated) return;
  }
  FEvents.queueEmpty();
}

void TWorkerThread::overflow() {
  // Every change the kernel dropped was made after the last moment the queue was empty.
  FRecoverSince = FReadQuietNs - kRecoveryMarginNs;
  FListSince = FDrainStartNs - kListedMarginNs;
  const QString text =
      QStringLiteral(
          "Warning: too many changes at once in \"%1\": the system dropped change notifications "
          "(fs.inotify.max_queued_events); looking for the files changed since %2")
          .arg(
              displayName(absolutePath(QByteArray())),
              QDateTime::fromMSecsSinceEpoch(FRecoverSince / 1'000'000).toString(QStringLiteral("hh:mm:ss")));
  logWarning(text);
  postProgress(text);
  record(0, QByteArray(), QByteArray());
  // Folders created while events were lost have no watch yet; folders that went away keep a
  // stale one. The walk reports the files that changed meanwhile.
  flush();
  FRecovering = true;
  FVisited.clear();
  try {
    watchTree(QByteArray(), TWalk::Rewalk);
  } catch (...) {
    // What was found still counts, and the receiver learns that the walk has ended.
    flush();
    FRecovering = false;
    FSink->monitorRecovered(absolutePath(QByteArray()), {}, nullptr, true);
    throw;
  }
  flush();
  FRecovering = false;
  FEvents.dropWatchesExcept(FVisited);
  FVisited.clear();
  FSink->monitorRecovered(absolutePath(QByteArray()), {}, nullptr, true);
}

void TWorkerThread::report(int code, const QByteArray& rel, const QByteArray& name, qint8 isFolder) {
  record(code, rel, name, isFolder);
}

void TWorkerThread::folderArrived(const QByteArray& rel, bool created) {
  watchTree(rel, created ? TWalk::Created : TWalk::MovedIn);
}

void TWorkerThread::unwatch(int wd) { inotify_rm_watch(FInotify.get(), wd); }

void TWorkerThread::lost(quint32 mask) {
  const int error = (mask & IN_UNMOUNT) ? ENODEV : ENOENT;
  logDebug(QStringLiteral("Failed to readdirectory changes. Will attempt a reconnect now..."));
  flush();
  FSink->monitorLost(systemText(error));
}
