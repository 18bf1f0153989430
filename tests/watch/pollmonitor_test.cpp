// The polling monitor against real folders: what a pass reports, what it keeps quiet about,
// the folder that goes away and comes back, subfolders, the timer and stopping.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "base/exception.h"
#include "polltestsupport.h"
#include "testenv.h"
#include "watch/filefilter.h"
#include "watch/locallisting.h"
#include "watch/pollmonitor.h"

namespace {

// Listings and events carry names as bytes in the local file-name encoding, so expected names are
// encoded the same way before they are compared.
QByteArray folderBytes(const QString& f) { return QFile::encodeName(f); }

void writeFile(const QString& path, const QByteArray& data = "x") {
  // Creates any missing parent folders first, so nested paths such as sub/deeper/a.txt can be
  // written in one call; a failed open ends only this helper, not the test.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// Sets the last-write time to sec.nsec.
void setMtime(const QString& path, time_t sec, long nsec) {
  // The first timespec is the access time, left untouched by UTIME_OMIT; the second sets the
  // modification time to the nanosecond, which the one-nanosecond test relies on.
  struct timespec times[2] = {{0, UTIME_OMIT}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

class PollMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // root ends in a slash because the expected progress texts are built as "Polling " + root.
    root = testenv::testFolder() + "watched/";
    QDir().mkpath(root);
    filter = TFileFilter::setupFilemask("*.txt");
  }
  std::unique_ptr<TPollMonitor> startMonitor(bool reportExisting, bool subFolders = false,
                                             const QString& folder = QString()) {
    // The 5 is the poll interval in seconds (the timer later shows 5000 ms). Waiting for the first
    // pass means its events are delivered before the caller checks them.
    auto m = std::make_unique<TPollMonitor>(
        std::make_unique<TLocalListing>(folderBytes(folder.isEmpty() ? root : folder)), "*.txt", filter.get(),
        reportExisting, 5, subFolders, events.sink);
    prepareAndStart(*m);
    EXPECT_TRUE(waitForPass(*m));
    return m;
  }

  QString root;
  std::unique_ptr<TFileFilter> filter;
  // The collector keeps what the monitor posts until clear() is called; each test clears it before
  // the pass it inspects.
  TEventCollector events;
};

TEST_F(PollMonitorTest, FirstPassRemembersSilentlyThenReportsEachKindOfChange) {
  writeFile(root + "keep.txt");
  writeFile(root + "touched.txt");
  writeFile(root + "gone.txt");
  writeFile(root + "Case.txt");
  writeFile(root + "other.log");
  setMtime(root + "touched.txt", 1700000000, 100);
  auto m = startMonitor(false);
  EXPECT_EQ(events.files(), QStringList());
  EXPECT_EQ(events.texts(), QStringList{"Polling " + root + " for *.txt"});
  // Four remembered files: the four .txt files, while other.log is left out by the *.txt filter.
  EXPECT_EQ(m->rememberedCount(), 4);

  events.clear();
  setMtime(root + "touched.txt", 1700000000, 101);  // one nanosecond later
  ASSERT_TRUE(QFile::remove(root + "gone.txt"));
  // A rename that only changes case is expected as an addition of case.txt plus a removal of
  // Case.txt, so names are compared with case.
  ASSERT_TRUE(QFile::rename(root + "Case.txt", root + "case.txt"));
  writeFile(root + "new.txt");
  writeFile(root + "new.log");
  ASSERT_TRUE(runPass(*m));

  QStringList listed = events.files();
  // The five are case.txt and new.txt (code 1), touched.txt (3), and Case.txt and gone.txt (2);
  // new.log is filtered out.
  ASSERT_EQ(listed.size(), 5) << listed.join(", ").toStdString();
  // Additions and modifications in listing order, then the removals.
  QStringList firstThree = listed.mid(0, 3);
  // Sorted because the order among additions and modifications follows the listing, which is not
  // fixed.
  firstThree.sort();
  EXPECT_EQ(firstThree,
            (QStringList{"1 " + root + "case.txt", "1 " + root + "new.txt", "3 " + root + "touched.txt"}));
  EXPECT_EQ(listed.mid(3), (QStringList{"2 " + root + "Case.txt", "2 " + root + "gone.txt"}));

  // A pass without changes reports nothing; contents changed with the same time neither.
  events.clear();
  struct stat st;
  ASSERT_EQ(stat(QFile::encodeName(root + "keep.txt").constData(), &st), 0);
  writeFile(root + "keep.txt", "changed");
  // The old time is put back after writing 7 bytes over 1. No report follows, so neither a content
  // change nor a size change counts while the modification time stays the same.
  setMtime(root + "keep.txt", st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  ASSERT_TRUE(runPass(*m));
  EXPECT_EQ(events.files(), QStringList());
}

TEST_F(PollMonitorTest, ReportExistingAnnouncesTheFirstPass) {
  writeFile(root + "a.txt");
  auto m = startMonitor(true);
  ASSERT_EQ(events.posted.size(), 4u);
  EXPECT_EQ(events.posted[0].text, "Checking for existing files...");
  EXPECT_EQ(events.posted[1].text, "Polling " + root + " for *.txt");
  EXPECT_EQ(events.posted[2].action, 1);
  EXPECT_EQ(events.posted[2].name, folderBytes(root + "a.txt"));
  EXPECT_EQ(events.posted[3].text, "Done.");
}

TEST_F(PollMonitorTest, FolderThatGoesAwayKeepsItsFilesUntilItReturns) {
  const QString share = root + "share/";
  writeFile(share + "same.txt");
  writeFile(share + "changes.txt");
  writeFile(share + "vanishes.txt");
  auto m = startMonitor(false, false, share);

  // While the folder is gone, each pass reports only the disappearance and no removals, so the
  // remembered files survive both passes.
  ASSERT_TRUE(QDir().rename(share, root + "elsewhere"));
  for (int pass = 0; pass < 2; ++pass) {
    events.clear();
    ASSERT_TRUE(runPass(*m));
    EXPECT_EQ(events.files(), QStringList());
    EXPECT_EQ(events.texts(), (QStringList{"Polling " + share + " for *.txt",
                                           share + " has disappeared - waiting for next poll"}));
  }

  ASSERT_TRUE(QDir().rename(root + "elsewhere", share));
  setMtime(share + "changes.txt", 1600000000, 0);
  ASSERT_TRUE(QFile::remove(share + "vanishes.txt"));
  writeFile(share + "arrived.txt");
  events.clear();
  // After the return, the folder is compared with what was remembered before it left: one
  // addition, one removal and one modification.
  ASSERT_TRUE(runPass(*m));
  QStringList listed = events.files();
  listed.sort();
  EXPECT_EQ(listed, (QStringList{"1 " + share + "arrived.txt", "2 " + share + "vanishes.txt",
                                 "3 " + share + "changes.txt"}));
}

// The link to a folder is not entered, but the link to a file matching *.txt is reported like a
// file.
TEST_F(PollMonitorTest, SubFoldersAreListedWithoutFollowingLinks) {
  writeFile(testenv::testFolder() + "outside/linked.txt");
  ASSERT_EQ(symlink(QFile::encodeName(testenv::testFolder() + "outside").constData(),
                    QFile::encodeName(root + "link").constData()),
            0);
  ASSERT_EQ(symlink(QFile::encodeName(testenv::testFolder() + "outside/linked.txt").constData(),
                    QFile::encodeName(root + "filelink.txt").constData()),
            0);
  writeFile(root + "sub/deeper/a.txt");
  writeFile(root + "top.txt");

  for (bool subFolders : {true, false}) {
    events.clear();
    auto m = startMonitor(true, subFolders);
    QStringList listed = events.files();
    listed.sort();
    QStringList expected{"1 " + root + "filelink.txt", "1 " + root + "top.txt"};
    // Inserting at index 1 keeps the list sorted: filelink < sub < top.
    if (subFolders) expected.insert(1, "1 " + root + "sub/deeper/a.txt");
    EXPECT_EQ(listed, expected) << "subfolders " << subFolders;
    if (subFolders) {
      EXPECT_TRUE(events.texts().contains("Polling " + root + "sub/deeper/ for *.txt"));
      EXPECT_FALSE(events.texts().contains("Polling " + root + "link/ for *.txt"));
    }
  }
}

TEST_F(PollMonitorTest, TimerRunsFromTheEndOfEachPassAndStopsWithStop) {
  auto m = startMonitor(false);
  // A second start on a running monitor throws.
  EXPECT_THROW(m->start(), TException);
  EXPECT_TRUE(m->pollTimer()->isActive());
  EXPECT_EQ(m->pollTimer()->interval(), 5000);
  m->TimerCalled();
  // TimerCalled stops the timer, and the pass restarts it when it ends, so the wait is counted
  // from the end of each pass.
  EXPECT_FALSE(m->pollTimer()->isActive());  // off while the pass runs
  ASSERT_TRUE(waitForPass(*m));
  EXPECT_TRUE(m->pollTimer()->isActive());
  m->stop();
  // stop deletes the timer and forgets every remembered file.
  EXPECT_EQ(m->pollTimer(), nullptr);
  EXPECT_EQ(m->rememberedCount(), 0);

  // The longest interval the setting allows still gives a timer that waits (as long as it can).
  TPollMonitor longest(std::make_unique<TLocalListing>(folderBytes(root)), "*.txt", filter.get(), false,
                       2147483647, false, events.sink);
  prepareAndStart(longest);
  EXPECT_EQ(longest.pollTimer()->interval(), 2147483647);
}

TEST_F(PollMonitorTest, StopDuringAPassEndsItAndNothingFollows) {
  // 2000 files in 20 folders give a pass long enough that stop is likely to land while it is still
  // listing.
  for (int d = 0; d < 20; ++d)
    for (int f = 0; f < 100; ++f) writeFile(root + QString("d%1/f%2.txt").arg(d).arg(f));
  auto m = std::make_unique<TPollMonitor>(std::make_unique<TLocalListing>(folderBytes(root)), "*.txt",
                                          filter.get(), true, 5, true, events.sink);
  prepareAndStart(*m);
  m->stop();  // joins the worker: whatever it posted is queued by now
  QCoreApplication::processEvents();
  const size_t afterStop = events.posted.size();
  QCoreApplication::processEvents();
  // The second processEvents must deliver nothing new, so no event is left behind after the stop.
  EXPECT_EQ(events.posted.size(), afterStop);
  EXPECT_EQ(m->pollTimer(), nullptr);
  // A pass cut short must not take unlisted files for removed ones, so no code 2 may appear.
  for (const TPosted& p : events.posted) EXPECT_NE(p.action, 2) << p.name.constData();
}

// Counts how the reports of a pass reach the sink, on the pass's own thread.
class TCountingSink final : public TMonitorSink {
 public:
  // Records arrive straight on the pass's thread, with no main-thread hop, so the counts show how
  // the pass batches its hand-overs.
  void monitorEvents(std::vector<TFileRecord>&& records, std::shared_ptr<TModificationGate>) override {
    for (TFileRecord& r : records) files << QString::number(r.Action) + u' ' + QString::fromUtf8(r.FileName);
  }
  void monitorProgress(const QString& text) override {
    ++calls;
    lines << text;
  }
  void monitorProgressLines(std::vector<QString>&& texts) override {
    ++calls;
    for (const QString& t : texts) lines << t;
  }
  void monitorLost(const QString&) override {}
  void monitorBarrier(quint64) override {}
  void monitorRecovered(const QByteArray&, std::vector<TFileRecord>&&, std::shared_ptr<TModificationGate>,
                        bool) override {}
  QStringList files, lines;
  int calls = 0;
};

TEST_F(PollMonitorTest, FilesAreKeptByFolderAndProgressLinesGoOverInBatches) {
  // 300 small folders and one of 500 files: every folder's table grows several times.
  for (int d = 0; d < 300; ++d) writeFile(root + QString("d%1/only.txt").arg(d, 3, 10, QChar('0')));
  for (int f = 0; f < 500; ++f) writeFile(root + QString("big/f%1.txt").arg(f, 3, 10, QChar('0')));
  auto sink = std::make_shared<TCountingSink>();
  TPollMonitor m(std::make_unique<TLocalListing>(folderBytes(root)), "*.txt", filter.get(), false, 5, true,
                 sink);
  // scanFolderPrelim runs a whole pass on the calling thread and returns when it ends.
  m.scanFolderPrelim();
  EXPECT_EQ(m.rememberedCount(), 800);
  EXPECT_EQ(sink->files, QStringList());
  // One line per folder, in the order of the walk, handed over a batch at a time.
  ASSERT_EQ(sink->lines.size(), 302);
  EXPECT_EQ(sink->lines.first(), "Polling " + root + " for *.txt");
  // Fewer than 30 hand-overs for 302 lines means the lines go over many at a time.
  EXPECT_LT(sink->calls, 30) << sink->calls << " hand-overs for " << sink->lines.size() << " lines";

  sink->files.clear();
  ASSERT_TRUE(QDir(root + "d005").removeRecursively());  // a folder gone with its file
  QStringList expected{"2 " + root + "d005/only.txt"};
  // Removes f000, f005 … f495, 100 files; f001 stays, so it can be reported as modified.
  for (int f = 0; f < 500; f += 5) {
    const QString name = root + QString("big/f%1.txt").arg(f, 3, 10, QChar('0'));
    ASSERT_TRUE(QFile::remove(name));
    expected << "2 " + name;
  }
  setMtime(root + "big/f001.txt", 1600000000, 0);
  expected << "3 " + root + "big/f001.txt";
  writeFile(root + "big/late.txt");
  writeFile(root + "new/first.txt");
  expected << "1 " + root + "big/late.txt"
           << "1 " + root + "new/first.txt";
  m.scanFolderPrelim();
  QStringList got = sink->files;
  got.sort();
  expected.sort();
  EXPECT_EQ(got, expected);
  // 701 remembered: 800, less d005's file and 100 removed files, plus late.txt and first.txt.
  EXPECT_EQ(m.rememberedCount(), 800 - 1 - 100 + 2);

  // The folder comes back: its file is new again; nothing else changed.
  sink->files.clear();
  writeFile(root + "d005/only.txt");
  m.scanFolderPrelim();
  // The folder's earlier removal dropped its file from memory, so the file now counts as new.
  EXPECT_EQ(sink->files, QStringList{"1 " + root + "d005/only.txt"});
  sink->files.clear();
  // A pass with nothing changed reports no files.
  m.scanFolderPrelim();
  EXPECT_EQ(sink->files, QStringList());
}

}  // namespace
