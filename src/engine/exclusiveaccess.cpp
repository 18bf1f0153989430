#include "engine/exclusiveaccess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/longpath.h"
#include "base/unixfd.h"
#include "engine/filering.h"

namespace {
// Folders whose descriptor one tick keeps (a burst usually lands in one or a few).
constexpr int kKeptFolders = 64;

// Whether a lease on the open file means that nobody else has it open: not on file systems whose
// leases do not see other machines' opens (or that have none).
bool leasesMeanSomething(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE
      return false;
    default:
      return true;
  }
}

// A lease broken by another opener raises SIGIO, which would end the process: ignore it once,
// before the first lease. Children get default dispositions again when they start.
void ignoreSigio() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGIO, &sa, nullptr);
  });
}

std::int64_t mtimeNs(const struct stat& st) {
  return std::int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}
}  // namespace

TExclusiveAccessTick::TExclusiveAccessTick(bool mayListFolders, int expectedTests)
    : FMayList(mayListFolders), FExpectedTests(expectedTests) {}

TExclusiveAccessTick::~TExclusiveAccessTick() {
  for (const auto& folder : FFolders)
    if (folder->Fd >= 0) ::close(folder->Fd);
}

TExclusiveAccessTick::TFolder* TExclusiveAccessTick::folderOf(QByteArrayView name) {
  if (FLastFolder && FLastFolder->Name == name) return FLastFolder->Fd >= 0 ? FLastFolder : nullptr;
  TFolder* folder = FFolderIndex.value(name.toByteArray());
  if (!folder) {
    if (int(FFolders.size()) >= kKeptFolders) return nullptr;
    auto made = std::make_unique<TFolder>();
    made->Name = name.toByteArray();
    made->Fd = openPath(made->Name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    folder = made.get();
    FFolderIndex.insert(folder->Name, folder);
    FFolders.push_back(std::move(made));
  }
  FLastFolder = folder;
  return folder->Fd >= 0 ? folder : nullptr;
}

void TExclusiveAccessTick::list(TFolder& folder, int budget) {
  ++folder.Attempts;
  const int fd = ::openat(folder.Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  QSet<QByteArray> notRegular;
  int seen = 0;
  bool complete = true;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      complete = errno == 0;
      break;
    }
    if (++seen > budget) {
      complete = false;
      break;
    }
    if (entry->d_type != DT_REG) notRegular.insert(QByteArray(entry->d_name));
  }
  ::closedir(dir);
  if (!complete) return;
  folder.Listed = true;
  folder.NotRegular = std::move(notRegular);
  ++FListings;
}

namespace {
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
// Files opened at once by testMany.
constexpr std::size_t kRingBatch = 64;
}  // namespace

TExclusiveAccessTick::TRoute TExclusiveAccessTick::route(const QByteArray& name) {
  TRoute r;
  const qsizetype slash = name.lastIndexOf('/');
  r.Folder =
      slash > 0 && slash < name.size() - 1 ? folderOf(QByteArrayView(name.constData(), slash)) : nullptr;
  r.At = r.Folder ? r.Folder->Fd : AT_FDCWD;
  r.Path = r.Folder ? name.constData() + slash + 1 : name.constData();
  TFolder* folder = r.Folder;
  if (folder && FMayList && !folder->Listed) {
    // Listing costs a little per name in the folder: tried after 64 tests in it, reading at most
    // 16 names per test made, and again after 512, 4096 and 32768 tests. The tick's first listing
    // may read 16 names per expected test instead, so a burst is listed at once even when the
    // folder already holds more files than the tick tests.
    ++folder->Tests;
    if (folder->Attempts < 4 && folder->Tests == 64 << (3 * folder->Attempts)) {
      int budget = 16 * folder->Tests;
      if (std::exchange(FFirstListing, false))
        budget = std::max(budget, 16 * std::min(FExpectedTests, 1 << 20));
      list(*folder, budget);
    }
  }
  // A regular file when the folder was listed (or a name that has gone since, which then cannot
  // be opened).
  r.Listed = folder && folder->Listed &&
             !folder->NotRegular.contains(QByteArray::fromRawData(r.Path, qsizetype(std::strlen(r.Path))));
  return r;
}

bool TExclusiveAccessTick::test(const QByteArray& name, TAccessStamp& stamp) {
  return testRouted(name, route(name), stamp);
}

bool TExclusiveAccessTick::testRouted(const QByteArray& name, const TRoute& r, TAccessStamp& stamp) {
  if (r.Listed) {
    TFd fd(::openat(r.At, r.Path, kOpenFlags));
    if (fd.get() < 0) return false;
    return leaseTest(fd.get(), !FForceFallback && leasesOn(*r.Folder, fd.get()), stamp);
  }
  // Without a kept folder the whole name is used, which may be longer than one system call takes.
  struct stat st {};
  if ((r.Folder ? ::fstatat(r.At, r.Path, &st, 0) : statPath(name, &st)) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;  // folders and the like pass; a FIFO is never opened
  TFd fd(r.Folder ? ::openat(r.At, r.Path, kOpenFlags) : openPath(name, kOpenFlags));
  if (fd.get() < 0) return false;
  return leaseTest(fd.get(), !FForceFallback && leasesOn(std::uint64_t(st.st_dev), fd.get()), stamp);
}

void TExclusiveAccessTick::testMany(TItem* items, std::size_t count) {
  if (!FRing) FRing = std::make_unique<TFileRing>(2 * kRingBatch);
  // Names listed as regular files wait here for their batch; the others are tested at once.
  struct TWaiting {
    std::size_t Item;
    TRoute Route;
    int Fd = -1;
    bool Retry = false;
  };
  std::vector<TWaiting> batch;
  batch.reserve(kRingBatch);
  auto flush = [&] {
    if (batch.empty()) return;
    bool ringWorked = FRing->available();
    if (ringWorked) {
      for (std::size_t k = 0; k < batch.size(); ++k)
        FRing->queueOpen(batch[k].Route.At, batch[k].Route.Path, kOpenFlags, k);
      ringWorked = FRing->submit([&](std::uint64_t k, int result) { batch[k].Fd = result; });
    }
    if (!ringWorked) {
      // No ring after all: each file as test() makes it (the opens that did happen are closed).
      for (TWaiting& w : batch) {
        if (w.Fd >= 0) ::close(w.Fd);
        TItem& item = items[w.Item];
        item.Passed = testRouted(item.Name, w.Route, item.Stamp);
      }
      batch.clear();
      return;
    }
    for (TWaiting& w : batch) {
      TItem& item = items[w.Item];
      if (w.Fd < 0) {
        item.Passed = false;
        continue;
      }
      bool busy = false;
      item.Passed = leaseTest(w.Fd, !FForceFallback && leasesOn(*w.Route.Folder, w.Fd), item.Stamp, &busy);
      // Refused while other files of the batch are open: one of them may be this same file.
      w.Retry = busy && batch.size() > 1;
    }
    for (std::size_t k = 0; k < batch.size(); ++k)
      if (batch[k].Fd >= 0) FRing->queueClose(batch[k].Fd, k);
    if (!FRing->submit([](std::uint64_t, int) {}))
      for (TWaiting& w : batch) ::close(w.Fd);  // (a close that went through fails harmlessly)
    for (TWaiting& w : batch)
      if (w.Retry) items[w.Item].Passed = testRouted(items[w.Item].Name, w.Route, items[w.Item].Stamp);
    batch.clear();
  };
  for (std::size_t i = 0; i < count; ++i) {
    TItem& item = items[i];
    const TRoute r = route(item.Name);
    if (!r.Listed || !FRing->available()) {
      item.Passed = testRouted(item.Name, r, item.Stamp);
      continue;
    }
    batch.push_back({i, r});
    if (batch.size() == kRingBatch) flush();
  }
  flush();
}

bool TExclusiveAccessTick::leaseTest(int fd, bool leasable, TAccessStamp& stamp, bool* refusedWhileBusy) {
  if (leasable) {
    ignoreSigio();
    // Only a regular file takes a lease, so a granted one also says that the name was not
    // replaced meanwhile by something else; the fallback looks at what was opened itself.
    // The lease goes with the descriptor, which is closed right after: no separate release. (The
    // engine starts its commands on this thread, so no child inherits the descriptor meanwhile.)
    const bool granted = !FForceRightsRefusal && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    if (granted) return true;
    const int error = FForceRightsRefusal ? EACCES : errno;
    if (error == EAGAIN || error == EBUSY) {  // another process has it open
      if (refusedWhileBusy) *refusedWhileBusy = true;
      return false;
    }
    // EACCES/EPERM (not our file): look for openers instead, and the file's own time says
    // whether it was written since its last event. EINVAL (no leases here after all): openers.
    return fallback(fd, stamp, error == EACCES || error == EPERM);
  }
  return fallback(fd, stamp, false);
}

bool TExclusiveAccessTick::leasesOn(TFolder& folder, int fd) {
  if (folder.Leasable < 0) folder.Leasable = leasesMeanSomething(fd) ? 1 : 0;
  return folder.Leasable == 1;
}

bool TExclusiveAccessTick::leasesOn(std::uint64_t device, int fd) {
  if (const auto it = FLeasable.constFind(device); it != FLeasable.cend()) return it.value();
  const bool leasable = leasesMeanSomething(fd);
  FLeasable.insert(device, leasable);
  return leasable;
}

bool TExclusiveAccessTick::fallback(int fd, TAccessStamp& stamp, bool sinceEvent) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;  // replaced meanwhile by something that is not a file
  if (!FWalked) {
    FWalked = true;
    ++FWalks;
    const pid_t self = ::getpid();
    if (DIR* proc = ::opendir("/proc")) {
      while (dirent* p = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(p->d_name, &end, 10);
        if (end == p->d_name || *end != '\0' || pid == self) continue;  // our own test descriptor
        const QByteArray fdDir = QByteArrayLiteral("/proc/") + p->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.constData());
        if (fds == nullptr) continue;  // gone, or not ours to see
        while (dirent* f = ::readdir(fds)) {
          if (f->d_name[0] == '.') continue;
          struct stat target {};
          if (::fstatat(::dirfd(fds), f->d_name, &target, 0) == 0 && S_ISREG(target.st_mode))
            FOpenFiles.insert({std::uint64_t(target.st_dev), std::uint64_t(target.st_ino)});
        }
        ::closedir(fds);
      }
      ::closedir(proc);
    }
  }
  const bool openElsewhere = FOpenFiles.contains({std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)});
  const bool unchanged = stamp.Valid ? stamp.Size == std::int64_t(st.st_size) && stamp.MTimeNs == mtimeNs(st)
                                     : sinceEvent && stamp.EventNs > 0 && mtimeNs(st) <= stamp.EventNs;
  stamp.Valid = true;
  stamp.Size = std::int64_t(st.st_size);
  stamp.MTimeNs = mtimeNs(st);
  return !openElsewhere && unchanged;
}

void testBatch(std::vector<TExclusiveCheck>& batch) {
  TExclusiveAccessTick tick;
  TAccessStamp scratch;
  for (TExclusiveCheck& c : batch) c.Passed = tick.test(c.Name, c.Stamp ? *c.Stamp : scratch);
}
