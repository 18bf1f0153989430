#include "watch/inotifyevents.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <QStringList>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// What the translation told its target, one line a step: "1 sub/a.txt" (code, folder and name,
// "+" for a folder, "?" for not known), "watch sub/new" (created) or "watch-moved ...",
// "unwatch 3", "overflow", "lost".
class TRecorder final : public TInotifyEvents::TTarget {
 public:
  void report(int code, const QByteArray& rel, const QByteArray& name, qint8 isFolder) override {
    const char* kind = isFolder > 0 ? "+" : isFolder < 0 ? "?" : "";
    Steps << QStringLiteral("%1 %2%3").arg(code).arg(
        QString::fromUtf8(rel.isEmpty() ? name : rel + '/' + name), kind);
  }
  void folderArrived(const QByteArray& rel, bool created) override {
    Steps << (created ? QStringLiteral("watch ") : QStringLiteral("watch-moved ")) + QString::fromUtf8(rel);
  }
  // The watches of a subtree go in the table's order: kept ascending here.
  void unwatch(int wd) override {
    qsizetype at = Steps.size();
    while (at > 0 && Steps[at - 1].startsWith("unwatch ") && Steps[at - 1].mid(8).toInt() > wd) --at;
    Steps.insert(at, QStringLiteral("unwatch %1").arg(wd));
  }
  void overflow() override { Steps << QStringLiteral("overflow"); }
  void lost(quint32) override { Steps << QStringLiteral("lost"); }
  QStringList Steps;
};

// The tree of every case: the root (watch 1) with the folders "sub" (2) and "sub/deep" (3).
struct TSetup {
  TRecorder Target;
  TInotifyEvents Events{Target, true};
  TSetup() {
    Events.setRoot(1);
    Events.addWatch(2, "sub");
    Events.addWatch(3, "sub/deep");
  }
};

constexpr quint32 kDir = IN_ISDIR;

TEST(InotifyEvents, RawEventsBecomeTheirCodes) {
  const struct {
    const char* what;
    std::vector<TInotifyEvents::TRaw> events;
    bool reportAccess = false;
    QStringList steps;
  } cases[] = {
      {"created", {{.Wd = 1, .Mask = IN_CREATE, .Name = "a.txt"}}, false, {"1 a.txt?"}},
      {"deleted", {{.Wd = 2, .Mask = IN_DELETE, .Name = "a.txt"}}, false, {"2 sub/a.txt?"}},
      {"written through an open file", {{.Wd = 1, .Mask = IN_MODIFY, .Name = "a"}}, false, {"3 a"}},
      {"closed after writing", {{.Wd = 1, .Mask = IN_CLOSE_WRITE, .Name = "a"}}, false, {"3 a"}},
      {"attributes (may be a link)", {{.Wd = 1, .Mask = IN_ATTRIB, .Name = "a"}}, false, {"3 a?"}},
      {"read, accesses not reported", {{.Wd = 1, .Mask = IN_ACCESS, .Name = "a"}}, false, {}},
      {"read, accesses reported", {{.Wd = 1, .Mask = IN_ACCESS, .Name = "a"}}, true, {"3 a"}},
      {"a folder made",
       {{.Wd = 2, .Mask = IN_CREATE | kDir, .Name = "new"}},
       false,
       {"1 sub/new+", "watch sub/new"}},
      {"the folder itself", {{.Wd = 2, .Mask = IN_ATTRIB | kDir}}, false, {}},
      {"a watch that is not in the table", {{.Wd = 9, .Mask = IN_CREATE, .Name = "a"}}, false, {}},
      {"renamed inside the tree",
       {{.Wd = 1, .Mask = IN_MOVED_FROM, .Cookie = 7, .Name = "a"},
        {.Wd = 2, .Mask = IN_MOVED_TO, .Cookie = 7, .Name = "b"}},
       false,
       {"4 a?", "5 sub/b?"}},
      {"moved in from outside", {{.Wd = 1, .Mask = IN_MOVED_TO, .Cookie = 7, .Name = "a"}}, false, {"1 a?"}},
      {"a folder moved in",
       {{.Wd = 1, .Mask = IN_MOVED_TO | kDir, .Cookie = 7, .Name = "in"}},
       false,
       {"1 in+", "watch-moved in"}},
      {"the queue overflowed", {{.Wd = -1, .Mask = IN_Q_OVERFLOW}}, false, {"overflow"}},
      {"the root deleted",
       {{.Wd = 1, .Mask = IN_DELETE_SELF}, {.Wd = 1, .Mask = IN_CREATE, .Name = "late"}},
       false,
       {"unwatch 1", "unwatch 2", "unwatch 3", "lost"}},
  };
  for (const auto& c : cases) {
    TSetup s;
    s.Events.setReportAccess(c.reportAccess);
    for (TInotifyEvents::TRaw e : c.events) s.Events.take(std::move(e));
    EXPECT_EQ(s.Target.Steps, c.steps) << c.what;
  }
}

// A "moved from" waits for its other half; what comes behind it waits too, in order.
TEST(InotifyEvents, AMoveWithoutItsOtherHalfLeftTheTree) {
  const struct {
    const char* what;
    std::vector<TInotifyEvents::TRaw> events;
    bool settle;         // the queue ran dry (or the wait is over)
    quint64 readsAfter;  // reads taken whole afterwards (0: none)
    QStringList steps;
  } cases[] = {
      {"waits for its other half",
       {{.Wd = 1, .Mask = IN_MOVED_FROM, .Cookie = 7, .Name = "a"}},
       false,
       0,
       {}},
      {"out once the queue ran dry",
       {{.Wd = 1, .Mask = IN_MOVED_FROM, .Cookie = 7, .Name = "a"},
        {.Wd = 1, .Mask = IN_CREATE, .Name = "b"}},
       true,
       0,
       {"2 a?", "1 b?"}},
      {"out when the next read did not bring it either",
       {{.Wd = 1, .Mask = IN_MOVED_FROM, .Cookie = 7, .Name = "a", .Read = 0}},
       false,
       2,
       {"2 a?"}},
      {"still waits after its own read",
       {{.Wd = 1, .Mask = IN_MOVED_FROM, .Cookie = 7, .Name = "a", .Read = 0}},
       false,
       1,
       {}},
      {"the events behind it follow the pair",
       {{.Wd = 1, .Mask = IN_MOVED_FROM, .Cookie = 7, .Name = "a"},
        {.Wd = 1, .Mask = IN_CREATE, .Name = "c"},
        {.Wd = 1, .Mask = IN_MOVED_TO, .Cookie = 7, .Name = "b"}},
       false,
       0,
       {"4 a?", "5 b?", "1 c?"}},
      {"a folder moved out takes its watches along",
       {{.Wd = 1, .Mask = IN_MOVED_FROM | kDir, .Cookie = 7, .Name = "sub"},
        {.Wd = 3, .Mask = IN_CREATE, .Name = "gone"}},
       true,
       0,
       {"2 sub+", "unwatch 2", "unwatch 3"}},
  };
  for (const auto& c : cases) {
    TSetup s;
    for (TInotifyEvents::TRaw e : c.events) s.Events.take(std::move(e));
    if (c.readsAfter) s.Events.readDone(c.readsAfter);
    if (c.settle) s.Events.settleMoves();
    EXPECT_EQ(s.Target.Steps, c.steps) << c.what;
  }
}

// A folder renamed inside the tree keeps its watches: their events come under the new name.
TEST(InotifyEvents, ARenamedFolderKeepsItsWatchesUnderItsNewName) {
  TSetup s;
  s.Events.take({.Wd = 1, .Mask = IN_MOVED_FROM | kDir, .Cookie = 7, .Name = "sub"});
  s.Events.take({.Wd = 1, .Mask = IN_MOVED_TO | kDir, .Cookie = 7, .Name = "renamed"});
  s.Events.take({.Wd = 3, .Mask = IN_CREATE, .Name = "a"});
  EXPECT_EQ(s.Target.Steps, (QStringList{"4 sub+", "5 renamed+", "1 renamed/deep/a?"}));
  EXPECT_EQ(s.Events.watchOf("renamed/deep"), 3);
  EXPECT_EQ(s.Events.watchOf("sub/deep"), -1);
}

// A name a listing reported before its creation event came is reported once; a watch the kernel
// dropped is forgotten; a re-walk drops the watches it did not meet.
TEST(InotifyEvents, TheTableForgetsWhatIsGoneAndListedNamesComeOnce) {
  TSetup s;
  s.Events.listed(2, "a");
  s.Events.take({.Wd = 2, .Mask = IN_CREATE, .Name = "a"});
  s.Events.take({.Wd = 2, .Mask = IN_CREATE, .Name = "a"});
  EXPECT_EQ(s.Target.Steps, QStringList{"1 sub/a?"});
  s.Events.listed(2, "b");
  s.Events.queueEmpty();  // every event before the listing has been seen
  s.Events.take({.Wd = 2, .Mask = IN_CREATE, .Name = "b"});
  EXPECT_EQ(s.Target.Steps.last(), "1 sub/b?");
  s.Events.take({.Wd = 3, .Mask = IN_IGNORED});
  EXPECT_FALSE(s.Events.watches("sub/deep"));
  s.Target.Steps.clear();
  s.Events.dropWatchesExcept({});
  EXPECT_EQ(s.Target.Steps, QStringList{"unwatch 2"});  // the root stays
  EXPECT_TRUE(s.Events.watches(""));
}

}  // namespace
