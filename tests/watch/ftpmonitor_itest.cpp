// The FTP monitor against a real FTP server on the loopback: logging in, the port and the
// credentials of the URL, the three kinds of change with machine listings and with the LIST
// fallback, subfolders, a server that goes away and comes back, TLS, and the password kept out
// of every log; and against a scripted server: listings past their bounds, names no file can
// have.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include "base/exception.h"
#include "ftptestserver.h"
#include "logging/logger.h"
#include "polltestsupport.h"
#include "silenthost.h"
#include "testenv.h"
#include "watch/filefilter.h"
#include "watch/ftpsource.h"

namespace {

const QString kUser = QStringLiteral("tolvane");
const QString kPassword = QStringLiteral("s3cr@t:pw/x");  // needs percent-encoding in a URL
const QString kEncodedPassword = QStringLiteral("s3cr%40t%3Apw%2Fx");

void writeFile(const QString& path, const QByteArray& data = "x") {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

void shiftMtime(const QString& path, int seconds) {
  struct stat st;
  const QByteArray p = QFile::encodeName(path);
  ASSERT_EQ(stat(p.constData(), &st), 0);
  struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.constData(), times, 0), 0);
}

class FtpMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = testenv::testFolder() + "ftphome/";
    QDir().mkpath(home + "in");
    filter = TFileFilter::setupFilemask("*.txt");
    qunsetenv("TOLVANE_FTP_CA_FILE");
  }
  void TearDown() override { qunsetenv("TOLVANE_FTP_CA_FILE"); }

  void startServer(TFtpTestServer::Options options = {}) {
    ASSERT_TRUE(server.start(home, kUser, kPassword, options)) << server.error().toStdString();
  }
  QString url(const QString& path = "/in/", const QString& scheme = "ftp") const {
    return scheme + "://" + kUser + ":" + kEncodedPassword + "@127.0.0.1:" + QString::number(server.port()) +
           path;
  }
  // An FTP monitor as a session makes it; prepare() logs in.
  std::unique_ptr<TPollMonitor> makeMonitor(const QString& u, bool reportExisting = false,
                                            bool subFolders = false) {
    return std::make_unique<TPollMonitor>(std::make_unique<TFtpListing>(u), "*.txt", filter.get(),
                                          reportExisting, 60, subFolders, events.sink);
  }
  std::unique_ptr<TPollMonitor> startMonitor(const QString& u, bool reportExisting = false,
                                             bool subFolders = false) {
    auto m = makeMonitor(u, reportExisting, subFolders);
    prepareAndStart(*m);
    EXPECT_TRUE(waitForPass(*m));
    return m;
  }
  static const TFtpListing& listing(TPollMonitor& m) { return static_cast<const TFtpListing&>(m.source()); }
  // Makes the monitor and logs in, as a session's start does; raises what the start would.
  void connectOnly(const QString& u) {
    auto m = makeMonitor(u);
    std::atomic<bool> cancelled{false};
    m->prepare(cancelled);
  }

  QString home;
  std::unique_ptr<TFileFilter> filter;
  TEventCollector events;
  TFtpTestServer server;
};

// Machine listings give seconds; the LIST fallback only minutes, so its change is larger.
class FtpListingStyleTest : public FtpMonitorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FtpListingStyleTest, ReportsAddedModifiedAndRemovedFilesAsServerPaths) {
  const bool fallback = GetParam();
  writeFile(home + "in/keep.txt");
  writeFile(home + "in/changes.txt");
  writeFile(home + "in/goes.txt");
  writeFile(home + "in/skip.log");
  TFtpTestServer::Options options;
  options.noMachineListing = fallback;
  startServer(options);

  auto m = startMonitor(url());
  EXPECT_EQ(m->source().folder(), "in/");
  EXPECT_EQ(listing(*m).usesMachineListing(), !fallback);
  EXPECT_EQ(events.files(), QStringList());
  EXPECT_EQ(events.texts(), QStringList{"Polling in/ for *.txt"});
  EXPECT_EQ(m->rememberedCount(), 3);

  events.clear();
  shiftMtime(home + "in/changes.txt", fallback ? -7200 : -1);
  ASSERT_TRUE(QFile::remove(home + "in/goes.txt"));
  writeFile(home + "in/new.txt");
  writeFile(home + "in/new.log");
  ASSERT_TRUE(runPass(*m));
  QStringList listed = events.files();
  listed.sort();
  EXPECT_EQ(listed, (QStringList{"1 in/new.txt", "2 in/goes.txt", "3 in/changes.txt"}));
  EXPECT_TRUE(m->pollTimer()->isActive());

  events.clear();
  ASSERT_TRUE(runPass(*m));
  EXPECT_EQ(events.files(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Listings, FtpListingStyleTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "List" : "Mlsd"; });

TEST_F(FtpMonitorTest, ReportExistingAndSubFoldersInTheLoginFolder) {
  writeFile(home + "top.txt");
  writeFile(home + "in/data/deep.txt");
  startServer();
  auto m = startMonitor(url("/"), true, true);
  EXPECT_EQ(m->source().folder(), "");
  QStringList listed = events.files();
  listed.sort();
  EXPECT_EQ(listed, (QStringList{"1 in/data/deep.txt", "1 top.txt"}));
  EXPECT_EQ(events.texts().first(), "Checking for existing files...");
  EXPECT_EQ(events.texts().last(), "Done.");
  EXPECT_TRUE(events.texts().contains("Polling in/data/ for *.txt"));

  // A subfolder URL names files by the server folder.
  events.clear();
  auto sub = startMonitor(url("/in/data"), true, false);
  EXPECT_EQ(events.files(), QStringList{"1 in/data/deep.txt"});
}

TEST_F(FtpMonitorTest, ServerThatGoesAwayAndComesBackReportsOnlyRealChanges) {
  writeFile(home + "in/same.txt");
  writeFile(home + "in/changes.txt");
  writeFile(home + "in/vanishes.txt");
  startServer();
  const int port = server.port();
  auto m = startMonitor(url());

  server.stop();
  for (int pass = 0; pass < 2; ++pass) {
    events.clear();
    ASSERT_TRUE(runPass(*m));
    EXPECT_EQ(events.files(), QStringList());
    EXPECT_EQ(events.texts(),
              (QStringList{"Polling in/ for *.txt", "in/ has disappeared - waiting for next poll"}));
  }

  shiftMtime(home + "in/changes.txt", -5);
  ASSERT_TRUE(QFile::remove(home + "in/vanishes.txt"));
  writeFile(home + "in/arrived.txt");
  TFtpTestServer::Options options;
  options.port = port;
  startServer(options);
  events.clear();
  ASSERT_TRUE(runPass(*m));
  QStringList listed = events.files();
  listed.sort();
  EXPECT_EQ(listed, (QStringList{"1 in/arrived.txt", "2 in/vanishes.txt", "3 in/changes.txt"}));
}

TEST_F(FtpMonitorTest, MissingFolderWaitsAndIsPickedUpWhenCreated) {
  startServer();
  auto m = startMonitor(url("/later/"));
  EXPECT_TRUE(events.texts().contains("later/ has disappeared - waiting for next poll"));
  writeFile(home + "later/a.txt");
  events.clear();
  ASSERT_TRUE(runPass(*m));
  EXPECT_EQ(events.files(), QStringList{"1 later/a.txt"});
}

TEST_F(FtpMonitorTest, StartFailsWithTheReason) {
  startServer();
  const struct {
    QString url;
    QString message;
  } cases[] = {
      {"ftp://", "could not crack url into components"},
      {"http://127.0.0.1/", "could not crack url into components"},
      {QString("ftp://%1:wrong@127.0.0.1:%2/").arg(kUser).arg(server.port()),
       "Could not create ftp connection - error 67"},
      // Plain FTP server: "ftps://" insists on TLS.
      {url("/in/", "ftps"), "Could not create ftp connection - error 64"},
  };
  for (const auto& c : cases) {
    try {
      connectOnly(c.url);
      ADD_FAILURE() << "started: " << c.url.toStdString();
    } catch (const TException& e) {
      EXPECT_TRUE(e.message().startsWith(c.message)) << e.message().toStdString();
    }
  }
  server.stop();
  try {
    connectOnly(url());
    ADD_FAILURE() << "started without a server";
  } catch (const TException& e) {
    EXPECT_TRUE(e.message().startsWith("Could not create ftp connection - error 7 ("))
        << e.message().toStdString();
  }
}

// A server that stops answering: the stall time-out ends the pass as a failed one (no
// removals), the next pass after it recovers finds nothing new, and Stop does not wait for the
// stall time-out.
TEST_F(FtpMonitorTest, StalledServerFailsThePassWithoutRemovalsAndStopIsPrompt) {
  writeFile(home + "in/a.txt");
  startServer();
  qputenv("TOLVANE_FTP_STALL_TIMEOUT", "2");
  auto m = startMonitor(url());
  qunsetenv("TOLVANE_FTP_STALL_TIMEOUT");

  ASSERT_EQ(::kill(pid_t(server.pid()), SIGSTOP), 0);
  events.clear();
  ASSERT_TRUE(runPass(*m, 30000));
  EXPECT_EQ(events.files(), QStringList());
  EXPECT_TRUE(events.texts().contains("in/ has disappeared - waiting for next poll"));
  ASSERT_EQ(::kill(pid_t(server.pid()), SIGCONT), 0);
  events.clear();
  ASSERT_TRUE(runPass(*m));
  EXPECT_EQ(events.files(), QStringList());
  EXPECT_EQ(events.texts(), QStringList{"Polling in/ for *.txt"});

  // A monitor with the default stall time-out, stopped while its server hangs.
  auto slow = startMonitor(url());
  ASSERT_EQ(::kill(pid_t(server.pid()), SIGSTOP), 0);
  slow->TimerCalled();
  testenv::waitFor([] { return false; }, 300);
  QElapsedTimer clock;
  clock.start();
  slow->stop();
  EXPECT_LT(clock.elapsed(), 10000);
  ::kill(pid_t(server.pid()), SIGCONT);
}

// A host that accepts connections but never greets: the start gives up after the connect
// time-out instead of hanging.
TEST_F(FtpMonitorTest, SilentHostFailsTheStart) {
  const testenv::TSilentHost host;
  ASSERT_TRUE(host.listening());
  qputenv("TOLVANE_FTP_CONNECT_TIMEOUT", "1");
  qputenv("TOLVANE_FTP_STALL_TIMEOUT", "1");
  try {
    connectOnly(QString("ftp://127.0.0.1:%1/").arg(host.port()));
    ADD_FAILURE() << "a silent host was accepted";
  } catch (const TException& e) {
    EXPECT_TRUE(e.message().startsWith("Could not create ftp connection - error 28"))
        << e.message().toStdString();
  }
  qunsetenv("TOLVANE_FTP_CONNECT_TIMEOUT");
  qunsetenv("TOLVANE_FTP_STALL_TIMEOUT");
}

TEST_F(FtpMonitorTest, FtpsVerifiesTheServerCertificate) {
  writeFile(home + "in/a.txt");
  TFtpTestServer::Options options;
  options.tls = true;
  startServer(options);

  // Not in the system's store: refused.
  try {
    connectOnly(url("/in/", "ftps"));
    ADD_FAILURE() << "an unknown certificate was accepted";
  } catch (const TException& e) {
    EXPECT_TRUE(e.message().startsWith("Could not create ftp connection - error 60"))
        << e.message().toStdString();
  }

  qputenv("TOLVANE_FTP_CA_FILE", QFile::encodeName(server.certFile()));
  auto m = startMonitor(url("/in/", "ftps"), true);
  EXPECT_EQ(events.files(), QStringList{"1 in/a.txt"});
  writeFile(home + "in/b.txt");
  events.clear();
  ASSERT_TRUE(runPass(*m));
  EXPECT_EQ(events.files(), QStringList{"1 in/b.txt"});
}

TEST_F(FtpMonitorTest, PasswordNeverReachesALog) {
  SetGlobalLogLevel(llAll);
  startServer();
  {
    auto m = startMonitor(url(), true, true);
    ASSERT_TRUE(runPass(*m));
    server.stop();
    ASSERT_TRUE(runPass(*m));
  }
  try {
    connectOnly(url());
  } catch (const TException& e) {
    EXPECT_FALSE(e.message().contains(kPassword));
    EXPECT_FALSE(e.message().contains(kEncodedPassword));
  }
  for (const TPosted& p : events.posted) {
    EXPECT_FALSE(p.text.contains(kEncodedPassword));
    EXPECT_FALSE(p.text.contains(kPassword));
  }
  int logFiles = 0, connectLines = 0;
  QDirIterator it(TLogger::GetLogDir(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    ++logFiles;
    EXPECT_FALSE(text.contains(kPassword.toUtf8())) << it.filePath().toStdString();
    EXPECT_FALSE(text.contains(kEncodedPassword.toUtf8())) << it.filePath().toStdString();
    if (text.contains("Connecting to")) {
      ++connectLines;
      EXPECT_TRUE(text.contains("tolvane:***@127.0.0.1"));
    }
  }
  EXPECT_GT(logFiles, 0);
  EXPECT_GT(connectLines, 0);  // the URL is logged, masked
}

// An endless reply ends at a listing's bounds (256 MiB, 2,000,000 entries) instead of taking the
// memory: the pass fails with a warning that says why, and reports nothing.
TEST_F(FtpMonitorTest, ListingPastItsBoundsFailsThePassWithAWarning) {
  const struct {
    const char* kind;
    const char* warning;
  } cases[] = {
      {"long", "is larger than 256 MiB: refused, this poll has failed"},
      {"many", "has more than 2000000 entries: refused, this poll has failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TScriptedFtpServer scripted;
    scripted.setEndless("/in/", c.kind);
    ASSERT_TRUE(scripted.start()) << scripted.error().toStdString();
    const QString base = QStringLiteral("ftp://127.0.0.1:%1/").arg(scripted.port());
    events.clear();
    auto m = makeMonitor(base + "in/");
    prepareAndStart(*m);
    ASSERT_TRUE(waitForPass(*m, 240000));
    EXPECT_EQ(events.files(), QStringList());
    EXPECT_EQ(events.texts(),
              (QStringList{"Polling in/ for *.txt", "Warning: the listing of " + base + "in/ " + c.warning}));
  }
}

// Names a server may list that no file of the folder can have are skipped with a warning, once
// each; a name that would begin with "-" is handed on behind "./", so no command takes it for an
// option.
TEST_F(FtpMonitorTest, ListedNamesThatCannotBeFileNamesAreSkippedAndNoneLooksLikeAnOption) {
  const QByteArray file = "type=file;modify=20260101000000; ", dir = "type=dir;modify=20260101000000; ";
  TScriptedFtpServer scripted;
  scripted.setListing("/", "type=cdir; .\r\ntype=pdir; ..\r\n" + dir + ".\r\n" + dir + "..\r\n" + file +
                               QByteArray("payload.sh\0.txt", 15) + "\r\n" + file + "..\r\n" + file +
                               ".\r\n" + file + "in/../x.txt\r\n" + dir + "a/b\r\n" + file + "-rf.txt\r\n" +
                               dir + "-d\r\n" + file + "good.txt\r\n");
  scripted.setListing("/-d/", file + "f.txt\r\n");
  ASSERT_TRUE(scripted.start()) << scripted.error().toStdString();
  const QString base = QStringLiteral("ftp://127.0.0.1:%1/").arg(scripted.port());
  auto m = startMonitor(base, true, true);
  QStringList listed = events.files();
  listed.sort();
  EXPECT_EQ(listed, (QStringList{"1 ./-d/f.txt", "1 ./-rf.txt", "1 good.txt"}));
  const QString skipped = "Warning: the name \"%1\" in the listing of " + base + " is skipped: %2";
  const QStringList warnings{
      skipped.arg("payload.sh\\x00.txt", "it holds a zero byte"),
      skipped.arg("..", "it stands for a folder"),
      skipped.arg(".", "it stands for a folder"),
      skipped.arg("in/../x.txt", "it holds a \"/\""),
      skipped.arg("a/b", "it holds a \"/\""),
  };
  QStringList said;
  for (const QString& t : events.texts())
    if (t.startsWith("Warning:")) said << t;
  EXPECT_EQ(said, warnings);

  events.clear();
  ASSERT_TRUE(runPass(*m));
  EXPECT_EQ(events.files(), QStringList());
  EXPECT_EQ(events.texts(), (QStringList{"Polling  for *.txt", "Polling -d/ for *.txt"}));
}

// A server's tree that loops (a link to a folder above it, which pyftpdlib follows) is listed
// once a poll: every file is reported under one name, once, and the link is named in a warning,
// once.
TEST_F(FtpMonitorTest, TreeThatLoopsIsListedOnceAPoll) {
  const struct {
    const char* what;
    QString link;
    const char* target;
    QStringList files;
  } cases[] = {
      {"link to the watched folder", "in/loop", ".", {"in/a.txt"}},
      {"link to the parent of a subfolder", "in/sub/up", "..", {"in/a.txt", "in/sub/b.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(home).removeRecursively();
    QStringList expected;
    for (const QString& f : c.files) {
      writeFile(home + f);
      expected << "1 " + f;
    }
    ASSERT_EQ(::symlink(c.target, (home + c.link).toUtf8().constData()), 0);
    startServer();
    events.clear();
    auto m = startMonitor(url("/in/"), true, true);
    QStringList listed = events.files();
    listed.sort();
    EXPECT_EQ(listed, expected);
    const QString warning = QStringLiteral(
                                "Warning: the folder ftp://127.0.0.1:%1/%2/ is not listed: it is a folder "
                                "this poll listed before under another name (a link)")
                                .arg(server.port())
                                .arg(c.link);
    EXPECT_EQ(events.texts().filter("Warning:"), QStringList{warning});

    // A new file comes once, under its one name; the warning is not repeated.
    events.clear();
    writeFile(home + "in/new.txt");
    ASSERT_TRUE(runPass(*m));
    EXPECT_EQ(events.files(), QStringList{"1 in/new.txt"});
    EXPECT_EQ(events.texts().filter("Warning:"), QStringList());
    m.reset();
    server.stop();
  }
}

// A tree without end (folders made up as they are asked for) is listed down to 64 folders deep
// and up to the number of folders one poll may list: the first pass ends, the files found are
// reported, and a warning names the first folder left out.
TEST_F(FtpMonitorTest, TreeWithoutEndStopsAtItsBoundsWithAWarning) {
  const struct {
    const char* what;
    int width;
    int maxFolders;  // 0: the program's own bound
    int files;
    QString leftOut;
    QString why;
  } cases[] = {
      {"deep", 1, 0, 65, "in/" + QString("d0/").repeated(65), "it lies more than 64 folders deep"},
      {"wide", 3, 10, 10, "in/" + QString("d0/").repeated(10),
       "one poll lists at most 10 folders; neither it nor those after it are listed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScriptedFtpServer scripted;
    scripted.setEndlessTree("/in/", c.width);
    ASSERT_TRUE(scripted.start()) << scripted.error().toStdString();
    const QString base = QStringLiteral("ftp://127.0.0.1:%1/").arg(scripted.port());
    events.clear();
    auto source = std::make_unique<TFtpListing>(base + "in/");
    if (c.maxFolders) source->setWalkBounds(TFtpListing::kMaxDepth, c.maxFolders);
    auto m =
        std::make_unique<TPollMonitor>(std::move(source), "*.txt", filter.get(), true, 60, true, events.sink);
    prepareAndStart(*m);
    ASSERT_TRUE(waitForPass(*m, 120000));
    EXPECT_EQ(events.files().size(), c.files);
    EXPECT_EQ(events.texts().filter("Warning:"),
              QStringList{"Warning: the folder " + base + c.leftOut + " is not listed: " + c.why});
  }
}

// A first pass that fails is no picture of what exists: the first pass that succeeds is, and says
// nothing; only what comes after it is reported.
TEST_F(FtpMonitorTest, FailedFirstPassIsNoBaseline) {
  const QByteArray file = "type=file;modify=20260101000000; ";
  const struct {
    const char* what;
    bool scripted;  // else pyftpdlib, away during the first pass
  } cases[] = {{"451 to the first listing", true}, {"server away during the first pass", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    events.clear();
    TScriptedFtpServer scripted;
    std::unique_ptr<TPollMonitor> m;
    if (c.scripted) {
      scripted.setListing("/in/", file + "a.txt\r\n" + file + "b.txt\r\n");
      scripted.failFirstListing("/in/");
      ASSERT_TRUE(scripted.start()) << scripted.error().toStdString();
      m = startMonitor(QStringLiteral("ftp://127.0.0.1:%1/in/").arg(scripted.port()));
    } else {
      QDir(home).removeRecursively();
      writeFile(home + "in/a.txt");
      writeFile(home + "in/b.txt");
      startServer();
      const int port = server.port();
      m = makeMonitor(url());
      std::atomic<bool> cancelled{false};
      m->prepare(cancelled);  // logged in
      server.stop();
      m->start();
      ASSERT_TRUE(waitForPass(*m));
      TFtpTestServer::Options options;
      options.port = port;
      startServer(options);
    }
    EXPECT_EQ(events.texts().last(), "in/ has disappeared - waiting for next poll");
    ASSERT_TRUE(runPass(*m));
    EXPECT_EQ(events.files(), QStringList());
    if (c.scripted)
      scripted.setListing("/in/", file + "a.txt\r\n" + file + "b.txt\r\n" + file + "c.txt\r\n");
    else
      writeFile(home + "in/c.txt");
    ASSERT_TRUE(runPass(*m));
    EXPECT_EQ(events.files(), QStringList{"1 in/c.txt"});
    m.reset();
    server.stop();
  }
}

}  // namespace
