/*
 * Tests TPendingFiles, the list of pending file names kept in arrival order with an index beside
 * it, and the two passes that work on it. intakeEvent turns one watch event code and name into
 * additions, removals or re-arming of entries, plus a log line, under TIntakeOptions. settleTick
 * runs once per tick: it counts down delays and hands on due entries in a batch, first asking the
 * may-hand-on callback when exclusive access is on. Further tests cover the name storage (shared
 * folder plus leaf, references, memory given back) and the access stamp and check result each
 * entry carries.
 */
#include "engine/pendingfiles.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Snapshot of one entry: its name, remaining seconds and deleted flag. == compares the name bytes,
// not the pointers.
struct Item {
  const char* name;
  int seconds;
  bool deleted;
  bool operator==(const Item& o) const {
    return QByteArray(name) == QByteArray(o.name) && seconds == o.seconds && deleted == o.deleted;
  }
};

std::vector<Item> contents(TPendingFiles& files) {
  // name() returns a QByteArray, so the views need owners that outlive this call. keep is cleared
  // on each call, which leaves the names of an earlier result dangling once contents is called
  // again.
  static std::vector<QByteArray> keep;  // names stay alive for the const char* view
  keep.clear();
  std::vector<Item> out;
  // The names are collected first, then paired with the entries by index in a second walk of the
  // same order.
  for (auto* e = files.first(); e; e = files.next(e)) keep.push_back(files.name(e));
  int i = 0;
  for (auto* e = files.first(); e; e = files.next(e), ++i)
    out.push_back({keep[size_t(i)].constData(), e->delay.seconds, e->delay.wasDeleted});
  return out;
}

void fill(TPendingFiles& files, const std::vector<Item>& items) {
  // Adds in vector order, so the list's arrival order is the order of the items.
  for (const Item& i : items) files.add(i.name, TDelay(i.seconds, i.deleted));
}

std::string describe(const std::vector<Item>& items) {
  std::string s;
  for (const Item& i : items)
    s += std::string(i.name) + ":" + std::to_string(i.seconds) + (i.deleted ? "d " : " ");
  return s;
}

// Each case starts from a list, applies one event and compares log line, arrival flag and the
// whole list. Codes as the cases use them: 1 new, 5 renamed in, 2 deleted, 4 renamed away, 3
// modified, 0 overflow, and 6, which is ignored.
TEST(PendingFiles, IntakeRules) {
  struct Case {
    const char* what;
    std::vector<Item> before;
    bool watchNew, watchModify, watchDelete, watchAccess;
    // A new event always appends a fresh entry, even beside a pending one of the same name. Modify
    // re-arms only the earliest pending entry with the name.
    int code;
    const char* name;
    const char* log;
    std::vector<Item> after;
    // True only for the new and renamed-in codes, whether or not the name was already pending.
    bool arrival;
  };
  const Case cases[] = {
      {.what = "added",
       .before = {},
       .watchNew = true,
       .watchModify = false,
       .watchDelete = false,
       .watchAccess = false,
       .code = 1,
       .name = "/w/a",
       .log = "New file: /w/a",
       .after = {{"/w/a", 7, false}},
       .arrival = true},
      {.what = "renamed new name",
       .before = {},
       .watchNew = true,
       .watchModify = false,
       .watchDelete = false,
       .watchAccess = false,
       .code = 5,
       .name = "/w/a",
       .log = "New file (renamed): /w/a",
       .after = {{"/w/a", 7, false}},
       .arrival = true},
      {.what = "added with WatchNew off",
       .before = {},
       .watchNew = false,
       .watchModify = true,
       .watchDelete = true,
       .watchAccess = true,
       .code = 1,
       .name = "/w/a",
       .log = "",
       .after = {},
       .arrival = false},
      {.what = "added twice stands twice",
       .before = {{"/w/a", 3, false}},
       .watchNew = true,
       .watchModify = false,
       .watchDelete = false,
       .watchAccess = false,
       .code = 1,
       .name = "/w/a",
       .log = "New file: /w/a",
       .after = {{"/w/a", 3, false}, {"/w/a", 7, false}},
       .arrival = true},
      {.what = "pending renamed away",
       .before = {{"/w/a", 3, false}, {"/w/b", 3, false}},
       .watchNew = true,
       .watchModify = false,
       .watchDelete = true,
       .watchAccess = false,
       .code = 4,
       .name = "/w/a",
       .log = "Removing file (renamed): /w/a",
       .after = {{"/w/b", 3, false}},
       .arrival = false},
      {.what = "pending deleted, WatchDelete off",
       .before = {{"/w/a", 3, false}},
       .watchNew = true,
       .watchModify = false,
       .watchDelete = false,
       .watchAccess = false,
       .code = 2,
       .name = "/w/a",
       .log = "Removing file: /w/a",
       .after = {},
       .arrival = false},
      {.what = "pending deleted, WatchDelete on",
       .before = {{"/w/a", 3, false}},
       .watchNew = true,
       .watchModify = false,
       .watchDelete = true,
       .watchAccess = false,
       .code = 2,
       .name = "/w/a",
       .log = "",
       .after = {{"/w/a", 3, false}},
       .arrival = false},
      {.what = "not pending deleted, WatchDelete on",
       .before = {},
       .watchNew = true,
       .watchModify = false,
       .watchDelete = true,
       .watchAccess = false,
       .code = 2,
       .name = "/w/a",
       .log = "File deleted: /w/a",
       .after = {{"/w/a", 7, true}},
       .arrival = false},
      {.what = "not pending renamed away, WatchDelete on",
       .before = {},
       .watchNew = true,
       .watchModify = false,
       .watchDelete = true,
       .watchAccess = false,
       .code = 4,
       .name = "/w/a",
       .log = "File deleted: /w/a",
       .after = {{"/w/a", 7, true}},
       .arrival = false},
      {.what = "not pending deleted, WatchDelete off",
       .before = {},
       .watchNew = true,
       .watchModify = true,
       .watchDelete = false,
       .watchAccess = true,
       .code = 2,
       .name = "/w/a",
       .log = "",
       .after = {},
       .arrival = false},
      {.what = "pending modified",
       .before = {{"/w/a", 2, false}},
       .watchNew = true,
       .watchModify = false,
       .watchDelete = false,
       .watchAccess = false,
       .code = 3,
       .name = "/w/a",
       .log = "File updated or accessed again: /w/a",
       .after = {{"/w/a", 7, false}},
       .arrival = false},
      {.what = "modified re-arms the earliest entry",
       .before = {{"/w/a", 2, false}, {"/w/a", 1, false}},
       .watchNew = true,
       .watchModify = false,
       .watchDelete = false,
       .watchAccess = false,
       .code = 3,
       .name = "/w/a",
       .log = "File updated or accessed again: /w/a",
       .after = {{"/w/a", 7, false}, {"/w/a", 1, false}},
       .arrival = false},
      {.what = "not pending modified, WatchModify",
       .before = {},
       .watchNew = true,
       .watchModify = true,
       .watchDelete = false,
       .watchAccess = false,
       .code = 3,
       .name = "/w/a",
       .log = "File updated or accessed: /w/a",
       .after = {{"/w/a", 7, false}},
       .arrival = false},
      {.what = "not pending modified, WatchAccess",
       .before = {},
       .watchNew = true,
       .watchModify = false,
       .watchDelete = false,
       .watchAccess = true,
       .code = 3,
       .name = "/w/a",
       .log = "File updated or accessed: /w/a",
       .after = {{"/w/a", 7, false}},
       .arrival = false},
      {.what = "not pending modified, both off",
       .before = {},
       .watchNew = true,
       .watchModify = false,
       .watchDelete = true,
       .watchAccess = false,
       .code = 3,
       .name = "/w/a",
       .log = "",
       .after = {},
       .arrival = false},
      {.what = "names are exact bytes",
       .before = {{"/w/A", 2, false}},
       .watchNew = true,
       .watchModify = false,
       .watchDelete = false,
       .watchAccess = false,
       .code = 2,
       .name = "/w/a",
       .log = "",
       .after = {{"/w/A", 2, false}},
       .arrival = false},
      {.what = "overflow code 0",
       .before = {{"/w/a", 2, false}},
       .watchNew = true,
       .watchModify = true,
       .watchDelete = true,
       .watchAccess = true,
       .code = 0,
       .name = "/w",
       .log = "",
       .after = {{"/w/a", 2, false}},
       .arrival = false},
      {.what = "unknown code",
       .before = {},
       .watchNew = true,
       .watchModify = true,
       .watchDelete = true,
       .watchAccess = true,
       .code = 6,
       .name = "/w/a",
       .log = "",
       .after = {},
       .arrival = false},
      {.what = "invalid UTF-8 shown escaped",
       .before = {},
       .watchNew = true,
       .watchModify = false,
       .watchDelete = false,
       .watchAccess = false,
       .code = 1,
       .name = "/w/\xff",
       .log = "New file: /w/\\xff",
       .after = {{"/w/\xff", 7, false}},
       .arrival = true},
  };
  for (const Case& c : cases) {
    TPendingFiles files;
    fill(files, c.before);
    TIntakeOptions o;
    o.WatchNew = c.watchNew;
    o.WatchModify = c.watchModify;
    o.WatchDelete = c.watchDelete;
    o.WatchAccess = c.watchAccess;
    // Entries added or re-armed by intake get 7 seconds, which tells them apart from the 1 to 3
    // seconds of the prefilled entries.
    o.NewWaitSeconds = 7;
    // Delete with WatchDelete on leaves a pending entry untouched, but records a deleted entry for
    // a name that was not pending.
    const TIntakeResult r = intakeEvent(files, c.code, QByteArray(c.name), o);
    EXPECT_EQ(r.logLine, QString::fromUtf8(c.log)) << c.what;
    EXPECT_EQ(r.arrival, c.arrival) << c.what;
    const auto after = contents(files);
    // The whole list is compared, so order and untouched entries count too; describe shows the
    // actual list on failure.
    EXPECT_TRUE(after == c.after) << c.what << ": " << describe(after);
  }
}

// Ticks the list until it is empty (at most limit ticks); returns, per tick, the names handed on.
std::vector<std::vector<QByteArray>> run(TPendingFiles& files, const TSettleOptions& o, const TMayHandOn& may,
                                         int ticks, QStringList* log = nullptr) {
  // Runs exactly the given number of ticks and records every batch, empty ones included, so index
  // i is tick i.
  std::vector<std::vector<QByteArray>> out;
  for (int i = 0; i < ticks; ++i) {
    TSettleResult r = settleTick(files, o, may);
    if (log) *log += r.logLines;
    // The batch becomes a list to keep its order in the comparison.
    const QByteArrayList batch = r.batch.toList();
    out.emplace_back(batch.begin(), batch.end());
  }
  return out;
}

// Mode 0 hands on at most one file per tick: three zero-second files take ticks 0 to 2, and tick 3
// is empty.
TEST(PendingFiles, OncePerFileHandsOnOneFilePerTickInArrivalOrder) {
  TPendingFiles files;
  fill(files, {{"a", 0, false}, {"b", 0, false}, {"c", 0, false}});
  const auto ticks =
      run(files, TSettleOptions{.HowToRun = 0, .Exclusive = false, .RecheckExclusiveEvery = 60}, nullptr, 4);
  using V = std::vector<QByteArray>;
  EXPECT_EQ(ticks, (std::vector<V>{{"a"}, {"b"}, {"c"}, {}}));
}

// An entry with n seconds is handed on at index n. For n = 3, ticks 0 to 2 are empty and tick 3
// gives "a"; for n = 0 the first tick does.
TEST(PendingFiles, WaitOfNSecondsEndsAtTickNPlusOne) {
  for (int n : {0, 1, 3}) {
    TPendingFiles files;
    files.add("a", TDelay(n));
    for (int mode : {0, 1}) {
      TPendingFiles f;
      f.add("a", TDelay(n));
      const auto ticks =
          run(f, TSettleOptions{.HowToRun = mode, .Exclusive = false, .RecheckExclusiveEvery = 60}, nullptr,
              n + 1);
      for (int i = 0; i < n; ++i) EXPECT_TRUE(ticks[size_t(i)].empty()) << "n=" << n << " mode=" << mode;
      EXPECT_EQ(ticks[size_t(n)], std::vector<QByteArray>{"a"}) << "n=" << n << " mode=" << mode;
    }
  }
}

TEST(PendingFiles, OncePerFileStopsCountingAtTheFileHandedOn) {
  TPendingFiles files;
  fill(files, {{"a", 0, false}, {"b", 2, false}});
  // Tick 1: a is due and handed on. The walk stops there, so b keeps its 2.
  settleTick(files, TSettleOptions{.HowToRun = 0, .Exclusive = false, .RecheckExclusiveEvery = 60}, nullptr);
  EXPECT_TRUE(contents(files) == (std::vector<Item>{{"b", 2, false}}));
  fill(files, {{"c", 0, false}});
  settleTick(files, TSettleOptions{.HowToRun = 0, .Exclusive = false, .RecheckExclusiveEvery = 60},
             nullptr);  // b counts down, c goes
  // Tick 2: b, now first, counts 2 to 1 and is not due. The walk reaches c, which is due, and
  // hands it on, so only b stays.
  EXPECT_TRUE(contents(files) == (std::vector<Item>{{"b", 1, false}}));
}

// In every mode but 0 shown here, once one entry is due (a at 0), each entry that passes the test
// is taken at once whatever its delay. The deleted one goes without a test. held fails and is
// reset to RecheckExclusiveEvery (9), and no failure is logged.
TEST(PendingFiles, BatchModesTakeEveryPassingFileOnceOneIsDue) {
  for (int mode : {1, 2, -1, 7}) {
    TPendingFiles files;
    fill(files, {{"a", 0, false}, {"b", 20, false}, {"held", 20, false}, {"gone", 5, true}});
    QStringList log;
    auto may = [&files](TPendingFiles::Entry& e) { return files.name(&e) != "held"; };
    const TSettleResult r = settleTick(
        files, TSettleOptions{.HowToRun = mode, .Exclusive = true, .RecheckExclusiveEvery = 9}, may);
    EXPECT_EQ(r.batch.toList(), (QByteArrayList{"a", "b", "gone"})) << mode;
    EXPECT_TRUE(r.logLines.isEmpty()) << mode;
    EXPECT_TRUE(contents(files) == (std::vector<Item>{{"held", 9, false}})) << mode;
  }
}

// Tick 1: a goes 2 to 1 and b goes 1 to 0. An entry that reaches 0 in this tick is not due yet, so
// nothing is tested.
TEST(PendingFiles, BatchCountdownStopsAtTheFirstDueEntry) {
  TPendingFiles files;
  fill(files, {{"a", 2, false}, {"b", 1, false}});
  auto may = [](TPendingFiles::Entry&) { return false; };
  settleTick(files, TSettleOptions{.HowToRun = 1, .Exclusive = true, .RecheckExclusiveEvery = 5},
             may);  // nothing due: both count down
  EXPECT_TRUE(contents(files) == (std::vector<Item>{{"a", 1, false}, {"b", 0, false}}));
  settleTick(files, TSettleOptions{.HowToRun = 1, .Exclusive = true, .RecheckExclusiveEvery = 5},
             may);  // a: 1 -> 0, b due; both fail the test
  // Tick 2: a goes 1 to 0 and b is due. The batch then tests both, both fail and both are reset to
  // RecheckExclusiveEvery (5).
  EXPECT_TRUE(contents(files) == (std::vector<Item>{{"a", 5, false}, {"b", 5, false}}));
}

// busy is tested only while may reaches it; tests counts those calls and open decides the answer.
TEST(PendingFiles, FailedExclusiveTestIsRetriedAfterRecheckPlusOneTicks) {
  TPendingFiles files;
  fill(files, {{"busy", 0, false}, {"free", 0, false}});
  int tests = 0;
  bool open = true;
  auto may = [&](TPendingFiles::Entry& e) {
    if (files.name(&e) != "busy") return true;
    ++tests;
    return !open;
  };
  QStringList log;
  auto ticks =
      run(files, TSettleOptions{.HowToRun = 0, .Exclusive = true, .RecheckExclusiveEvery = 2}, may, 1, &log);
  // The busy file fails and waits again; the walk goes on and hands on the next file.
  EXPECT_EQ(ticks[0], std::vector<QByteArray>{"free"});
  // In mode 0 the failure is logged once, and busy is reset to 2.
  EXPECT_EQ(log, QStringList{"File could not be opened exclusive (see options), waiting again: busy"});
  ticks =
      run(files, TSettleOptions{.HowToRun = 0, .Exclusive = true, .RecheckExclusiveEvery = 2}, may, 3, &log);
  // After the reset to 2 the countdown runs 2, 1, 0 and busy is due again at the third tick, one
  // retest in three ticks. That gives two tests in all, and a second log line.
  EXPECT_EQ(tests, 2);  // tested again at the third tick after the failure
  EXPECT_EQ(log.size(), 2);
  open = false;
  ticks =
      run(files, TSettleOptions{.HowToRun = 0, .Exclusive = true, .RecheckExclusiveEvery = 2}, may, 3, &log);
  // busy fails again at the last tick of the previous run and is reset to 2. Now open, it is
  // handed on at the third tick, and the list empties.
  EXPECT_EQ(ticks[2], std::vector<QByteArray>{"busy"});
  EXPECT_TRUE(files.isEmpty());
}

TEST(PendingFiles, DeletedEntryIsHandedOnWithoutATest) {
  TPendingFiles files;
  files.add("gone", TDelay(0, true));
  // Exclusive is on, yet a deleted entry must be handed on without calling may, so any call fails
  // the test.
  auto may = [](TPendingFiles::Entry&) -> bool {
    ADD_FAILURE() << "tested a deleted entry";
    return false;
  };
  EXPECT_EQ(
      settleTick(files, TSettleOptions{.HowToRun = 0, .Exclusive = true, .RecheckExclusiveEvery = 60}, may)
          .batch.toList(),
      QByteArrayList{"gone"});
}

// The index beside the list must agree with the list under any sequence of adds, lookups and
// removals, duplicates included.
TEST(PendingFiles, IndexAgreesWithArrivalOrderUnderRandomOperations) {
  // A fixed seed keeps the sequence repeatable, and names drawn from 40 values make duplicates
  // common.
  std::mt19937 rng(12345);
  TPendingFiles files;
  std::vector<std::pair<QByteArray, int>> model;  // name, seconds
  for (int step = 0; step < 20000; ++step) {
    const QByteArray name = "f" + QByteArray::number(int(rng() % 40));
    const int op = int(rng() % 4);
    if (op <= 1) {
      const int secs = int(rng() % 100);
      files.add(name, TDelay(secs));
      model.emplace_back(name, secs);
    } else {
      auto* e = files.find(name);
      // find_if gives the earliest model entry with the name. Matching seconds then shows that
      // find returns the earliest pending entry, not any duplicate.
      auto it = std::find_if(model.begin(), model.end(), [&](auto& m) { return m.first == name; });
      ASSERT_EQ(e == nullptr, it == model.end());
      if (!e) continue;
      ASSERT_EQ(e->delay.seconds, it->second);
      if (op == 2) {
        files.erase(e);
        model.erase(it);
      } else {
        // remove a random entry by walking the list, as the settling pass does
        int k = int(rng() % model.size());
        auto* w = files.first();
        for (int i = 0; i < k; ++i) w = files.next(w);
        files.erase(w);
        model.erase(model.begin() + k);
      }
    }
    // The counts must agree after every step, not only at the end.
    ASSERT_EQ(files.count(), int(model.size()));
  }
  std::vector<QByteArray> expected;
  for (auto& m : model) expected.push_back(m.first);
  EXPECT_EQ(files.names(), expected);
  files.clear();
  EXPECT_TRUE(files.isEmpty());
  // After clear the index must be empty too, so the lookup finds nothing.
  EXPECT_EQ(files.find("f1"), nullptr);
}

// Names are kept as a folder shared by its entries and a last component in a common store: every
// kind of name must come back byte for byte, be found under exactly its own bytes, and stay exact
// when the store drops the bytes of entries that went.
TEST(PendingFiles, NamesStayExactInTheirStorage) {
  const QByteArray longLeaf(5000, 'x');
  const QByteArray longFolder = "/" + QByteArray(300, 'd') + "/" + QByteArray(300, 'e') + "/";
  // Covers names that share a folder or a leaf, the empty name, "/" alone, doubled slashes,
  // invalid bytes, a 5000-byte leaf, a long folder and near misses by one byte or by case. The
  // zero-byte name is 14 bytes, the 13 visible ones plus the literal's closing zero.
  const std::vector<QByteArray> names = {"/w/a.txt",
                                         "/w/b.txt",
                                         "/w/sub/a.txt",
                                         "/v/a.txt",
                                         "a.txt",
                                         "",
                                         "/",
                                         "/w/",
                                         "//w//x",
                                         QByteArray("/w/nul\0inside", 14),
                                         "/w/\xff\xfe latin-1 \xe9",
                                         "/w/dir/" + longLeaf,
                                         longFolder + "f",
                                         "/w/a.tx",
                                         "/w/a.txt.",
                                         "/W/A.TXT"};
  TPendingFiles files;
  for (const QByteArray& n : names) files.add(n, TDelay(1));
  EXPECT_EQ(files.names(), names);
  for (const QByteArray& n : names) {
    TPendingFiles::Entry* e = files.find(n);
    ASSERT_NE(e, nullptr) << n.toStdString();
    EXPECT_EQ(files.name(e), n);
    // Splitting into folder and leaf must lose nothing: the two parts joined give the name back.
    EXPECT_EQ(files.folderOf(e).toByteArray() + files.leafOf(e).toByteArray(), n);
  }
  // Lookups need the exact bytes: a longer name, a bare folder and a name without its leading
  // slash all miss.
  EXPECT_EQ(files.find("/w/a.txt2"), nullptr);
  EXPECT_EQ(files.find("/w"), nullptr);
  EXPECT_EQ(files.find("w/a.txt"), nullptr);

  // One entry stays while a great many come and go: the store drops their bytes, the one that
  // stays keeps its name, and references to gone entries resolve to nothing.
  TPendingFiles::Entry* stays = files.find("/w/sub/a.txt");
  const TPendingFiles::Ref staysRef = files.refOf(stays);
  std::vector<TPendingFiles::Ref> gone;
  // Fifty rounds of 1000 adds then erases. The first entry of each round keeps a reference, which
  // must resolve to nothing once its entry is gone.
  for (int round = 0; round < 50; ++round) {
    std::vector<TPendingFiles::Entry*> added;
    for (int i = 0; i < 1000; ++i)
      added.push_back(
          files.add("/burst/" + QByteArray::number(round) + "/file-" + QByteArray::number(i), TDelay()));
    gone.push_back(files.refOf(added.front()));
    for (TPendingFiles::Entry* e : added) files.erase(e);
  }
  EXPECT_EQ(files.names(), names);
  // The remaining entry's reference still resolves to it after the store dropped the others'
  // bytes.
  EXPECT_EQ(files.resolve(staysRef), stays);
  for (const TPendingFiles::Ref& ref : gone) EXPECT_EQ(files.resolve(ref), nullptr);
  // Without dropping them the store would hold 50,000 names here (about 750 kB).
  EXPECT_LT(files.memoryUse(), std::size_t(200 * 1024));

  // Emptied, the list gives everything back; an old reference still finds nothing.
  while (files.first()) files.erase(files.first());
  // With the list emptied, the store holds no bytes at all.
  EXPECT_EQ(files.memoryUse(), std::size_t(0));
  files.add("/w/new", TDelay());
  // A new entry after emptying must not be reached through the old reference.
  EXPECT_EQ(files.resolve(staysRef), nullptr);
}

// What the exclusive-access fallback saw of a file stays with its entry, and a new event of the
// entry clears it along with a worker's result.
TEST(PendingFiles, StampAndWorkerResultFollowTheEntry) {
  TPendingFiles files;
  // The third argument is the event time, which becomes the stamp's EventNs (b shows 12).
  TPendingFiles::Entry* a = files.add("/w/a", TDelay(), 11);
  TPendingFiles::Entry* b = files.add("/w/b", TDelay(), 12);
  TAccessStamp seen;
  seen.Valid = true;
  seen.Size = 42;
  seen.MTimeNs = 7;
  seen.EventNs = 11;
  files.setStamp(a, seen);
  files.setChecked(a, TPendingFiles::ckPassed);
  EXPECT_TRUE(files.stamp(a).Valid);
  EXPECT_EQ(files.stamp(a).Size, 42);
  EXPECT_EQ(files.stamp(a).MTimeNs, 7);
  EXPECT_FALSE(files.stamp(b).Valid);
  EXPECT_EQ(files.stamp(b).EventNs, 12);
  TIntakeOptions o;
  o.EventTimeNs = 99;
  // A modify event for the pending /w/a re-arms it. This clears the stamp, takes EventNs from the
  // options and resets the check result.
  intakeEvent(files, 3, "/w/a", o);
  EXPECT_FALSE(files.stamp(a).Valid);
  EXPECT_EQ(files.stamp(a).EventNs, 99);
  EXPECT_EQ(files.checked(a), TPendingFiles::ckNone);
}

}  // namespace
