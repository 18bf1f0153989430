// Whether a settled file may be handed on: no other process has it open. Linux has no share
// modes, so on a local file system the test asks for a write lease (granted only while nobody
// else has the file open) and gives it back at once. Where no lease can be had (NFS, SMB, FUSE,
// a file we do not own) it looks through /proc/*/fd for the file and also asks that its size and
// modification time did not change since the previous test of the same pending entry; a file we
// do not own on a local file system also passes its first test when it was not modified after
// its last event (its clock is ours there; a network server's need not be).
//
// The engine makes one TExclusiveAccessTick per settling tick and calls test() for every entry
// due in it (wasDeleted entries pass without a test, the engine checks that); the /proc walk is
// made at most once per tick, at the first entry that needs it. testBatch() does a whole batch.
//
// A tick works relative to a descriptor of each folder it tests in. When it tests many files of
// one folder (a burst), it lists the folder once: names listed as regular files are then opened
// without asking for their type first, which spares a system call per file; every other name
// (folders, links, FIFOs, devices, names of unknown type) is still looked at before it is opened.
// A listing is given up when the folder holds far more names than the tick tests in it.
//
// testMany() tests a whole batch with the same answers as test() one by one: the opens and closes
// of names listed as regular files then go to the kernel in batches through an io_uring ring
// (TFileRing), two system calls for 64 files instead of two per file; the lease is asked for each
// file as before. A file whose lease is refused while others of the batch are open is tested
// again on its own, so a second name of the same file never makes it fail.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class TFileRing;

// What the fallback remembers of one pending entry between two tests; kept beside the entry.
struct TAccessStamp {
  bool Valid = false;  // Size and MTimeNs hold what the previous test saw
  std::int64_t Size = 0;
  std::int64_t MTimeNs = 0;
  // When the entry's last event was handled (CLOCK_REALTIME, ns; 0 unknown). A file the lease is
  // refused for by rights (another user's file) on a local file system, whose modification time
  // is not later, was not written since: it passes its first test without waiting for a second.
  std::int64_t EventNs = 0;
};

class TExclusiveAccessTick final {
 public:
  // mayListFolders: false while accesses are watched, since reading a folder is an access of
  // it. expectedTests: how many tests the tick will make at most (the pending files), which lets
  // the first listing read far enough for a burst that landed in one folder.
  explicit TExclusiveAccessTick(bool mayListFolders = true, int expectedTests = 0);
  ~TExclusiveAccessTick();
  TExclusiveAccessTick(const TExclusiveAccessTick&) = delete;
  TExclusiveAccessTick& operator=(const TExclusiveAccessTick&) = delete;
  // A name that is not a regular file (a folder, FIFO, device) passes without being opened; a
  // name that cannot be opened fails.
  bool test(const QByteArray& name, TAccessStamp& stamp);

  struct TItem {
    QByteArray Name;
    TAccessStamp Stamp;  // in and out, as test() takes it
    bool Passed = false;
  };
  // Tests every item, in order, as test() does.
  void testMany(TItem* items, std::size_t count);

  // Tests only: force the /proc fallback as if the file system had no leases, or as if the lease
  // were refused for rights (another user's file).
  void setForceFallback(bool on) { FForceFallback = on; }
  void setForceRightsRefusal(bool on) { FForceRightsRefusal = on; }
  // How many /proc walks this tick made (0 or 1).
  int procWalks() const { return FWalks; }
  // How many folder listings this tick completed.
  int folderListings() const { return FListings; }

 private:
  struct TFolder {
    QByteArray Name;
    int Fd = -1;          // O_PATH descriptor
    int Tests = 0;        // tests made in the folder
    int Attempts = 0;     // listings tried
    bool Listed = false;  // NotRegular holds every name the listing met that is no regular file
    QSet<QByteArray> NotRegular;
    int Leasable = -1;  // leases of the folder's file system mean something: -1 not asked yet
  };

  bool fallback(int fd, TAccessStamp& stamp, bool sinceEvent);
  // Whether the file system of this device grants leases that mean something (asked once per
  // device and tick).
  bool leasesOn(std::uint64_t device, int fd);
  bool leasesOn(TFolder& folder, int fd);
  // refusedWhileBusy: set when the lease was refused because the file is open elsewhere.
  bool leaseTest(int fd, bool leasable, TAccessStamp& stamp, bool* refusedWhileBusy = nullptr);
  // Where a test opens the name: the folder kept for it (or null), the descriptor and path to
  // open it relative to, and whether it may be opened without asking for its type.
  struct TRoute {
    TFolder* Folder = nullptr;
    int At = -1;
    const char* Path = nullptr;
    bool Listed = false;
  };
  TRoute route(const QByteArray& name);
  bool testRouted(const QByteArray& name, const TRoute& r, TAccessStamp& stamp);
  // The folder of a name, kept for the tick (for a limited number of folders); null when none
  // is kept, and the full name is used.
  TFolder* folderOf(QByteArrayView folder);
  void list(TFolder& folder, int budget);

  std::vector<std::unique_ptr<TFolder>> FFolders;
  QHash<QByteArray, TFolder*> FFolderIndex;
  TFolder* FLastFolder = nullptr;
  bool FMayList = true;
  int FExpectedTests = 0;
  bool FFirstListing = true;  // the tick's first listing may read for every expected test
  int FListings = 0;
  QHash<std::uint64_t, bool> FLeasable;
  bool FForceFallback = false;
  bool FForceRightsRefusal = false;
  bool FWalked = false;
  int FWalks = 0;
  QSet<std::pair<std::uint64_t, std::uint64_t>> FOpenFiles;  // (device, inode) open elsewhere
  std::unique_ptr<TFileRing> FRing;                          // made by the first testMany
};

struct TExclusiveCheck {
  QByteArray Name;
  TAccessStamp* Stamp = nullptr;
  bool Passed = false;
};

// Tests every entry of one tick, sharing one /proc walk.
void testBatch(std::vector<TExclusiveCheck>& batch);
