// The engine object in-process, with real folders, inotify and processes; the timer ticks are
// called directly instead of waiting for them.
#include "engine/watchengine.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <limits>

#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/appfolders.h"
#include "base/exception.h"
#include "base/handover.h"
#include "engine/launcher.h"
#include "engine/messagefunctions.h"
#include "engine/run.h"
#include "logging/livelog.h"
#include "logging/logger.h"
#include "settings/settings.h"
#include "silenthost.h"
#include "testenv.h"
#include "watch/monitor.h"

namespace {

using testenv::readFile;
using testenv::writeFile;

class WatchEngine : public testing::Test {
 protected:
  void SetUp() override {
    base = testenv::testFolder();
    watched = base + "watched";
    QDir().mkpath(watched);
    // The command appends each argument on a line of its own to calls.txt.
    script = base + "record.sh";
    writeFile(script,
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + (base + "calls.txt").toUtf8() +
                  "\"; done\n",
              true);
    resetSettings();
    newEngine();
  }
  void TearDown() override {
    engine.reset();
    TRun::waitForAll(5000);
  }

  // The owner's settings: what a window would hand over at Start.
  void resetSettings() {
    settings = std::make_unique<TSettings>();
    TSettings& s = *settings;
    s.setFolder(watched);
    s.setCommand(script);
    s.setCommandLine("%FILE%");
    s.setHowToRun(0);
    s.setNewWaitSeconds(0);
    s.setExclusive(false);
    s.setDisableWatchWhileRunning(false);
    s.setCommandTimeOut(0);
    s.setSubFolders(true);
  }
  void newEngine() {
    engine.reset();
    engine = std::make_unique<TWatchEngine>(TChildOutput::coNull);
    messages.clear();
    failures.clear();
    QObject::connect(engine.get(), &TWatchEngine::message,
                     [this](TMessageKind, const QString& t) { messages << t; });
    QObject::connect(engine.get(), &TWatchEngine::startFailed, [this](const QString& t) { failures << t; });
  }
  // Starts with the settings and waits for the start to end; true when the session watches.
  bool startWatching() {
    const int failed = int(failures.size());
    if (!engine->start(*settings)) return false;
    testenv::waitFor([&] { return engine->state() != ssStarting; }, 20000);
    return engine->state() == ssWatching && failures.size() == failed;
  }
  // Starts and waits for the start to fail; its reason, or "" when it did not fail.
  QString startFailure() {
    const int failed = int(failures.size());
    engine->start(*settings);
    testenv::waitFor([&] { return engine->state() != ssStarting; }, 20000);
    return failures.size() > failed ? failures.last() : QString();
  }
  bool active(TEngineTimer timer) const { return engine->timerInfo(timer).Active; }

  // Live-log messages without their time stamps.
  QStringList lines() {
    QStringList out;
    for (const QString& l : engine->liveLog().lines()) out << l.mid(18);
    return out;
  }
  bool hasLine(const QString& text) { return lines().contains(text); }
  bool waitLine(const QString& text, int ms = 5000) {
    return testenv::waitFor([&] { return hasLine(text); }, ms);
  }
  QStringList calls() {
    const QString text = QString::fromUtf8(readFile(base + "calls.txt"));
    return text.isEmpty() ? QStringList() : text.trimmed().split('\n');
  }

  QStringList messages;
  QStringList failures;
  QString base, watched, script;
  std::unique_ptr<TSettings> settings;
  std::unique_ptr<TWatchEngine> engine;
};

TEST_F(WatchEngine, InvalidSettingsShowTheirMessageAndLeaveTheSessionIdle) {
  const struct {
    std::function<void(TSettings&)> change;
    QString message;
    int page;
  } cases[] = {
      {[](TSettings& s) { s.setCommand("  "); }, "Action tab\\Command is blank", 1},
      {[&](TSettings& s) { s.setCommand(base + "missing.sh"); },
       "Action tab\\Command [" + base +
           "missing.sh] does not exist - what will Tolvane do when an event occurs?",
       1},
      {[&](TSettings& s) {
         s.setNoFileMinutes(2);
         s.setNoFileCommand(base + "none.sh");
       },
       "Options tab\\If No Files Arrives command [" + base +
           "none.sh] does not exist - what will Tolvane do when no files arrive?",
       2},
      {[](TSettings& s) {
         s.setWatchNew(false);
         s.setWatchModify(false);
         s.setWatchDelete(false);
         s.setWatchAccess(false);
       },
       "No Actions To Watch (watch deletes, watch new files etc) have been checked", 0},
      // Nothing to watch is no watch at all.
      {[](TSettings& s) { s.setFolder(""); },
       "Folders to Watch tab\\Folder is blank - what will Tolvane watch?", 0},
      {[](TSettings& s) { s.setFolder("\r\n\r\n"); },
       "Folders to Watch tab\\Folder is blank - what will Tolvane watch?", 0},
  };
  for (const auto& c : cases) {
    newEngine();
    resetSettings();
    c.change(*settings);
    QList<TSessionState> states;
    QObject::connect(engine.get(), &TWatchEngine::stateChanged, [&](TSessionState st) { states << st; });
    const TCheckResult check = engine->start(*settings);
    EXPECT_FALSE(check) << c.message.toStdString();
    // The result says it all: the engine presents nothing of it.
    EXPECT_EQ(check.Text, c.message);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(engine->state(), ssIdle);
    EXPECT_EQ(states, (QList<TSessionState>{ssStarting, ssIdle}));
    EXPECT_FALSE(active(etSettling));
    EXPECT_EQ(check.Page, c.page) << c.message.toStdString();
    EXPECT_FALSE(lines().join('\n').contains("Starting watch"));
  }
}

TEST_F(WatchEngine, StartFailuresReachTheOwnerAndTheLiveLog) {
  const struct {
    std::function<void(TSettings&)> change;
    QString message;  // empty: only that it failed
  } cases[] = {
      {[](TSettings& s) { s.setFileTypes("*.[txt"); }, ""},
      {[&](TSettings& s) { s.setFolder(watched + "\n" + base + "nowhere"); },
       "Folder " + base + "nowhere does not exist"},
      {[&](TSettings& s) { s.setLogFilename(base + "calls.txt/x/session.log"); }, ""},
      {[&](TSettings& s) { s.setFolder("http://user:secret@example.invalid/in"); },
       "Folder line \"http://user:***@example.invalid/in\" is neither a folder nor an ftp:// or ftps:// "
       "location"},
      {[&](TSettings& s) { s.setFolder(base + "calls.txt/sub"); },
       "Folder " + base + "calls.txt/sub does not exist"},
  };
  for (const auto& c : cases) {
    newEngine();
    resetSettings();
    writeFile(base + "calls.txt", "");
    c.change(*settings);
    const QString failure = startFailure();
    ASSERT_FALSE(failure.isEmpty());
    if (!c.message.isEmpty()) {
      EXPECT_EQ(failure, c.message);
    }
    EXPECT_EQ(messages, QStringList{failure});
    // The reason stands in the live log as well, after "Starting watch".
    EXPECT_EQ(lines().last(), failure);
    EXPECT_EQ(engine->state(), ssIdle);
    EXPECT_FALSE(active(etSettling));
    EXPECT_EQ(engine->monitorCount(), 0);
  }
  // The filter's error names the pattern PCRE2 refused.
  settings->setFileTypes("*.[txt");
  EXPECT_TRUE(startFailure().contains("^(?:.*\\.[txt)$"));
}

TEST_F(WatchEngine, NewFileRunsTheCommandAtTheNextTick) {
  ASSERT_TRUE(startWatching());
  EXPECT_EQ(engine->monitorCount(), 1);
  const QString name = watched + "/a b.txt";
  writeFile(name, "x");
  ASSERT_TRUE(waitLine("New file: " + name));
  engine->TimerTimer();
  EXPECT_EQ(engine->pendingCount(), 0);
  ASSERT_TRUE(TRun::waitForAll(5000));
  EXPECT_EQ(calls(), QStringList{name});
  EXPECT_TRUE(hasLine("[1]  => Running once per file \"" + script + "\" " + name))
      << lines().join('\n').toStdString();
  EXPECT_TRUE(hasLine("[1]  => Action Exit code:0 Hex $0000"));
  EXPECT_TRUE(hasLine("[1]  => Finished"));
  engine->stop();
  EXPECT_EQ(lines().last(), "[Main]  => Ending watch");
  EXPECT_EQ(engine->monitorCount(), 0);
}

// A launcher that starts nothing: it keeps what would have been started.
class TRecordingLauncher final : public TLauncher {
 public:
  struct TLaunch {
    QString Label;
    QByteArrayList Arguments;
    QString Text;
  };
  explicit TRecordingLauncher(std::vector<TLaunch>& launches) : FLaunches(launches) {}
  void launch(TRunHost&, const QString& label, TRunCommand command, const TShownText& text) override {
    FLaunches.push_back({label, command.Arguments, text.toString()});
  }

 private:
  std::vector<TLaunch>& FLaunches;
};

// The settling tick composes the due files in the run mode's form and hands the runs to the
// launcher; with a launcher that starts nothing the tick is seen without a process.
TEST_F(WatchEngine, SettlingTickHandsTheRunsOfItsRunModeToTheLauncher) {
  const QByteArray a = (watched + "/a.txt").toUtf8();
  const QByteArray b = (watched + "/b c.txt").toUtf8();
  const QByteArray program = script.toUtf8();
  const struct {
    int howToRun;
    QStringList labels;
    std::vector<QByteArrayList> arguments;  // empty: not compared (the list file's name)
  } cases[] = {
      {.howToRun = 0, .labels = {"[1]", "[2]"}, .arguments = {{program, a}, {program, b}}},
      {.howToRun = 1, .labels = {"[1]"}, .arguments = {{program, a, b}}},
      {.howToRun = 2, .labels = {"[1]"}, .arguments = {}},
  };
  for (const auto& c : cases) {
    newEngine();
    std::vector<TRecordingLauncher::TLaunch> launches;
    engine->setLauncherForTesting(std::make_unique<TRecordingLauncher>(launches));
    settings->setHowToRun(c.howToRun);
    ASSERT_TRUE(startWatching());
    engine->handleFileEvent(1, a);
    engine->handleFileEvent(1, b);
    // Run mode 0 hands one file on per tick.
    for (int tick = 0; tick < 2; ++tick) engine->TimerTimer();
    EXPECT_EQ(engine->pendingCount(), 0);
    EXPECT_EQ(engine->runCount(), 0);  // nothing was started
    QStringList labels;
    std::vector<QByteArrayList> arguments;
    for (const auto& l : launches) {
      labels << l.Label;
      arguments.push_back(l.Arguments);
    }
    EXPECT_EQ(labels, c.labels) << c.howToRun;
    if (!c.arguments.empty()) {
      EXPECT_EQ(arguments, c.arguments) << c.howToRun;
    }
    if (c.howToRun == 2) {
      ASSERT_EQ(arguments.size(), 1u);
      ASSERT_EQ(arguments[0].size(), 2);
      EXPECT_EQ(readFile(QString::fromUtf8(arguments[0][1])), a + '\n' + b + '\n');
    }
    EXPECT_FALSE(QFile::exists(base + "calls.txt"));
  }
}

TEST_F(WatchEngine, ExcludedNamesAndFoldersProduceNothing) {
  settings->setLogFilename(watched + "/session.log");
  settings->setIgnoreFolders(true);
  ASSERT_TRUE(startWatching());
  EXPECT_TRUE(engine->isExcluded((watched + "/session.log").toUtf8()));
  QDir().mkdir(watched + "/sub");
  // A link to a folder counts as a folder.
  ASSERT_TRUE(QFile::link(watched + "/sub", watched + "/to-sub"));
  writeFile(watched + "/sub/inner.txt", "x");
  ASSERT_TRUE(waitLine("New file: " + watched + "/sub/inner.txt"));
  EXPECT_EQ(engine->pendingFileNames(), std::vector<QByteArray>{(watched + "/sub/inner.txt").toUtf8()});
  // The session log itself got lines all along, and none of them came back as an event.
  EXPECT_TRUE(readFile(watched + "/session.log").contains("New file: "));
  engine->stop();

  settings->setIgnoreFolders(false);
  settings->setLogFilename(QString());
  ASSERT_TRUE(startWatching());
  QDir().mkdir(watched + "/other");
  ASSERT_TRUE(waitLine("New file: " + watched + "/other"));
}

TEST_F(WatchEngine, FileHeldOpenWaitsForTheExclusiveTest) {
  settings->setExclusive(true);
  settings->setRecheckExclusiveEvery(2);
  ASSERT_TRUE(startWatching());
  const QString name = watched + "/held.txt";
  writeFile(name, "x");
  ASSERT_TRUE(waitLine("New file: " + name));
  const int fd = ::open(name.toUtf8().constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const QString busy = "File could not be opened exclusive (see options), waiting again: " + name;
  engine->TimerTimer();
  EXPECT_EQ(lines().count(busy), 1);
  engine->TimerTimer();
  engine->TimerTimer();
  EXPECT_EQ(lines().count(busy), 1);
  engine->TimerTimer();  // RecheckExclusiveEvery + 1 ticks later
  EXPECT_EQ(lines().count(busy), 2);
  ::close(fd);
  for (int i = 0; i < 3; ++i) engine->TimerTimer();
  EXPECT_EQ(engine->pendingCount(), 0);
  ASSERT_TRUE(TRun::waitForAll(5000));
  EXPECT_EQ(calls(), QStringList{name});
}

TEST_F(WatchEngine, HandleExistingMakesPresentFilesDueAtTheFirstTick) {
  TSettings& s = *settings;
  s.setHandleExisting(true);
  s.setWatchNew(false);
  s.setWatchModify(true);
  s.setNewWaitSeconds(30);
  s.setFileTypes("*.txt");
  s.setHowToRun(1);
  writeFile(watched + "/one.txt", "1");
  writeFile(watched + "/skip.dat", "2");
  QDir().mkdir(watched + "/sub");
  writeFile(watched + "/sub/two.txt", "3");
  ASSERT_TRUE(startWatching());
  EXPECT_TRUE(hasLine("Checking for existing files..."));
  EXPECT_TRUE(hasLine("Done."));
  auto pending = engine->pendingFileNames();
  std::sort(pending.begin(), pending.end());
  EXPECT_EQ(pending,
            (std::vector<QByteArray>{(watched + "/one.txt").toUtf8(), (watched + "/sub/two.txt").toUtf8()}));
  engine->TimerTimer();
  EXPECT_EQ(engine->pendingCount(), 0);
  ASSERT_TRUE(TRun::waitForAll(5000));
  auto got = calls();
  got.sort();
  EXPECT_EQ(got, (QStringList{watched + "/one.txt", watched + "/sub/two.txt"}));
}

TEST_F(WatchEngine, PolledFolderTreatsExistingFilesOnceAndReportsNewOnes) {
  TSettings& s = *settings;
  s.setPolling(true);
  s.setPollEverySeconds(1);
  s.setHandleExisting(true);
  s.setNewWaitSeconds(30);
  writeFile(watched + "/present.txt", "x");
  ASSERT_TRUE(startWatching());
  EXPECT_EQ(lines().count("Checking for existing files..."), 1);
  EXPECT_EQ(engine->pendingFileNames(), std::vector<QByteArray>{(watched + "/present.txt").toUtf8()});
  // After the monitor's first pass (which only remembers what it finds), a new file is news.
  ASSERT_TRUE(testenv::waitFor([&] { return lines().filter("Polling ").size() >= 2; }, 8000));
  writeFile(watched + "/later.txt", "y");
  ASSERT_TRUE(waitLine("New file: " + watched + "/later.txt", 8000)) << lines().join('\n').toStdString();
  // The monitor never reported the file that was there before the start.
  EXPECT_FALSE(hasLine("New file: " + watched + "/present.txt"));
}

TEST_F(WatchEngine, UnreachableFtpFolderFailsTheStart) {
  settings->setFolder(watched + "\nftp://user:secret@127.0.0.1:1/in/");
  const QString failure = startFailure();
  EXPECT_TRUE(failure.startsWith("Could not create ftp connection")) << failure.toStdString();
  EXPECT_EQ(engine->state(), ssIdle);
  // The failed start's monitors went with it.
  EXPECT_EQ(engine->monitorCount(), 0);
  EXPECT_FALSE(lines().join('\n').contains("secret"));
}

TEST_F(WatchEngine, LostFolderRestartsOnceItIsBack) {
  settings->setHandleExisting(true);
  ASSERT_TRUE(startWatching());
  QList<TEnginePage> pages;
  QList<TStopReason> stops;
  QObject::connect(engine.get(), &TWatchEngine::pageRequested, [&](TEnginePage p) { pages << p; });
  QObject::connect(engine.get(), &TWatchEngine::sessionStopped,
                   [&](TStopReason r, const QString&) { stops << r; });
  ASSERT_TRUE(QDir(watched).removeRecursively());
  ASSERT_TRUE(testenv::waitFor([&] { return lines().join('\n').contains("Lost connection - "); }));
  EXPECT_EQ(lines().last(), "Attempting automatic restart in 60 seconds");
  EXPECT_EQ(engine->state(), ssIdle);
  EXPECT_TRUE(engine->restartPending());
  EXPECT_EQ(engine->timerInfo(etRestart).IntervalMs, 60000);
  EXPECT_EQ(pages, (QList<TEnginePage>{pgFoldersToWatch, pgLiveLog}));
  EXPECT_EQ(stops, (QList<TStopReason>{srStopped, srLostConnection}));

  // Still missing: the try is abandoned quietly after a live-log line; the timer stays on.
  const int before = int(lines().size());
  engine->RestartTimerEvent();
  ASSERT_TRUE(testenv::waitFor([&] { return engine->state() == ssIdle; }));
  const QStringList tried = lines().mid(before);
  ASSERT_EQ(tried.size(), 3) << tried.join('\n').toStdString();
  EXPECT_EQ(tried[0], "Attempting restart...");
  EXPECT_TRUE(tried[1].startsWith("[Main]  => Starting watch v"));
  EXPECT_EQ(tried[2], "Folder " + watched + " does not exist");
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_TRUE(engine->restartPending());

  // Back again: the restart succeeds and existing files are not scanned on a restart.
  QDir().mkpath(watched);
  writeFile(watched + "/was-there.txt", "x");
  engine->RestartTimerEvent();
  ASSERT_TRUE(waitLine("Restart successful"));
  EXPECT_EQ(engine->state(), ssWatching);
  EXPECT_FALSE(engine->restartPending());
  EXPECT_EQ(engine->pendingCount(), 0);
  writeFile(watched + "/new.txt", "x");
  EXPECT_TRUE(waitLine("New file: " + watched + "/new.txt"));
}

TEST_F(WatchEngine, NoFileCommandRunsAfterMinutesTimesSixtyPlusOneTicks) {
  settings->setNoFileMinutes(1);
  settings->setNoFileCommand(script);
  ASSERT_TRUE(startWatching());
  ASSERT_TRUE(active(etNoFiles));
  const QString line = "[NoFiles]  => No files in 1 minutes, running \"" + script + "\"";
  auto tick = [&](int n) {
    for (int i = 0; i < n; ++i) engine->noFilesTimerTimer();
  };
  tick(60);
  EXPECT_FALSE(hasLine(line));
  tick(1);
  EXPECT_EQ(lines().count(line), 1);
  ASSERT_TRUE(TRun::waitForAll(5000));
  EXPECT_TRUE(hasLine("[NoFiles]  => Action Exit code:0 Hex $0000"));
  // A new file postpones the next run; a modification or deletion does not.
  tick(30);
  engine->handleFileEvent(1, (watched + "/arrived.txt").toUtf8());
  tick(60);
  EXPECT_EQ(lines().count(line), 1);
  engine->handleFileEvent(3, (watched + "/arrived.txt").toUtf8());
  engine->handleFileEvent(2, (watched + "/other.txt").toUtf8());
  tick(1);
  EXPECT_EQ(lines().count(line), 2);
  tick(61);
  EXPECT_EQ(lines().count(line), 3);
  ASSERT_TRUE(TRun::waitForAll(5000));
  engine->stop();
  EXPECT_FALSE(active(etNoFiles));
}

TEST_F(WatchEngine, WatchdogKillsAnOverdueCommandByItsClock) {
  writeFile(base + "sleep.sh", "#!/bin/sh\nsleep 60\n", true);
  settings->setCommand(base + "sleep.sh");
  settings->setCommandTimeOut(10);
  ASSERT_TRUE(startWatching());
  EXPECT_TRUE(active(etWatchDog));
  auto offset = std::chrono::seconds(0);
  engine->setClockForTesting([&] { return TRun::TClock::now() + offset; });
  engine->handleFileEvent(1, "/x");
  engine->TimerTimer();
  ASSERT_EQ(engine->runCount(), 1);
  engine->WatchDogTimerTimer();
  EXPECT_FALSE(lines().join('\n').contains("Killing"));
  offset = std::chrono::seconds(10);
  engine->WatchDogTimerTimer();
  EXPECT_TRUE(hasLine("[1]  =>  Command timeout of 10 seconds exceeded. Killing process."));
  EXPECT_TRUE(hasLine("[1]  =>  Command timeout occurred. Killed process."));
  EXPECT_TRUE(active(etWatchDog));
  ASSERT_TRUE(waitLine("[1]  => Finished"));
  EXPECT_TRUE(hasLine("[1]  => Action Exit code:1 Hex $0001"));

  // A command time-out of 0 given at a start: no watchdog.
  settings->setCommandTimeOut(0);
  ASSERT_TRUE(startWatching());
  EXPECT_FALSE(active(etWatchDog));
  // A new engine's watchdog runs until its first tick finds no time-out.
  newEngine();
  EXPECT_TRUE(active(etWatchDog));
  engine->WatchDogTimerTimer();
  EXPECT_FALSE(active(etWatchDog));
}

TEST_F(WatchEngine, ShutdownLetsRunningCommandsGoOnWithoutWaitingForThem) {
  writeFile(base + "sleep.sh", "#!/bin/sh\nexec sleep 30\n", true);
  settings->setCommand(base + "sleep.sh");
  ASSERT_TRUE(startWatching());
  engine->handleFileEvent(1, "/a");
  engine->handleFileEvent(1, "/b");
  engine->TimerTimer();
  engine->TimerTimer();
  ASSERT_EQ(engine->runCount(), 2);
  const std::vector<pid_t> pids = engine->runProcessIds();
  bool finished = false;
  QObject::connect(engine.get(), &TWatchEngine::finished, [&] { finished = true; });
  QElapsedTimer t;
  t.start();
  engine->shutdown();
  EXPECT_TRUE(finished);
  EXPECT_EQ(engine->runCount(), 0);
  EXPECT_EQ(lines().filter("Action Exit code:259 Hex $0103").size(), 2);
  engine.reset();
  EXPECT_LT(t.elapsed(), 5000);
  // Asked to stop, the runs end at once; the commands themselves go on.
  for (pid_t p : pids) {
    EXPECT_EQ(::kill(p, 0), 0);
    ::kill(-p, SIGKILL);
  }
}

TEST_F(WatchEngine, ListFileEventsNeverBecomePendingEvenWhenTheyArriveLate) {
  // The temporary folder, where list files go, is watched with deletions: the list file's own
  // creation and deletion must not start the next run. A polled folder reports the deletion only
  // at a later pass, long after the command has ended.
  writeFile(base + "slow-list.sh",
            "#!/bin/sh\ncat \"$1\" >> \"" + (base + "calls.txt").toUtf8() + "\"\nsleep 1.5\n", true);
  for (const bool polling : {false, true}) {
    SCOPED_TRACE(polling ? "polling" : "inotify");
    newEngine();
    resetSettings();
    QFile::remove(base + "calls.txt");
    TSettings& s = *settings;
    s.setFolder(TempFolder());
    s.setSubFolders(true);
    s.setCommand(base + "slow-list.sh");
    s.setCommandLine("%FILE%");
    s.setHowToRun(2);
    s.setNewWaitSeconds(0);
    s.setExclusive(false);
    s.setDisableWatchWhileRunning(false);
    s.setWatchDelete(true);
    s.setPolling(polling);
    s.setPollEverySeconds(1);
    ASSERT_TRUE(startWatching());
    if (polling) {
      ASSERT_TRUE(testenv::waitFor([&] { return lines().filter("Polling ").size() >= 2; }, 8000));
    }
    const QString input = TempFolder() + (polling ? "polled.txt" : "input.txt");
    writeFile(input, "x");
    ASSERT_TRUE(waitLine("New file: " + input, 8000)) << lines().join('\n').toStdString();
    engine->TimerTimer();
    ASSERT_TRUE(TRun::waitForAll(10000));
    const QStringList listed = lines().filter("List file is ");
    ASSERT_EQ(listed.size(), 1);
    // Two more polling passes (or a while of inotify) and ticks: the list file's events came and
    // went without a trace.
    const int before = int(lines().filter("Polling ").size());
    testenv::waitFor([&] { return polling && lines().filter("Polling ").size() >= before + 2; }, 4000);
    for (int i = 0; i < 3; ++i) engine->TimerTimer();
    ASSERT_TRUE(TRun::waitForAll(10000));
    EXPECT_EQ(lines().filter("List file is ").size(), 1) << lines().join('\n').toStdString();
    EXPECT_TRUE(lines().filter("/LIS").filter("New file").isEmpty()) << lines().join('\n').toStdString();
    EXPECT_TRUE(lines().filter("/LIS").filter("File deleted").isEmpty()) << lines().join('\n').toStdString();
    EXPECT_EQ(engine->pendingCount(), 0);
    // Once every event of the list file has been delivered, its name counts as any other again.
    const QByteArray listFile = listed[0].section(" is ", 1).section(" with ", 0, 0).toUtf8();
    EXPECT_TRUE(testenv::waitFor([&] { return !engine->isExcluded(listFile); }, 4000))
        << listFile.constData();
    engine->stop();
  }
}

TEST_F(WatchEngine, TimersKeepWholeSecondsAndTheNoFileCountNeverOverflows) {
  for (TEngineTimer timer : {etSettling, etNoFiles, etRestart, etWatchDog})
    EXPECT_EQ(engine->timerInfo(timer).Type, Qt::PreciseTimer);
  for (const int minutes : {35791395, 71582789, std::numeric_limits<std::int32_t>::max()}) {
    SCOPED_TRACE(minutes);
    settings->setNoFileMinutes(minutes);
    settings->setNoFileCommand(script);
    ASSERT_TRUE(startWatching());
    EXPECT_EQ(engine->noFilesCountdown(), qint64(minutes) * 60);
    for (int i = 0; i < 100; ++i) engine->noFilesTimerTimer();
    EXPECT_TRUE(lines().filter("[NoFiles]").isEmpty()) << lines().join('\n').toStdString();
    EXPECT_EQ(engine->noFilesCountdown(), qint64(minutes) * 60 - 100);
    engine->stop();
  }
}

TEST_F(WatchEngine, FilesStillWaitingAtTheStopAreNamed) {
  settings->setNewWaitSeconds(30);
  settings->setLogLevel(llWarn);
  ASSERT_TRUE(startWatching());
  QByteArrayList named;
  QObject::connect(engine.get(), &TWatchEngine::filesNotHandedOn,
                   [&](const QByteArrayList& n) { named += n; });
  engine->handleFileEvent(1, (watched + "/a.txt").toUtf8());
  engine->handleFileEvent(1, (watched + "/b.txt").toUtf8());
  // Starting again replaces the session: its waiting files are named too.
  ASSERT_TRUE(startWatching());
  EXPECT_EQ(named, (QByteArrayList{(watched + "/a.txt").toUtf8(), (watched + "/b.txt").toUtf8()}));
  engine->handleFileEvent(1, (watched + "/c.txt").toUtf8());
  engine->stop();
  EXPECT_EQ(named.size(), 3);
  EXPECT_EQ(named.last(), (watched + "/c.txt").toUtf8());
  // The diagnostic log names each one.
  const QByteArray log = readFile(TLogger::GetLogger()->LogFileName());
  EXPECT_TRUE(log.contains(("not handed on: " + watched + "/c.txt").toUtf8())) << log.right(2000).constData();
}

// What the walk after a kernel queue overflow finds is taken in once: a name that waits already,
// or was handed on and has not changed since, is not taken again; one changed after it was handed
// on, or never seen, is. The live log says how many were recovered.
TEST_F(WatchEngine, FilesTheWalkAfterAnOverflowFindsAreTakenInOnce) {
  settings->setWatchModify(true);
  settings->setLogLevel(llWarn);
  ASSERT_TRUE(startWatching());
  const QByteArray handed = (watched + "/handed.txt").toUtf8(), changed = (watched + "/changed.txt").toUtf8(),
                   waiting = (watched + "/waiting.txt").toUtf8(), unseen = (watched + "/unseen.txt").toUtf8();
  engine->handleFileEvent(1, handed);
  engine->handleFileEvent(1, changed);
  engine->TimerTimer();
  engine->TimerTimer();
  ASSERT_EQ(engine->pendingCount(), 0);
  engine->handleFileEvent(1, waiting);
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
  constexpr std::int64_t second = 1'000'000'000;
  const struct {
    QByteArray name;
    int code;
    std::int64_t changeNs;
    const char* what;
  } found[] = {
      {handed, 1, now - 5 * second, "as it was handed on"},
      {changed, 3, now + second, "changed after it was handed on"},
      {waiting, 1, now, "waiting already"},
      {unseen, 1, now, "never seen"},
  };
  for (std::size_t i = 0; i < std::size(found); ++i) {
    TFileRecord r{found[i].name, found[i].code};
    r.ChangeNs = found[i].changeNs;
    // In two parts, as a walk reports them.
    engine->handleRecoveredFiles(watched.toUtf8(), {r}, false);
  }
  engine->handleRecoveredFiles(watched.toUtf8(), {}, true);
  EXPECT_EQ(engine->pendingFileNames(), (std::vector<QByteArray>{waiting, changed, unseen}));
  const QStringList log = lines();
  EXPECT_EQ(
      log.mid(log.size() - 3),
      (QStringList{
          "File updated or accessed: " + QString::fromUtf8(changed), "New file: " + QString::fromUtf8(unseen),
          "Warning: 2 files recovered after the overflow in \"" + watched +
              "\"; 2 more changed meanwhile were already waiting or handed on, or are not watched"}));
  EXPECT_TRUE(readFile(TLogger::GetLogger()->LogFileName())
                  .contains("Warning: 2 files recovered after the overflow"));
}

// A list file that cannot be written fails the launch, and nothing is lost to it: the live log
// says why (once, not at every try), the files wait again and are tried at every tick, the
// trigger is enabled again, and once the list file can be written every file is handed on once.
TEST_F(WatchEngine, ListFileThatCannotBeWrittenLeavesItsFilesWaiting) {
  settings->setHowToRun(2);
  settings->setDisableWatchWhileRunning(true);
  writeFile(script, "#!/bin/sh\ncat \"$1\" >> \"" + (base + "calls.txt").toUtf8() + "\"\n", true);
  ASSERT_TRUE(startWatching());
  const QByteArray good = qgetenv("TEMP");
  // A private temporary folder whose name leaves no room for a list file's name in a path: the
  // list file cannot be made, not even by root.
  QString deep = base + "deep";
  while (deep.size() < 4090) deep += "/" + QString(std::min<qsizetype>(200, 4090 - deep.size()), 'd');
  ASSERT_TRUE(QDir().mkpath(deep));
  qputenv("TEMP", deep.toUtf8());
  const QByteArray a = (watched + "/a.txt").toUtf8(), b = (watched + "/b.txt").toUtf8();
  engine->handleFileEvent(1, a);
  const int before = int(lines().size());
  engine->TimerTimer();
  const QStringList failed = lines().mid(before);
  ASSERT_EQ(failed.size(), 3) << failed.join('\n').toStdString();
  EXPECT_EQ(failed[0], "[Main]  => Disabling trigger while Action runs");
  EXPECT_TRUE(failed[1].startsWith("[Main]  => Error initiating command: ")) << failed[1].toStdString();
  EXPECT_TRUE(failed[1].contains(deep)) << failed[1].toStdString();
  EXPECT_TRUE(failed[1].endsWith(" - 1 files wait and are tried again")) << failed[1].toStdString();
  EXPECT_EQ(failed[2], "[Main]  => Enabling trigger");
  EXPECT_TRUE(active(etSettling));
  EXPECT_EQ(engine->pendingFileNames(), std::vector<QByteArray>{a});

  // Failing again: the next file waits too, and nothing more is said.
  engine->handleFileEvent(1, b);
  engine->TimerTimer();
  engine->TimerTimer();
  EXPECT_EQ(lines().mid(before + 3), QStringList{"New file: " + QString::fromUtf8(b)});
  EXPECT_EQ(engine->pendingFileNames(), (std::vector<QByteArray>{a, b}));
  EXPECT_TRUE(active(etSettling));
  EXPECT_EQ(engine->runCount(), 0);

  qputenv("TEMP", good);
  engine->TimerTimer();
  EXPECT_EQ(engine->pendingCount(), 0);
  EXPECT_FALSE(active(etSettling));
  EXPECT_TRUE(hasLine("[Main]  => The command could be started again"));
  ASSERT_TRUE(TRun::waitForAll(5000));
  EXPECT_EQ(calls(), (QStringList{QString::fromUtf8(a), QString::fromUtf8(b)}));
  EXPECT_TRUE(active(etSettling));  // the run ended
}

TEST_F(WatchEngine, NamesLongerThanTheSystemTakesAtOnceAreLookedAtWhole) {
  // A tree deeper than 4096 bytes: the deepest folder is still known as a folder, and a file down
  // there passes the exclusive-access test.
  QByteArray path = watched.toUtf8();
  const QByteArray part(200, 'd');
  int dir = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  while (path.size() < 4300) {
    ASSERT_EQ(::mkdirat(dir, part.constData(), 0755), 0);
    const int next = ::openat(dir, part.constData(), O_RDONLY | O_DIRECTORY);
    ::close(dir);
    dir = next;
    ASSERT_GE(dir, 0);
    path += '/' + part;
  }
  const int file = ::openat(dir, "deep.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(dir);
  TSettings& s = *settings;
  s.setIgnoreFolders(true);
  s.setExclusive(true);
  s.setNewWaitSeconds(0);
  ASSERT_TRUE(startWatching());
  engine->handleFileEvent(1, path);
  EXPECT_EQ(engine->pendingCount(), 0);  // a folder, ignored
  engine->handleFileEvent(1, path + "/deep.txt");
  ASSERT_EQ(engine->pendingCount(), 1);
  engine->TimerTimer();
  EXPECT_EQ(engine->pendingCount(), 0) << lines().join('\n').toStdString();
  ASSERT_TRUE(TRun::waitForAll(5000));
  EXPECT_EQ(calls(), QStringList{QString::fromUtf8(path + "/deep.txt")});
  engine->stop();
  // Qt's removal cannot go that deep: leave the tree to the shell.
  QProcess::execute("rm", {"-rf", watched + "/" + QString::fromUtf8(part)});
}

TEST_F(WatchEngine, RelativeFolderLinesAndCommandsBelongToTheDocument) {
  // A document away from the current folder: its relative folder line, session log and bare
  // command name all mean its own folder, on the first run as on any other, and the command is
  // handed the absolute name.
  const QString docs = base + "docs/";
  QDir().mkpath(docs + "in");
  writeFile(docs + "beside.sh",
            "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + (base + "calls.txt").toUtf8() + "\"\n", true);
  TSettings& s = *settings;
  s.setFolder("in");
  s.setCommand("beside.sh");
  s.setLogFilename("session.log");
  s.saveToFile(docs + "watch.tvx");
  ASSERT_TRUE(startWatching());
  writeFile(docs + "in/a.txt", "x");
  ASSERT_TRUE(waitLine("New file: " + docs + "in/a.txt")) << lines().join('\n').toStdString();
  engine->TimerTimer();
  ASSERT_TRUE(TRun::waitForAll(5000));
  EXPECT_EQ(calls(), QStringList{docs + "in/a.txt"});
  EXPECT_TRUE(hasLine("[1]  => Running once per file \"" + docs + "beside.sh\" " + docs + "in/a.txt"));
  EXPECT_TRUE(readFile(docs + "session.log").contains("New file: "));
  engine->stop();
}

TEST_F(WatchEngine, StartOfAServerThatNeverAnswersCanBeStoppedAndNeverBlocks) {
  // A host that accepts connections but never greets: its login takes the whole connect time-out
  // on the start's worker while the main thread goes on, and Stop ends the start at once.
  const testenv::TSilentHost host;
  ASSERT_TRUE(host.listening());
  settings->setFolder(watched + "\nftp://127.0.0.1:" + QString::number(host.port()) + "/");
  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(engine->start(*settings));
  EXPECT_LT(t.elapsed(), 2000);
  EXPECT_EQ(engine->state(), ssStarting);
  EXPECT_TRUE(engine->isWatching());  // Stop is available while starting
  // The event loop keeps running meanwhile.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(20);
  testenv::waitFor([&] { return ticks >= 5; }, 3000);
  EXPECT_GE(ticks, 5);
  EXPECT_EQ(engine->state(), ssStarting);
  engine->stop();
  EXPECT_EQ(engine->state(), ssIdle);
  EXPECT_EQ(lines().last(), "[Main]  => Ending watch");
  // Nothing of the given-up start comes afterwards.
  testenv::waitFor([] { return false; }, 300);
  EXPECT_TRUE(failures.isEmpty());
  EXPECT_EQ(lines().last(), "[Main]  => Ending watch");
}

TEST_F(WatchEngine, LargeBatchIsTestedOnAWorkerAndHandedOnAtALaterTick) {
  // Run mode 1 with Exclusive on and more due files than the main thread tests itself.
  TSettings& s = *settings;
  s.setHowToRun(1);
  s.setExclusive(true);
  s.setFileTypes("*.dat");
  ASSERT_TRUE(startWatching());
  // Made outside the watched folder: the test hands their events in itself.
  QDir().mkpath(base + "elsewhere");
  QByteArrayList names;
  for (int i = 0; i < 1500; ++i) {
    const QByteArray name =
        (base + QStringLiteral("elsewhere/f%1.dat").arg(i, 4, 10, QLatin1Char('0'))).toUtf8();
    testenv::writeFile(QString::fromUtf8(name), "x");
    names << name;
  }
  for (const QByteArray& name : names) engine->handleFileEvent(1, name);
  const int held = 7;  // one of them held open: it stays
  const int fdHeld = ::open(names[held].constData(), O_RDONLY);
  ASSERT_GE(fdHeld, 0);
  engine->TimerTimer();  // due: the tests start on a worker
  EXPECT_EQ(engine->runCount(), 0);
  EXPECT_GE(engine->pendingCount(), 1500);
  ASSERT_TRUE(testenv::waitFor(
      [&] {
        engine->TimerTimer();
        return engine->runCount() > 0 || engine->pendingCount() < 1500;
      },
      10000));
  EXPECT_EQ(engine->pendingFileNames(), std::vector<QByteArray>{names[held]});
  ASSERT_TRUE(TRun::waitForAll(10000));
  QStringList got = calls();
  EXPECT_EQ(got.size(), 1499);
  EXPECT_FALSE(got.contains(QString::fromUtf8(names[held])));
  ::close(fdHeld);
}

TEST_F(WatchEngine, LargeBatchIsHandedOnAsSoonAsItsTestsAreBack) {
  TSettings& s = *settings;
  s.setHowToRun(1);
  s.setExclusive(true);
  s.setFileTypes("*.dat");
  ASSERT_TRUE(startWatching());
  QDir().mkpath(base + "elsewhere");
  for (int i = 0; i < 1500; ++i) {
    const QByteArray name =
        (base + QStringLiteral("elsewhere/f%1.dat").arg(i, 4, 10, QLatin1Char('0'))).toUtf8();
    testenv::writeFile(QString::fromUtf8(name), "x");
    engine->handleFileEvent(1, name);
  }
  engine->TimerTimer();  // due: the tests start on the worker
  ASSERT_EQ(engine->runCount(), 0);
  // Only what the worker posts back is delivered, no timer: the batch must go without a tick.
  QDeadlineTimer deadline(10000);
  while (engine->runCount() == 0 && !deadline.hasExpired()) {
    QCoreApplication::sendPostedEvents(nullptr, THandOver::eventType());
    QThread::msleep(5);
  }
  ASSERT_GT(engine->runCount(), 0);
  EXPECT_EQ(engine->pendingCount(), 0);
  ASSERT_TRUE(TRun::waitForAll(10000));
  EXPECT_EQ(calls().size(), 1500);
}

TEST_F(WatchEngine, SettlingTimerAndWatchdogHoldStillWhileNothingWaitsOrRuns) {
  settings->setCommandTimeOut(10);
  ASSERT_TRUE(startWatching());
  auto ticking = [&](TEngineTimer t) { return engine->timerInfo(t).Ticking; };
  engine->TimerTimer();  // nothing waits
  EXPECT_TRUE(active(etSettling));
  EXPECT_FALSE(ticking(etSettling));
  EXPECT_TRUE(active(etWatchDog));
  EXPECT_FALSE(ticking(etWatchDog)) << "no command runs";

  // A file wakes the settling timer; its run the watchdog. (Made outside the watched folder: the
  // test hands its event in itself.)
  const QByteArray a = (base + "elsewhere/a.txt").toUtf8();
  QDir().mkpath(base + "elsewhere");
  testenv::writeFile(QString::fromUtf8(a), "x");
  engine->handleFileEvent(1, a);
  EXPECT_TRUE(ticking(etSettling));
  EXPECT_LE(engine->timerInfo(etSettling).IntervalMs, 1000);  // in step with the ticks before
  engine->TimerTimer();
  ASSERT_EQ(engine->runCount(), 1);
  EXPECT_TRUE(ticking(etWatchDog));
  // Once the run has ended and the handed-on file is forgotten, both hold still again.
  ASSERT_TRUE(TRun::waitForAll(10000));
  EXPECT_FALSE(ticking(etWatchDog));
  EXPECT_TRUE(active(etWatchDog));
  ASSERT_TRUE(testenv::waitFor(
      [&] {
        engine->TimerTimer();
        return !ticking(etSettling);
      },
      10000));
  EXPECT_TRUE(active(etSettling));
  EXPECT_EQ(engine->timerInfo(etSettling).IntervalMs, 1000);
  EXPECT_EQ(calls(), QStringList{QString::fromUtf8(a)});
}

}  // namespace
