// The exclusive-access test against files that real child processes hold open, with leases and
// with the /proc fallback.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "engine/exclusiveaccess.h"
#include "testenv.h"

extern char** environ;

namespace {
QByteArray makeFile(const QString& name, const QByteArray& content = "data") {
  const QString path = testenv::testFolder() + name;
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
  return path.toUtf8();
}

// A child process that keeps the file open (reading) until it is killed.
class THolder {
 public:
  explicit THolder(const QByteArray& file) {
    const QByteArray script = "exec 3<\"$1\"; echo > \"$1.ready\"; exec sleep 1000";
    const char* argv[] = {"sh", "-c", script.constData(), "holder", file.constData(), nullptr};
    EXPECT_EQ(::posix_spawnp(&FPid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    const QString ready = QString::fromUtf8(file + ".ready");
    EXPECT_TRUE(testenv::waitFor([&] { return QFile::exists(ready); }));
    QFile::remove(ready);
    // The shell replaces itself by sleep with the descriptor still open.
    const QString comm = QStringLiteral("/proc/%1/comm").arg(FPid);
    EXPECT_TRUE(testenv::waitFor([&] { return testenv::readFile(comm).trimmed() == "sleep"; }));
  }
  ~THolder() { release(); }
  void release() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
    FPid = -1;
  }

 private:
  pid_t FPid = -1;
};

bool test(const QByteArray& name, TAccessStamp& stamp, bool fallback = false) {
  TExclusiveAccessTick tick;
  tick.setForceFallback(fallback);
  return tick.test(name, stamp);
}
}  // namespace

TEST(ExclusiveAccess, FileHeldOpenByAnotherProcessFailsUntilItIsClosed) {
  const QByteArray file = makeFile("held.txt");
  TAccessStamp stamp;
  EXPECT_TRUE(test(file, stamp));
  {
    THolder holder(file);
    EXPECT_FALSE(test(file, stamp));
    EXPECT_FALSE(test(file, stamp));
  }
  EXPECT_TRUE(test(file, stamp));
}

TEST(ExclusiveAccess, FallbackNeedsNoOpenerAndAnUnchangedFile) {
  const QByteArray file = makeFile("fallback.txt");
  TAccessStamp stamp;
  EXPECT_FALSE(test(file, stamp, true));  // the first look only records size and time
  EXPECT_TRUE(stamp.Valid);
  EXPECT_TRUE(test(file, stamp, true));
  {
    THolder holder(file);
    EXPECT_FALSE(test(file, stamp, true));
  }
  EXPECT_TRUE(test(file, stamp, true));
  QFile f(QString::fromUtf8(file));
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write("more");
  f.close();
  EXPECT_FALSE(test(file, stamp, true));  // grown since the last look
  EXPECT_TRUE(test(file, stamp, true));
}

TEST(ExclusiveAccess, AnotherUsersUnchangedFilePassesItsFirstTest) {
  // The lease is refused for rights: the file's own time says whether it was written after its
  // last event, so an unchanged file need not wait for a second look.
  const QByteArray file = makeFile("theirs.txt");
  struct stat st {};
  ASSERT_EQ(::stat(file.constData(), &st), 0);
  const std::int64_t written = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  auto first = [&](std::int64_t eventNs) {
    TExclusiveAccessTick tick;
    tick.setForceRightsRefusal(true);
    TAccessStamp stamp;
    stamp.EventNs = eventNs;
    return tick.test(file, stamp);
  };
  EXPECT_TRUE(first(written + 1000000));  // the event came after the last write
  EXPECT_TRUE(first(written));
  EXPECT_FALSE(first(written - 1));  // written again after its event
  EXPECT_FALSE(first(0));            // no event time known
  {
    THolder holder(file);
    EXPECT_FALSE(first(written + 1000000000));
  }
  // A file system without leases keeps the two looks: its times may come from another clock.
  TAccessStamp stamp;
  stamp.EventNs = written + 1000000000;
  EXPECT_FALSE(test(file, stamp, true));
  EXPECT_TRUE(test(file, stamp, true));
}

TEST(ExclusiveAccess, FallbackWalksProcOncePerTick) {
  TExclusiveAccessTick tick;
  tick.setForceFallback(true);
  TAccessStamp a, b;
  tick.test(makeFile("a"), a);
  tick.test(makeFile("b"), b);
  EXPECT_EQ(tick.procWalks(), 1);

  const QByteArray held = makeFile("held");
  const QByteArray free = makeFile("free");
  TAccessStamp heldStamp, freeStamp;
  std::vector<TExclusiveCheck> batch{{held, &heldStamp}, {free, &freeStamp}};
  testBatch(batch);  // records
  THolder holder(held);
  testBatch(batch);
  EXPECT_FALSE(batch[0].Passed);
  EXPECT_TRUE(batch[1].Passed);
}

TEST(ExclusiveAccess, NamesThatAreNotFilesAreNeverOpened) {
  const QByteArray fifo = (testenv::testFolder() + "fifo").toUtf8();
  ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
  const QByteArray dir = testenv::testFolder().toUtf8();
  const QByteArray missing = dir + "missing.txt";
  struct Case {
    QByteArray name;
    bool passes;
  } cases[] = {{fifo, true}, {dir, true}, {missing, false}, {dir + "fifo/below", false}};
  for (const Case& c : cases) {
    TAccessStamp stamp;
    EXPECT_EQ(test(c.name, stamp), c.passes) << c.name.constData();
  }
}

TEST(ExclusiveAccess, CrowdedFolderIsListedOnceAndEveryKindOfNameFaresAsAlone) {
  const QString crowd = testenv::testFolder() + "crowd/";
  ASSERT_TRUE(QDir().mkpath(crowd + "sub"));
  // More names than the first listing may read: the second one, after 512 tests, completes.
  std::vector<QByteArray> files;
  for (int i = 0; i < 1100; ++i)
    files.push_back(makeFile(QStringLiteral("crowd/r%1").arg(i, 4, 10, QLatin1Char('0'))));
  const QByteArray dir = crowd.toUtf8();
  ASSERT_EQ(::mkfifo(dir + "p", 0600), 0);
  ASSERT_EQ(::symlink(dir + "p", dir + "link-to-fifo"), 0);
  ASSERT_EQ(::symlink(files.front(), dir + "link-to-file"), 0);
  const QByteArray held = makeFile("crowd/held");
  THolder holder(held);
  // A writer waits in open() for a reader of the FIFO: it goes on only if the FIFO is opened.
  std::atomic<bool> writerOpened{false};
  std::thread writer([&] {
    const int fd = ::open((dir + "p").constData(), O_WRONLY);
    writerOpened = true;
    if (fd >= 0) ::close(fd);
  });

  TExclusiveAccessTick tick;
  TAccessStamp stamp;
  for (const QByteArray& f : files) EXPECT_TRUE(tick.test(f, stamp)) << f.constData();
  EXPECT_EQ(tick.folderListings(), 1);
  ASSERT_EQ(::unlink(files[1].constData()), 0);
  const struct {
    QByteArray name;
    bool passes;
  } cases[] = {{dir + "p", true},
               {dir + "link-to-fifo", true},
               {dir + "sub", true},
               {dir + "link-to-file", true},
               {held, false},
               {files[1], false},
               {dir + "never-there", false}};
  for (const auto& c : cases) EXPECT_EQ(tick.test(c.name, stamp), c.passes) << c.name.constData();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(writerOpened);

  const int reader = ::open((dir + "p").constData(), O_RDONLY | O_NONBLOCK);
  writer.join();
  ::close(reader);
}

// A batch tested at once (opens and closes through a ring) gives the answers the tests one by one
// give: listed files, a file held open elsewhere, a second name of one file and the same name twice
// (whose opens in one batch must not fail each other's lease), names that are gone or never were, a FIFO that
// is never opened, a folder. With and without the fallback of file systems that have no leases.
TEST(ExclusiveAccess, BatchGivesTheAnswersOfSingleTests) {
  const QString folder = testenv::testFolder() + QStringLiteral("batch/");
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("sub")));
  const QByteArray dir = folder.toUtf8();
  std::vector<QByteArray> names;
  for (int i = 0; i < 300; ++i)
    names.push_back(makeFile(QStringLiteral("batch/f%1").arg(i, 3, 10, QLatin1Char('0'))));
  ASSERT_EQ(::link(names[10].constData(), (dir + "second-name").constData()), 0);
  ASSERT_EQ(::mkfifo(dir + "fifo", 0600), 0);
  const QByteArray held = makeFile("batch/held");
  THolder holder(held);
  ASSERT_EQ(::unlink(names[20].constData()), 0);
  // The special cases sit among the others, so that they fall into the batches.
  names.insert(names.begin() + 100, dir + "second-name");
  names.insert(names.begin() + 101, names[10]);
  names.insert(names.begin() + 150, held);
  names.insert(names.begin() + 151, dir + "fifo");
  names.insert(names.begin() + 152, dir + "sub");
  names.insert(names.begin() + 153, dir + "never-there");
  names.insert(names.begin() + 200, names[5]);

  for (const bool fallback : {false, true}) {
    // Two rounds: the fallback passes a file only at its second test, when it has not changed.
    TExclusiveAccessTick one(true, int(names.size()));
    one.setForceFallback(fallback);
    TExclusiveAccessTick many(true, int(names.size()));
    many.setForceFallback(fallback);
    std::vector<TAccessStamp> stamps(names.size());
    std::vector<TExclusiveAccessTick::TItem> items;
    for (const QByteArray& n : names) items.push_back({n, TAccessStamp()});
    for (int round = 0; round < 2; ++round) {
      std::vector<bool> expected;
      for (std::size_t i = 0; i < names.size(); ++i) expected.push_back(one.test(names[i], stamps[i]));
      many.testMany(items.data(), items.size());
      for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(items[i].Passed, expected[i])
            << names[i].constData() << (fallback ? " (fallback)" : "") << " round " << round;
      EXPECT_FALSE(expected[150]) << "held open elsewhere";
      if (!fallback || round == 1) {
        EXPECT_TRUE(expected[0] && expected[299]);
      }
    }
    EXPECT_EQ(many.folderListings(), 1);
  }
  holder.release();
}
