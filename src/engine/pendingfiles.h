// The pending files (filesShadow): full file names waiting to settle, each with its TDelay, kept
// in arrival order. Beside the list sits an index from the exact name (bytes, case-sensitive) to
// the chain of its entries, so adding, finding and removing an entry cost constant time and a
// burst of n events costs O(n). The same name may stand more than once; a lookup finds its
// earliest entry.
//
// The intake rules (which event adds, re-arms or removes an entry) and the settling pass (which
// entries are due) are pure logic over this list, so tables of cases test them without a clock or
// a file system; the caller passes in the exclusive-access test and adds the returned log lines.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/exclusiveaccess.h"

// One pending file's record.
struct TDelay {
  TDelay(std::int32_t s = 0, bool deleted = false) : seconds(s), wasDeleted(deleted) {}
  std::int32_t seconds;  // whole seconds (settling ticks) still to wait
  bool wasDeleted;       // stands for a deleted file: no exclusive-access test
};

class TPendingFiles final {
 public:
  struct Entry {
    QByteArray name;
    TDelay delay;
    TAccessStamp stamp;  // what the exclusive-access fallback saw at the previous test

   private:
    friend class TPendingFiles;
    Entry* prev = nullptr;  // arrival order
    Entry* next = nullptr;
    Entry* prevSame = nullptr;  // the entries with the same name, in arrival order
    Entry* nextSame = nullptr;
  };

  TPendingFiles() = default;
  ~TPendingFiles();
  TPendingFiles(const TPendingFiles&) = delete;
  TPendingFiles& operator=(const TPendingFiles&) = delete;

  // Appends an entry; no check for an entry of the same name. eventNs: when its event was handled.
  Entry* add(const QByteArray& name, const TDelay& delay, std::int64_t eventNs = 0);
  // The earliest entry with exactly this name, or null.
  Entry* find(const QByteArray& name) const;
  // Removes and frees the entry; returns the next one in arrival order (or null).
  Entry* erase(Entry* entry);
  void clear();

  Entry* first() const { return FFirst; }
  static Entry* next(const Entry* entry) { return entry->next; }
  int count() const { return FCount; }
  bool isEmpty() const { return FCount == 0; }
  // Names in arrival order (tests, diagnostics).
  std::vector<QByteArray> names() const;

 private:
  struct Chain {
    Entry* first = nullptr;
    Entry* last = nullptr;
  };
  Entry* FFirst = nullptr;
  Entry* FLast = nullptr;
  int FCount = 0;
  QHash<QByteArray, Chain> FIndex;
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
};

// Whether a due entry may be handed on: the exclusive-access test, asked only when Exclusive is on
// and the entry does not stand for a deleted file.
using TMayHandOn = std::function<bool(TPendingFiles::Entry& entry)>;

struct TSettleResult {
  QByteArrayList batch;  // names handed on, in arrival order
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
