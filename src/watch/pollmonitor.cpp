#include "watch/pollmonitor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "base/exception.h"
#include "base/filename.h"
#include "logging/logger.h"
#include "watch/filefilter.h"

// The monitor's worker: waits for a pass request, runs the pass, tells the main thread.
class TPollWorker final {
 public:
  explicit TPollWorker(TPollMonitor* monitor) : FMonitor(monitor), FThread([this] { run(); }) {}
  ~TPollWorker() {
    {
      std::lock_guard lock(FMutex);
      FQuit = true;
    }
    FWake.notify_one();
    FThread.join();
  }
  TPollWorker(const TPollWorker&) = delete;
  TPollWorker& operator=(const TPollWorker&) = delete;

  void request(bool firstPass) {
    {
      std::lock_guard lock(FMutex);
      FRequested = true;
      FFirstPass = firstPass;
    }
    FWake.notify_one();
  }

 private:
  void run() {
    for (;;) {
      bool firstPass;
      {
        std::unique_lock lock(FMutex);
        FWake.wait(lock, [this] { return FQuit || FRequested; });
        if (FQuit) return;
        FRequested = false;
        firstPass = FFirstPass;
      }
      try {
        FMonitor->scanFolderPrelim(FMonitor->DirectoryToWatch(), firstPass);
        if (firstPass && FMonitor->handleExisting && !FMonitor->isCancelled())
          FMonitor->notify(kProgressCode, QStringLiteral("Done."));
      } catch (const std::exception& e) {
        logError(QStringLiteral("Error while polling %1: %2")
                     .arg(displayName(FMonitor->DirectoryToWatch()), exceptionMessage(e)));
      }
      // Queued behind every event the pass posted; dropped if the monitor is gone by then.
      TPollMonitor* monitor = FMonitor;
      QMetaObject::invokeMethod(
          &monitor->timer, [monitor] { monitor->passFinished(); }, Qt::QueuedConnection);
    }
  }

  TPollMonitor* FMonitor;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FQuit = false;
  bool FRequested = false;
  bool FFirstPass = false;
  std::thread FThread;  // last: starts once the members above exist
};

namespace {

// Pseudo file systems that a recursive listing never enters.
bool isPseudoFileSystem(const QByteArray& type) {
  static const char* const kPseudo[] = {"proc",    "sysfs",   "devtmpfs", "devpts",    "cgroup",
                                        "cgroup2", "debugfs", "tracefs",  "securityfs"};
  return std::any_of(std::begin(kPseudo), std::end(kPseudo), [&](const char* p) { return type == p; });
}

// File-system type of a mounted device, from /proc/self/mountinfo (read only when a listing
// crosses into another device, which is rare).
QByteArray fileSystemTypeOf(dev_t device) {
  QFile mounts(QStringLiteral("/proc/self/mountinfo"));
  if (!mounts.open(QIODevice::ReadOnly)) return {};
  const QByteArray wanted = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
  for (const QByteArray& line : mounts.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 3 || fields[2] != wanted) continue;
    const int dash = int(fields.indexOf("-"));
    if (dash >= 0 && dash + 1 < fields.size()) return fields[dash + 1];
  }
  return {};
}

std::int64_t nanoseconds(const struct timespec& t) { return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

class TDirCloser {
 public:
  explicit TDirCloser(DIR* d) : FDir(d) {}
  ~TDirCloser() {
    if (FDir) closedir(FDir);
  }
  TDirCloser(const TDirCloser&) = delete;
  TDirCloser& operator=(const TDirCloser&) = delete;

 private:
  DIR* FDir;
};

}  // namespace

TPollMonitor::TPollMonitor(QObject* target, const QByteArray& folder, const QString& fileTypes,
                           const TFileFilter* filter, bool reportExisting, int pollEverySeconds)
    : TDirectoryMonitor(target, fileTypes, filter), dir(folder), handleExisting(reportExisting) {
  FDirectoryToWatch = folder.isEmpty() ? folder : withTrailingSlash(folder);
  FWatchSubFolders = false;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);  // whole seconds: a coarse timer fires up to 5 % early
  // The setting allows up to 2^31-1 seconds; a timer counts milliseconds in an int.
  const qint64 ms = std::max<qint64>(1, pollEverySeconds) * 1000;
  timer.setInterval(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
  QObject::connect(&timer, &QTimer::timeout, &timer, [this] { TimerCalled(); });
}

TPollMonitor::~TPollMonitor() { Stop(); }

void TPollMonitor::Start() {
  if (FStarted) throw TException(QStringLiteral("There is already a directory being monitored."));
  FStarted = true;
  cancelled = false;
  FWorker = std::make_unique<TPollWorker>(this);
  if (handleExisting) notify(kProgressCode, QStringLiteral("Checking for existing files..."));
  startPass(true);
}

void TPollMonitor::stopWorker() {
  cancelled = true;
  timer.stop();
  FWorker.reset();  // joins; a pass in progress ends at its next cancellation check
}

void TPollMonitor::Stop() {
  if (FStopped) return;
  FStopped = true;
  stopWorker();
  fileList.clear();
  fileList.squeeze();
  FPassRunning = false;
  TDirectoryMonitor::Stop();
}

void TPollMonitor::TimerCalled() {
  timer.stop();
  if (!FWorker || cancelled || FPassRunning) return;
  startPass(false);
}

void TPollMonitor::startPass(bool firstPass) {
  FPassRunning = true;
  FBarriersThisPass.insert(FBarriersThisPass.end(), FBarriersNextPass.begin(), FBarriersNextPass.end());
  FBarriersNextPass.clear();
  FWorker->request(firstPass);
}

void TPollMonitor::passFinished() {
  FPassRunning = false;
  // Queued behind every event of the pass, so the barriers follow them.
  if (QObject* target = FWindowHandle.data())
    for (const quint64 token : FBarriersThisPass)
      QCoreApplication::postEvent(target, new TBarrierEvent(token));
  FBarriersThisPass.clear();
  if (!cancelled) timer.start();
}

void TPollMonitor::requestBarrier(quint64 token) {
  if (!FWorker || cancelled) {
    if (QObject* target = FWindowHandle.data()) QCoreApplication::postEvent(target, new TBarrierEvent(token));
    return;
  }
  // A pass running now may have listed the folder before the change: the next one decides.
  FBarriersNextPass.push_back(token);
}

void TPollMonitor::notify(int action, const QByteArray& fileName) { postFileEvent(action, fileName); }

void TPollMonitor::notify(int action, const QString& text) {
  Q_UNUSED(action);
  postProgress(text);
}

void TPollMonitor::scanFolderPrelim(const QByteArray& startFolder, bool firstPass) {
  ++FPassNumber;
  if (FPassNumber == 0) {  // wrapped: restart the numbering so no stale mark matches
    for (TFileEntry& e : fileList) e.seenInPass = 0;
    FPassNumber = 1;
  }
  FPassFailed = false;
  const bool listed = scanFolder(startFolder, firstPass) && !FPassFailed;
  if (cancelled) return;  // a cut-short pass proves nothing about the files it did not reach
  if (!listed) {
    notify(kProgressCode,
           displayName(startFolder) + QStringLiteral(" has disappeared - waiting for next poll"));
    return;
  }
  std::vector<QByteArray> removed;
  for (auto it = fileList.begin(); it != fileList.end();) {
    if (it->seenInPass != FPassNumber) {
      removed.push_back(it.key());
      it = fileList.erase(it);
    } else {
      ++it;
    }
  }
  std::sort(removed.begin(), removed.end());
  for (const QByteArray& name : removed) notify(daFileRemoved + 1, name);
}

void TPollMonitor::checkFile(const QByteArray& fullName, std::int64_t lastWriteTime, bool firstPass) {
  auto it = fileList.find(fullName);
  if (it != fileList.end()) {
    it->seenInPass = FPassNumber;
    if (it->lastWriteTime != lastWriteTime) {
      it->lastWriteTime = lastWriteTime;
      notify(daFileModified + 1, fullName);
    }
    return;
  }
  TFileEntry entry(lastWriteTime);
  entry.seenInPass = FPassNumber;
  // A key of its own with exactly the name's size: the caller reuses its buffer.
  fileList.insert(QByteArray(fullName.constData(), fullName.size()), entry);
  if (!firstPass || handleExisting) notify(daFileAdded + 1, fullName);
}

bool TPollMonitor::scanFolder(const QByteArray& folder, bool firstPass) {
  return scanLocalFolder(AT_FDCWD, folder, firstPass, true);
}

// Lists one local folder: subfolders first (when WatchSubFolders is on), then its files, in the
// order the folder lists them. parentFd/folder: the folder is opened relative to its parent so
// that a symbolic link to a folder is never followed below the root.
bool TPollMonitor::scanLocalFolder(int parentFd, const QByteArray& folder, bool firstPass, bool isRoot) {
  notify(kProgressCode,
         QStringLiteral("Polling ") + displayName(folder) + QStringLiteral(" for ") + wildcards);

  int fd;
  if (isRoot) {
    fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    const int slash = int(folder.lastIndexOf('/', folder.size() - 2));
    const QByteArray name = folder.mid(slash + 1, folder.size() - slash - 2);
    fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    // A subfolder that is gone or closed to us is skipped (its files count as removed); any
    // other failure, as an I/O error on a network share, fails the whole pass.
    if (!isRoot && errno != ENOENT && errno != ENOTDIR && errno != EACCES && errno != EPERM && errno != ELOOP)
      FPassFailed = true;
    return false;
  }
  DIR* d = fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  TDirCloser closer(d);

  struct Item {
    QByteArray name;
    unsigned char type;
  };
  std::vector<QByteArray> subFolders;
  std::vector<Item> files;
  int listError = 0;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(d);
    if (!e) {
      listError = errno;
      break;
    }
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode)   ? DT_DIR
             : S_ISREG(st.st_mode) ? DT_REG
             : S_ISLNK(st.st_mode) ? DT_LNK
                                   : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      if (FWatchSubFolders) subFolders.emplace_back(n);
    } else if (type == DT_REG || type == DT_LNK) {
      files.push_back({QByteArray(n), type});
    }
  }
  if (listError != 0) {
    FPassFailed = true;
    return false;
  }

  if (FWatchSubFolders && !subFolders.empty()) {
    struct stat self;
    const bool haveSelf = fstat(fd, &self) == 0;
    for (const QByteArray& sub : subFolders) {
      if (cancelled || FPassFailed) return true;
      if (haveSelf) {
        struct stat st;
        if (fstatat(fd, sub.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (st.st_dev != self.st_dev && isPseudoFileSystem(fileSystemTypeOf(st.st_dev))) continue;
      }
      scanLocalFolder(fd, folder + sub + '/', firstPass, false);
    }
  }

  QByteArray fullName = folder;
  for (const Item& item : files) {
    if (cancelled) return true;
    if (!nameMatchesFilter(item.name, Pcre)) continue;
    struct stat st;
    // A link counts when it leads to a regular file; a link to a folder is never followed.
    if (fstatat(fd, item.name.constData(), &st, item.type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    fullName.truncate(folder.size());
    fullName.append(item.name);
    checkFile(fullName, nanoseconds(st.st_mtim), firstPass);
  }
  return true;
}
