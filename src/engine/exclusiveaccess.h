// Whether a settled file may be handed on: no other process has it open. Linux has no share
// modes, so on a local file system the test asks for a write lease (granted only while nobody
// else has the file open) and gives it back at once. Where no lease can be had (NFS, SMB, FUSE,
// a file we do not own) it looks through /proc/*/fd for the file and also asks that its size and
// modification time did not change since the previous test of the same pending entry.
//
// The engine makes one TExclusiveAccessTick per settling tick and calls test() for every entry
// due in it (wasDeleted entries pass without a test, the engine checks that); the /proc walk is
// made at most once per tick, at the first entry that needs it. testBatch() does a whole batch.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <cstdint>
#include <utility>
#include <vector>

// What the fallback remembers of one pending entry between two tests; kept beside the entry.
struct TAccessStamp {
  bool Valid = false;
  std::int64_t Size = 0;
  std::int64_t MTimeNs = 0;
};

class TExclusiveAccessTick final {
 public:
  TExclusiveAccessTick() = default;
  ~TExclusiveAccessTick();
  TExclusiveAccessTick(const TExclusiveAccessTick&) = delete;
  TExclusiveAccessTick& operator=(const TExclusiveAccessTick&) = delete;
  // A name that is not a regular file (a folder, FIFO, device) passes without being opened; a
  // name that cannot be opened fails.
  bool test(const QByteArray& name, TAccessStamp& stamp);

  // Tests only: force the /proc fallback as if no lease could be had.
  void setForceFallback(bool on) { FForceFallback = on; }
  // How many /proc walks this tick made (0 or 1).
  int procWalks() const { return FWalks; }

 private:
  bool fallback(int fd, TAccessStamp& stamp);
  // Whether the file system of this device grants leases that mean something (asked once per
  // device and tick).
  bool leasesOn(std::uint64_t device, int fd);
  // A descriptor of the folder of name (kept for the tick, for a limited number of folders) and
  // the name's last part, so the tick's tests do not walk the whole path again and again; -1
  // (AT_FDCWD would be wrong) when none is kept, and the full name is used.
  int folderOf(const QByteArray& name, const char** base);
  QHash<QByteArray, int> FFolders;
  QHash<std::uint64_t, bool> FLeasable;
  bool FForceFallback = false;
  bool FWalked = false;
  int FWalks = 0;
  QSet<std::pair<std::uint64_t, std::uint64_t>> FOpenFiles;  // (device, inode) open elsewhere
};

struct TExclusiveCheck {
  QByteArray Name;
  TAccessStamp* Stamp = nullptr;
  bool Passed = false;
};

// Tests every entry of one tick, sharing one /proc walk.
void testBatch(std::vector<TExclusiveCheck>& batch);
