#include "watch/directorymonitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/exception.h"
#include "logging/logger.h"
#include "testenv.h"
#include "watch/filefilter.h"
#include "watch/mainthreadsink.h"
#include "watch/modificationgate.h"
#include "watch/workerthread.h"

namespace {

// What a record came as: a file event (action 1-5, or 1000 for a progress text), the lost
// connection, or a file the walk after an overflow found.
enum { kFileEventMessage = 1, kLostConnectionMessage = 2, kRecoveredMessage = 3 };
constexpr int kProgressCode = 1000;

struct TRecorded {
  int type;
  int action;
  QByteArray name;
  QString text;
};

// The engine's side: collects what the monitor reports, on the main thread.
class TSink final : public TMonitorHandler {
 public:
  void monitorEvents(const std::vector<TFileRecord>& records) override {
    for (const TFileRecord& r : records) got.push_back({kFileEventMessage, r.Action, r.FileName, QString()});
  }
  void monitorProgress(const QString& text) override {
    got.push_back({kFileEventMessage, kProgressCode, QByteArray(), text});
  }
  void monitorLost(const QString& text) override {
    got.push_back({kLostConnectionMessage, 0, QByteArray(), text});
  }
  void monitorBarrier(quint64) override {}
  void monitorRecovered(const QByteArray& folder, const std::vector<TFileRecord>& records,
                        bool done) override {
    for (const TFileRecord& r : records) got.push_back({kRecoveredMessage, r.Action, r.FileName, QString()});
    if (done) recoveredIn.push_back(folder);
  }
  std::vector<TRecorded> got;
  std::vector<QByteArray> recoveredIn;  // folders whose walk after an overflow has ended
};

void writeFile(const QByteArray& path, const QByteArray& data = "x") {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path.constData();
  ASSERT_EQ(::write(fd, data.constData(), data.size()), data.size());
  ::close(fd);
}

void makeDir(const QByteArray& path) { ASSERT_EQ(::mkdir(path.constData(), 0755), 0) << path.constData(); }

class DirectoryMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FBase = QFile::encodeName(testenv::testFolder());
    root = FBase + "w";
    makeDir(root);
  }
  void TearDown() override {
    monitor.reset();
    reports->detach();
  }

  void start(bool subFolders = true, const TFileFilter* filter = nullptr,
             TActionsToWatch options = actionBit(awChangeFileName) | actionBit(awChangeDirName) |
                                       actionBit(awChangeSize) | actionBit(awChangeLastWrite)) {
    monitor = std::make_unique<TDirectoryMonitor>(root, options, subFolders, filter, reports);
    monitor->prepare(cancelled);
    monitor->start();
  }
  // Creates a marker file in the watched folder and waits until its event arrives: everything the
  // kernel queued before it has then been delivered. The marker's own events are dropped.
  void settle() {
    const QByteArray marker = root + "/zz-marker-" + QByteArray::number(++FMarkers) + ".txt";
    writeFile(marker);
    ASSERT_TRUE(testenv::waitFor([&] {
      return std::any_of(sink.got.begin(), sink.got.end(),
                         [&](const TRecorded& r) { return r.action == 1 && r.name == marker; });
    })) << "marker "
        << marker.constData();
    ::unlink(marker.constData());
    testenv::waitFor([&] {
      return std::any_of(sink.got.begin(), sink.got.end(),
                         [&](const TRecorded& r) { return r.action == 2 && r.name == marker; });
    });
    std::erase_if(sink.got, [](const TRecorded& r) { return r.name.contains("/zz-marker-"); });
  }
  // The events other than modifications, as "code name" with the name relative to the root.
  std::vector<std::string> structural() const {
    std::vector<std::string> out;
    for (const TRecorded& r : sink.got)
      if (r.type == kFileEventMessage && r.action != 3 && r.action != kProgressCode)
        out.push_back(std::to_string(r.action) + " " + relative(r.name));
    return out;
  }
  std::string relative(const QByteArray& name) const {
    return name.startsWith(root + "/") ? name.mid(root.size() + 1).toStdString()
                                       : "<outside>" + name.toStdString();
  }
  int count(int action, const QByteArray& name) const {
    return int(std::count_if(sink.got.begin(), sink.got.end(),
                             [&](const TRecorded& r) { return r.action == action && r.name == name; }));
  }

  QByteArray FBase;
  QByteArray root;
  TSink sink;
  std::shared_ptr<TMainThreadSink> reports = std::make_shared<TMainThreadSink>(&sink);
  std::atomic<bool> cancelled{false};
  std::unique_ptr<TDirectoryMonitor> monitor;
  int FMarkers = 0;
};

using Events = std::vector<std::string>;

TEST_F(DirectoryMonitorTest, CreateRenameDeleteGiveTheirCodesInOrder) {
  start();
  writeFile(root + "/a.txt");
  ASSERT_EQ(::rename((root + "/a.txt").constData(), (root + "/b.txt").constData()), 0);
  // Names are bytes: a name that is not UTF-8 arrives exactly as it is on disk.
  const QByteArray odd = root + "/odd \xff\xfe name\n.txt";
  writeFile(odd);
  ASSERT_EQ(::unlink((root + "/b.txt").constData()), 0);
  settle();
  EXPECT_EQ(structural(), (Events{"1 a.txt", "4 a.txt", "5 b.txt", "1 odd \xff\xfe name\n.txt", "2 b.txt"}));
  EXPECT_GE(count(3, root + "/a.txt"), 1);
  EXPECT_EQ(count(1, odd), 1);
  ::unlink(odd.constData());  // Qt's recursive removal cannot name it
}

TEST_F(DirectoryMonitorTest, SubfolderEventsCarryTheRelativePathAndPassTheFilter) {
  makeDir(root + "/sub");
  makeDir(root + "/sub/deeper");
  auto filter = TFileFilter::setupFilemask(QStringLiteral("*.txt"));
  start(true, filter.get());
  writeFile(root + "/sub/deeper/x.txt");
  writeFile(root + "/sub/y.doc");
  writeFile(root + "/top.TXT");
  settle();
  EXPECT_EQ(structural(), (Events{"1 sub/deeper/x.txt", "1 top.TXT"}));
}

TEST_F(DirectoryMonitorTest, WithoutSubFoldersOnlyTheFolderItselfIsWatched) {
  makeDir(root + "/sub");
  start(false);
  writeFile(root + "/sub/inner.txt");
  makeDir(root + "/new");
  writeFile(root + "/new/later.txt");
  writeFile(root + "/top.txt");
  settle();
  EXPECT_EQ(structural(), (Events{"1 new", "1 top.txt"}));
}

TEST_F(DirectoryMonitorTest, FolderCreatedLaterReportsEveryFileInItExactlyOnce) {
  start();
  std::set<QByteArray> expected;
  for (int f = 0; f < 8; ++f) {
    const QByteArray folder = root + "/new" + QByteArray::number(f);
    makeDir(folder);
    makeDir(folder + "/nested");
    expected.insert(folder);
    expected.insert(folder + "/nested");
    for (int i = 0; i < 40; ++i) {
      const QByteArray file = (i % 2 ? folder : folder + "/nested") + "/f" + QByteArray::number(i);
      writeFile(file);
      expected.insert(file);
    }
  }
  settle();
  std::multiset<QByteArray> added;
  for (const TRecorded& r : sink.got)
    if (r.action == 1) added.insert(r.name);
  for (const QByteArray& name : expected) EXPECT_EQ(added.count(name), 1u) << name.constData();
  EXPECT_EQ(added.size(), expected.size());
}

TEST_F(DirectoryMonitorTest, FolderRenamedInsideTheTreeReportsUnderItsNewName) {
  makeDir(root + "/old");
  makeDir(root + "/old/inner");
  makeDir(root + "/other");
  start();
  ASSERT_EQ(::rename((root + "/old").constData(), (root + "/other/new").constData()), 0);
  writeFile(root + "/other/new/f.txt");
  writeFile(root + "/other/new/inner/g.txt");
  settle();
  EXPECT_EQ(structural(), (Events{"4 old", "5 other/new", "1 other/new/f.txt", "1 other/new/inner/g.txt"}));
}

TEST_F(DirectoryMonitorTest, FolderMovedOutIsNoLongerWatched) {
  makeDir(root + "/leaving");
  makeDir(root + "/leaving/inner");
  makeDir(FBase + "elsewhere");
  start();
  ASSERT_EQ(::rename((root + "/leaving").constData(), (FBase + "elsewhere/leaving").constData()), 0);
  settle();
  writeFile(FBase + "elsewhere/leaving/f.txt");
  writeFile(FBase + "elsewhere/leaving/inner/g.txt");
  settle();
  EXPECT_EQ(structural(), (Events{"2 leaving"}));
}

TEST_F(DirectoryMonitorTest, MovesAcrossTheTreesEdgeAreAddsAndRemovals) {
  makeDir(FBase + "outside");
  writeFile(FBase + "outside/already.txt");
  writeFile(root + "/leaving.txt");
  start();
  writeFile(FBase + "single.txt");
  ASSERT_EQ(::rename((FBase + "outside").constData(), (root + "/arrived").constData()), 0);
  ASSERT_EQ(::rename((FBase + "single.txt").constData(), (root + "/single.txt").constData()), 0);
  ASSERT_EQ(::rename((root + "/leaving.txt").constData(), (FBase + "left.txt").constData()), 0);
  settle();
  writeFile(root + "/arrived/new.txt");
  settle();
  EXPECT_EQ(structural(), (Events{"1 arrived", "1 single.txt", "2 leaving.txt", "1 arrived/new.txt"}));
}

TEST_F(DirectoryMonitorTest, ModificationFloodLeavesOneWaitingEvent) {
  writeFile(root + "/big.dat");
  start();
  const QByteArray name = root + "/big.dat";
  const int fd = ::open(name.constData(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(::write(fd, "0123456789", 10), 10);
  // The engine handles nothing yet (no event is taken from the queue while this waits, however
  // slowly the worker gets to it): the worker sees all writes while the first one waits.
  QDeadlineTimer deadline(20000);
  while (monitor->WorkerThread()->gate()->waitingCount() != 1 && !deadline.hasExpired()) QThread::msleep(5);
  ASSERT_EQ(monitor->WorkerThread()->gate()->waitingCount(), 1);
  QThread::msleep(200);
  settle();
  EXPECT_EQ(count(3, name), 1);
  // Handled now: the next write is news again.
  EXPECT_EQ(monitor->WorkerThread()->gate()->waitingCount(), 0);
  ASSERT_EQ(::write(fd, "z", 1), 1);
  ::close(fd);
  settle();
  EXPECT_GE(count(3, name), 2);
  EXPECT_LE(count(3, name), 3);
}

TEST_F(DirectoryMonitorTest, WatchedFolderDeletedGivesTheLostConnectionMessage) {
  start();
  ASSERT_TRUE(QDir(QFile::decodeName(root)).removeRecursively());
  ASSERT_TRUE(testenv::waitFor([&] {
    return std::any_of(sink.got.begin(), sink.got.end(),
                       [](const TRecorded& r) { return r.type == kLostConnectionMessage; });
  }));
  const auto lost = std::find_if(sink.got.begin(), sink.got.end(),
                                 [](const TRecorded& r) { return r.type == kLostConnectionMessage; });
  EXPECT_EQ(lost->text, QStringLiteral("No such file or directory"));
  EXPECT_EQ(std::count_if(sink.got.begin(), sink.got.end(),
                          [](const TRecorded& r) { return r.type == kLostConnectionMessage; }),
            1);
}

TEST_F(DirectoryMonitorTest, StopEndsTheWorkerAndNothingIsPostedAfterwards) {
  SetGlobalLogLevel(llDebug);
  start();
  ASSERT_TRUE(monitor->WorkerThread()->isRunning());
  EXPECT_THROW(monitor->prepare(cancelled), TException);
  monitor->stop();  // joins the worker: whatever it posted is queued by now
  EXPECT_EQ(monitor->WorkerThread(), nullptr);
  writeFile(root + "/after.txt");
  QCoreApplication::processEvents();
  EXPECT_TRUE(sink.got.empty());
  monitor.reset();
  QFile log(TLogger::GetLogger()->LogFileName());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  for (const char* line : {"stopping monitor...", "  destroying workerthread", "Terminating worker thread",
                           "Finished watching directory changes. Terminated? ", "closing handles and cleanup",
                           "  Stopped", "Destroying directory monitor", "  destroyed directory monitor"})
    EXPECT_TRUE(text.contains(line)) << line;
}

TEST_F(DirectoryMonitorTest, StartRefusesWithoutAFolder) {
  monitor = std::make_unique<TDirectoryMonitor>(QByteArray(), 0, true, nullptr, reports);
  try {
    monitor->prepare(cancelled);
    FAIL();
  } catch (const TException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("You must set a directory to monitor."));
  }
}

TEST_F(DirectoryMonitorTest, FilterDecisionsAreLoggedAtFullDebug) {
  SetGlobalLogLevel(llFullDebug);
  auto filter = TFileFilter::setupFilemask(QStringLiteral("*.txt"));
  start(true, filter.get());
  writeFile(root + "/in.txt");
  writeFile(root + "/out.doc");
  settle();
  monitor.reset();
  QFile log(TLogger::GetLogger()->LogFileName());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  EXPECT_TRUE(text.contains("Notifying for file \"" + root + "/in.txt\""));
  EXPECT_TRUE(text.contains("Ignoring file \"out.doc\" as not meeting file spec"));
}

TEST_F(DirectoryMonitorTest, TreeDeeperThanAPathTheSystemTakesIsWatchedWhole) {
  // Folders are opened one below the other and watched through their descriptors, so a tree
  // deeper than 4096 bytes of path is watched to its bottom.
  QByteArray deep = root;
  const QByteArray part(200, 'd');
  int dirFd = ::open(root.constData(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 22; ++level) {
    ASSERT_EQ(::mkdirat(dirFd, part.constData(), 0755), 0);
    const int next = ::openat(dirFd, part.constData(), O_RDONLY | O_DIRECTORY);
    ::close(dirFd);
    dirFd = next;
    deep += "/" + part;
  }
  start();
  const int file = ::openat(dirFd, "bottom.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(dirFd);
  writeFile(root + "/still.txt");
  settle();
  monitor.reset();
  // Too deep for the usual recursive removal: take it down level by level.
  std::vector<int> fds{::open(root.constData(), O_RDONLY | O_DIRECTORY)};
  for (int level = 0; level < 21; ++level)
    fds.push_back(::openat(fds.back(), part.constData(), O_RDONLY | O_DIRECTORY));
  {
    const int bottom = ::openat(fds.back(), part.constData(), O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(::unlinkat(bottom, "bottom.txt", 0), 0);
    ::close(bottom);
  }
  for (int level = 21; level >= 0; --level) {
    EXPECT_EQ(::unlinkat(fds[level], part.constData(), AT_REMOVEDIR), 0);
    ::close(fds[level]);
  }
  EXPECT_EQ(count(1, deep + "/bottom.txt"), 1);
  EXPECT_EQ(count(1, root + "/still.txt"), 1);
  for (const TRecorded& r : sink.got) EXPECT_NE(r.action, kProgressCode) << r.text.toStdString();
}

TEST_F(DirectoryMonitorTest, QueueOverflowIsReportedAndMissingWatchesAdded) {
  SetGlobalLogLevel(llInfo);
  start();
  {
    // Keep the worker from reading while the kernel's queue overflows.
    QMutexLocker hold(&monitor->WorkerThread()->gate()->mutexForTesting());
    writeFile(root + "/first.txt");
    QThread::msleep(50);
    makeDir(root + "/made-meanwhile");
    for (int i = 0; i < 20000; ++i) writeFile(root + "/flood" + QByteArray::number(i));
  }
  ASSERT_TRUE(testenv::waitFor(
      [&] {
        return std::any_of(sink.got.begin(), sink.got.end(),
                           [](const TRecorded& r) { return r.action == 0; });
      },
      20000));
  writeFile(root + "/made-meanwhile/seen.txt");
  settle();
  EXPECT_EQ(count(1, root + "/made-meanwhile/seen.txt"), 1);
  EXPECT_TRUE(std::any_of(sink.got.begin(), sink.got.end(), [](const TRecorded& r) {
    return r.action == kProgressCode && r.text.contains(QStringLiteral("too many changes"));
  }));
  monitor.reset();
  QFile log(TLogger::GetLogger()->LogFileName());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().contains("too many changes"));
}

// While the worker is held up the kernel drops events; the walk after the overflow finds every
// file made meanwhile (most of them only through the walk), the folder made meanwhile and what is
// in it; a file written meanwhile that was there before counts as changed.
TEST_F(DirectoryMonitorTest, FilesMadeWhileEventsWereDroppedAreFoundByTheWalk) {
  const int queue = testenv::readFile("/proc/sys/fs/inotify/max_queued_events").trimmed().toInt();
  ASSERT_GT(queue, 0);
  if (queue > 200000)
    GTEST_SKIP() << "the kernel queue holds " << queue << " events: too many files to write";
  start();
  std::vector<QByteArray> made;
  {
    QMutexLocker hold(&monitor->WorkerThread()->gate()->mutexForTesting());
    writeFile(root + "/first.txt");
    QThread::msleep(50);  // the worker waits for the gate now
    // Two events a file: the queue overflows, and the events of the folder are dropped.
    for (int i = 0; i < queue; ++i) {
      made.push_back(root + "/flood" + QByteArray::number(i));
      writeFile(made.back());
    }
    makeDir(root + "/made-meanwhile");
    writeFile(root + "/made-meanwhile/inside.txt");
  }
  ASSERT_TRUE(testenv::waitFor([&] { return !sink.recoveredIn.empty(); }, 60000));
  settle();
  EXPECT_EQ(sink.recoveredIn, std::vector<QByteArray>{root});
  std::multiset<QByteArray> added, recovered;
  for (const TRecorded& r : sink.got) {
    if (r.type == kFileEventMessage && r.action == 1) {
      // A creation event that still waited behind the overflow does not repeat the walk.
      EXPECT_EQ(recovered.count(r.name), 0u) << r.name.constData();
      added.insert(r.name);
    }
    if (r.type == kRecoveredMessage) {
      EXPECT_EQ(r.action, 1) << r.name.constData();
      recovered.insert(r.name);
    }
  }
  for (const QByteArray& name : made)
    EXPECT_GE(added.count(name) + recovered.count(name), 1u) << name.constData();
  // The walk found what the dropped events would have said.
  EXPECT_GT(recovered.size(), size_t(queue) / 4);
  for (const QByteArray& name : {root + "/made-meanwhile", root + "/made-meanwhile/inside.txt"})
    EXPECT_EQ(recovered.count(name), 1u) << name.constData();
  // Nothing is found twice by the walk.
  for (const QByteArray& name : recovered) EXPECT_EQ(recovered.count(name), 1u) << name.constData();
  EXPECT_TRUE(std::any_of(sink.got.begin(), sink.got.end(), [](const TRecorded& r) {
    return r.action == kProgressCode &&
           r.text.contains(QStringLiteral("looking for the files changed since"));
  }));
}

// A file system mounted for the length of a test (needs the right to mount; skipped without it).
class TMount final {
 public:
  TMount(const QByteArray& type, const QByteArray& point, unsigned long flags = 0)
      : FPoint(point),
        FMounted(::mount(type.constData(), point.constData(), type.constData(), flags, nullptr) == 0) {}
  ~TMount() {
    if (FMounted) ::umount2(FPoint.constData(), MNT_DETACH);
  }
  bool mounted() const { return FMounted; }

 private:
  QByteArray FPoint;
  bool FMounted;
};

// Watches of this process, as the kernel lists them for its inotify descriptors.
int inotifyWatchCount() {
  int watches = 0;
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
    if (QFile::symLinkTarget(fds.filePath(fd)) != QLatin1String("anon_inode:inotify") &&
        !QFileInfo(fds.filePath(fd)).symLinkTarget().endsWith(QLatin1String("inotify")))
      continue;
    QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
    if (!info.open(QIODevice::ReadOnly)) continue;
    watches += int(info.readAll().count("inotify wd:"));
  }
  return watches;
}

TEST_F(DirectoryMonitorTest, AccessesOnlyWhereTheFileSystemRecordsEveryOne) {
  const struct {
    const char* options;
    unsigned long flags;
    bool reported;
  } cases[] = {{"strictatime", MS_STRICTATIME, true},
               {"relatime", MS_RELATIME, false},
               {"noatime", MS_NOATIME, false}};
  for (const auto& c : cases) {
    TMount mount("tmpfs", root, c.flags);
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    writeFile(root + "/read-me.txt");
    sink.got.clear();
    start(true, nullptr, actionBit(awChangeFileName) | actionBit(awChangeLastAccess));
    EXPECT_EQ(monitor->WorkerThread()->reportsAccesses(), c.reported) << c.options;
    char buffer[16];
    const int fd = ::open((root + "/read-me.txt").constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::read(fd, buffer, sizeof buffer), 1);
    ::close(fd);
    settle();
    EXPECT_EQ(count(3, root + "/read-me.txt"), c.reported ? 1 : 0) << c.options;
    monitor.reset();
  }
  // Without the option nothing is reported, whatever the file system records.
  TMount mount("tmpfs", root, MS_STRICTATIME);
  writeFile(root + "/read-me.txt");
  sink.got.clear();
  start();
  EXPECT_FALSE(monitor->WorkerThread()->reportsAccesses());
}

TEST_F(DirectoryMonitorTest, PseudoFileSystemsAndLinkedFoldersAreNotEntered) {
  makeDir(root + "/sub");
  makeDir(FBase + "outside");
  makeDir(FBase + "outside/inner");
  ASSERT_EQ(::symlink((FBase + "outside").constData(), (root + "/link").constData()), 0);
  makeDir(root + "/proc");
  TMount proc("proc", root + "/proc");
  if (!proc.mounted()) std::fprintf(stderr, "cannot mount proc here: only the link is tried\n");
  const int before = inotifyWatchCount();
  start();
  EXPECT_EQ(inotifyWatchCount() - before, 2);  // the folder and "sub"
  writeFile(FBase + "outside/inner/f.txt");
  writeFile(root + "/sub/g.txt");
  settle();
  EXPECT_EQ(structural(), (Events{"1 sub/g.txt"}));
  monitor.reset();
}

}  // namespace
