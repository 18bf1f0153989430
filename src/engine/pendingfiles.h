// The pending files: full file names waiting to settle, each with its TDelay, kept in arrival
// order. Beside the list sits an index from the exact name (bytes, case-sensitive) to the chain of
// its entries, so adding, finding and removing an entry cost constant time and a burst of n events
// costs O(n). The same name may stand more than once; a lookup finds its earliest entry.
//
// A burst puts thousands of names here at once, so an entry is kept small: entries live in blocks
// and link to each other by number, a name is stored as its folder (kept once for all the entries
// in it) and its last component (in a shared byte store), and what the exclusive-access fallback
// saw of a file (its size and time) stands beside the list only for entries that have it. About
// 65 bytes per waiting file instead of a string and a node of their own.
//
// The intake rules (which event adds, re-arms or removes an entry) and the settling pass (which
// entries are due) are pure logic over this list, so tables of cases test them without a clock or
// a file system; the caller passes in the exclusive-access test and adds the returned log lines.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/exclusiveaccess.h"
#include "engine/namelist.h"
#include "settings/watchconfig.h"

// One pending file's record.
struct TDelay {
  TDelay(std::int32_t s = 0, bool deleted = false) : seconds(s), wasDeleted(deleted) {}
  std::int32_t seconds;  // whole seconds (settling ticks) still to wait
  bool wasDeleted;       // stands for a deleted file: no exclusive-access test
};

class TPendingFiles final {
 public:
  // Where the entry stands in the exclusive-access tests of a batch made on a worker: ckWaiting
  // for its turn, ckQueued while under test, then what the test found. An event of the entry sets
  // it back to ckNone: a result that comes later no longer counts.
  enum TChecked : std::uint8_t { ckNone, ckWaiting, ckQueued, ckPassed, ckFailed };

  struct Entry {
    TDelay delay;
    // When the entry's last event was handled (CLOCK_REALTIME, ns): the exclusive-access test
    // compares the file's modification time with it.
    std::int64_t eventNs = 0;

   private:
    friend class TPendingFiles;
    std::uint32_t prev, next;  // arrival order
    // The entries with the same name, in arrival order; the first one's prevSame is the last.
    std::uint32_t prevSame, nextSame;
    std::uint32_t folder;  // in the folder table
    std::uint32_t leaf;    // offset of the last component in the byte store
    std::uint32_t serial;  // raised each time the entry's number is used again
    std::uint16_t leafSize : 15;
    std::uint16_t chainHead : 1;  // the first entry of its name
    std::uint8_t checked;         // TChecked
    bool hasStamp;                // size and time of a fallback test stand beside the list
  };

  TPendingFiles();
  ~TPendingFiles();
  TPendingFiles(const TPendingFiles&) = delete;
  TPendingFiles& operator=(const TPendingFiles&) = delete;

  // Appends an entry; no check for an entry of the same name. eventNs: when its event was handled.
  Entry* add(QByteArrayView name, const TDelay& delay, std::int64_t eventNs = 0);
  // The earliest entry with exactly this name, or null.
  Entry* find(QByteArrayView name) const;
  // Removes the entry; returns the next one in arrival order (or null).
  Entry* erase(Entry* entry);
  void clear();

  Entry* first() const { return FFirst == kNone ? nullptr : at(FFirst); }
  Entry* next(const Entry* entry) const { return entry->next == kNone ? nullptr : at(entry->next); }
  int count() const { return FCount; }
  bool isEmpty() const { return FCount == 0; }

  // The entry's full name.
  QByteArray name(const Entry* entry) const;
  // Appends the entry's full name to out.
  void appendName(const Entry* entry, QByteArray& out) const;
  // Its folder part (up to and with the last "/"; may be empty) and the rest.
  QByteArrayView folderOf(const Entry* entry) const;
  QByteArrayView leafOf(const Entry* entry) const;
  // Names in arrival order (tests, diagnostics).
  std::vector<QByteArray> names() const;

  // What the exclusive-access test keeps of the entry between two tests.
  TAccessStamp stamp(const Entry* entry) const;
  void setStamp(Entry* entry, const TAccessStamp& stamp);
  // A worker's test result for the entry; changing the entry's stamp (a new event) clears it.
  TChecked checked(const Entry* entry) const { return TChecked(entry->checked); }
  void setChecked(Entry* entry, TChecked checked) { entry->checked = checked; }

  // A number for the entry that stays valid while it is pending, and the entry it stands for
  // (null once that entry is gone, even when its number was given to a newer one).
  struct Ref {
    std::uint32_t Id = 0;
    std::uint32_t Serial = 0;
  };
  Ref refOf(const Entry* entry) const;
  Entry* resolve(Ref ref) const;

  // Bytes the list holds now (benchmarks).
  std::size_t memoryUse() const;

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  static constexpr std::uint32_t kTomb = 0xFFFFFFFEu;
  static constexpr int kBlockBits = 10;  // 1024 entries per block
  struct Folder {
    QByteArray Path;
    std::uint32_t Hash = 0;
    std::uint32_t Users = 0;
  };

  Entry* at(std::uint32_t id) const { return &FBlocks[id >> kBlockBits][id & ((1u << kBlockBits) - 1)]; }
  std::uint32_t hashOf(const Entry* entry) const;
  static std::uint32_t hashOf(std::uint32_t folderHash, QByteArrayView leaf);
  bool sameName(const Entry* entry, QByteArrayView folder, QByteArrayView leaf) const;
  // The slot of the index that holds the chain of this name, or the free slot it would take.
  std::size_t slotOf(std::uint32_t hash, QByteArrayView folder, QByteArrayView leaf, bool* found) const;
  void growIndex();
  void rebuildIndex(std::size_t capacity);
  std::uint32_t folderId(QByteArrayView folder, std::uint32_t hash);
  void releaseFolder(std::uint32_t id);
  std::uint32_t storeLeaf(QByteArrayView leaf);
  void compactLeaves();

  std::vector<std::unique_ptr<Entry[]>> FBlocks;
  std::uint32_t FFreeIds = kNone;  // free entry numbers, linked through next
  std::uint32_t FUsedIds = 0;
  std::uint32_t FSerial = 0;
  std::uint32_t FFirst = kNone;
  std::uint32_t FLast = kNone;
  int FCount = 0;
  std::vector<std::uint32_t> FIndex;  // open addressing: first entry of a name's chain
  std::size_t FIndexUsed = 0;         // slots not empty (chains and tombstones)
  std::vector<Folder> FFolders;
  QHash<QByteArray, std::uint32_t> FFolderIds;
  std::vector<std::uint32_t> FFreeFolders;
  QByteArray FLeaves;              // the last components, one after the other
  std::size_t FDeadLeafBytes = 0;  // of entries that have gone
  struct Stamp {
    std::int64_t Size;
    std::int64_t MTimeNs;
  };
  QHash<std::uint32_t, Stamp> FStamps;
};

// The settings that decide what an event does to the pending list.
struct TIntakeOptions {
  bool WatchNew = true;
  bool WatchModify = false;
  bool WatchDelete = false;
  bool WatchAccess = false;
  std::int32_t NewWaitSeconds = 0;
  // When the event is handled (CLOCK_REALTIME, ns): the exclusive-access test compares a file's
  // modification time with it.
  std::int64_t EventTimeNs = 0;
  // Those of a session's settings, for events handled at eventTimeNs.
  static TIntakeOptions of(const TWatchConfig& config, std::int64_t eventTimeNs);
};

// What one event did: the live-log line to add (empty for none) and whether it was an arrival
// (codes 1 and 5 with WatchNew on), which restarts the no-file countdown.
struct TIntakeResult {
  QString logLine;
  bool arrival = false;
};

// Applies one file event (action code 1-5; any other code does nothing) to the pending list.
// The exclusion list and the folder test are the caller's, before this.
TIntakeResult intakeEvent(TPendingFiles& files, int code, const QByteArray& name,
                          const TIntakeOptions& options);

// The settings that decide one settling tick.
struct TSettleOptions {
  std::int32_t HowToRun = 0;
  bool Exclusive = false;
  std::int32_t RecheckExclusiveEvery = 0;
  // Those of a session's settings.
  static TSettleOptions of(const TWatchConfig& config);
};

// Whether a due entry may be handed on: the exclusive-access test, asked only when Exclusive is on
// and the entry does not stand for a deleted file.
using TMayHandOn = std::function<bool(TPendingFiles::Entry& entry)>;

struct TSettleResult {
  TNameList batch;  // names handed on, in arrival order
  // Beside each name, what its entry was: when its last event was handled (Entry::eventNs), and
  // whether it stood for a deleted file (so it can wait again as it was).
  struct THanded {
    std::int64_t EventNs;
    bool WasDeleted;
  };
  std::vector<THanded> handed;
  QStringList logLines;  // live-log lines, in order
};

// One settling tick over the pending list: counts waits down and takes the due files (one at a
// time in run mode 0, every passing file once one is due in the other modes).
TSettleResult settleTick(TPendingFiles& files, const TSettleOptions& options, const TMayHandOn& mayHandOn);

// The two halves of a tick in the batch modes (run modes other than 0), for a tick whose tests
// run elsewhere: countDown counts the waits down up to the first due entry and tells whether the
// batch is due; takeDueBatch then takes every entry that passes (the others wait
// RecheckExclusiveEvery seconds).
bool countDown(TPendingFiles& files);
void takeDueBatch(TPendingFiles& files, const TSettleOptions& options, const TMayHandOn& mayHandOn,
                  TSettleResult& result);
