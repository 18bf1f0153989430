// The service end to end on the built-in service manager, as a user drives it from a shell:
// "tolvane /svc /install|/status|/start|/pause|/continue|/stop|/uninstall" as real processes, a
// real service process watching a real folder and running a real command. Each test keeps the
// whole installation in its own folder (TOLVANE_SERVICE_ROOT) with a port of its own, and stops
// any service it started, so the tests run in parallel.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unixfd.h"
#include "channeltestsupport.h"
#include "service/builtinservicemanager.h"
#include "service/servicelogserver.h"
#include "service/servicepaths.h"
#include "settings/servicesettings.h"
#include "settings/settings.h"
#include "testenv.h"

namespace {
using testenv::readFile;
using testenv::writeFile;

// Code stays -1 when the process did not finish in time or did not exit normally; Out and Err then
// stay empty or hold what it wrote, read as UTF-8.
struct TResult {
  int Code = -1;
  QString Out, Err;
};

// Listening on port 0 lets the system pick an unused local port; the server closes when it leaves
// scope, so the port is returned unheld for the service to bind later.
quint16 freePort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

// True when something on localhost accepts a connection on the port within 2 seconds; the tests
// use it to see whether the service's log channel is open, which it is not while paused or
// stopped.
bool listening(quint16 port) {
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, port);
  return s.waitForConnected(2000);
}

// Each test gets its own folder, installation root and port; the two variables set in the process
// environment reach every QProcess started here, because QProcess passes on the parent's
// environment unless told otherwise.
class BuiltinService : public testing::Test {
 protected:
  // Builds a settings document that watches one folder and runs handle.sh with the file's path
  // (%FILE%) for each new file, then saves it as doc.tvx, which install() names relative to base.
  void SetUp() override {
    base = testenv::testFolder();
    root = base + "root";
    qputenv("TOLVANE_SERVICE_ROOT", root.toUtf8());
    qputenv("TOLVANE_SERVICE_MANAGER", "builtin");
    watched = base + "watched";
    QDir().mkpath(watched);
    handled = base + "handled";
    // The script appends its first argument as a line to the handled file, which wasHandled
    // searches.
    writeFile(base + "handle.sh", "#!/bin/sh\necho \"$1\" >> '" + handled.toUtf8() + "'\n", true);
    // Chosen once per test and passed to every /install through /port=.
    port = freePort();
    TSettings s;
    s.setFolder(watched);
    s.setCommand(base + "handle.sh");
    s.setCommandLine("%FILE%");
    s.setHowToRun(0);
    s.setNewWaitSeconds(0);
    s.setSubFolders(false);
    s.saveToFile(base + "doc.tvx");
  }

  // Only a service the manager records as running gets stopped, so no test leaves a process
  // behind; the variables are cleared so they do not reach later tests in this process.
  void TearDown() override {
    if (TBuiltinServiceManager().mainPid() > 0) svc({"/stop"});
    qunsetenv("TOLVANE_SERVICE_ROOT");
    qunsetenv("TOLVANE_SERVICE_MANAGER");
  }

  // Runs "tolvane /svc <args>" in base, so relative /F= paths resolve there; a run that outlives
  // the timeout is killed and reported with Code -1 and no output.
  TResult svc(const QStringList& args, int timeoutMs = 90000) {
    QProcess p;
    p.setWorkingDirectory(base);
    p.start(QStringLiteral(TOLVANE_EXE), QStringList{"/svc"} + args);
    TResult r;
    if (!p.waitForFinished(timeoutMs)) {
      p.kill();
      p.waitForFinished();
      return r;
    }
    // A crash counts as -1 too, so callers comparing Code with 0, 1 or 2 see it as a failure.
    r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }

  // The status is one line on standard output; the codes these tests expect are 0 for running, 3
  // for stopped or paused and 4 for not installed.
  void expectStatus(const char* text, int code) {
    const TResult r = svc({"/status"});
    EXPECT_EQ(r.Out, QString::fromLatin1(text) + "\n") << r.Err.toStdString();
    EXPECT_EQ(r.Code, code);
  }

  // Passing {} installs without a settings document, which the start-failure test relies on.
  void install(const QStringList& extra = {"/F=doc.tvx"}) {
    const TResult r = svc(QStringList{"/install", QStringLiteral("/port=%1").arg(port)} + extra);
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString() << r.Out.toStdString();
  }

  void start() {
    const TResult r = svc({"/start"});
    // On failure the service's own log is printed, since the reason for a failed start is written
    // there.
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString() << serviceLog().toStdString();
  }

  QString serviceLog() { return QString::fromUtf8(readFile(serviceDiagnosticLogFile())); }
  // Matches the absolute path of the dropped file, as handle.sh received it.
  bool wasHandled(const QString& name) { return readFile(handled).contains((watched + "/" + name).toUtf8()); }
  void drop(const QString& name) { writeFile(watched + "/" + name, "x"); }

  QString base, root, watched, handled;
  quint16 port = 0;
};

}  // namespace

TEST_F(BuiltinService, InstallStartPauseContinueStopUninstallAsAUserWould) {
  // Before anything is installed, status answers 4 with "Not installed".
  expectStatus("Not installed", 4);
  const TResult installed = svc({"/install", "/F=doc.tvx", QStringLiteral("/port=%1").arg(port)});
  ASSERT_EQ(installed.Code, 0) << installed.Err.toStdString();
  EXPECT_TRUE(installed.Out.contains("Service installed successfully (built-in back end)"));
  EXPECT_TRUE(
      installed.Out.contains("Members of the group tolvane can read the service's log and change its "
                             "settings document, and so make the service run any command as root."));
  // The installed settings document is a byte-for-byte copy of doc.tvx.
  EXPECT_EQ(readFile(ServiceConfigFile()), readFile(base + "doc.tvx"));
  const QString unit = QString::fromUtf8(readFile(TBuiltinServiceManager::unitFileName()));
  // The unit starts this same executable with /svc alone.
  EXPECT_TRUE(unit.contains(QStringLiteral("ExecStart=%1 /svc\n").arg(TOLVANE_EXE))) << unit.toStdString();
  expectStatus("Installed, stopped", 3);

  start();
  expectStatus("Installed, running", 0);
  EXPECT_TRUE(listening(port));
  drop("a.txt");
  EXPECT_TRUE(testenv::waitFor([&] { return wasHandled("a.txt"); }, 15000)) << serviceLog().toStdString();

  const TResult paused = svc({"/pause"});
  ASSERT_EQ(paused.Code, 0) << paused.Err.toStdString();
  expectStatus("Installed, paused", 3);
  // A paused service closes its channel port, and a /start while paused is refused with code 1.
  EXPECT_FALSE(listening(port));
  const TResult startPaused = svc({"/start"});
  EXPECT_EQ(startPaused.Code, 1);
  EXPECT_TRUE(startPaused.Err.contains("it is paused")) << startPaused.Err.toStdString();
  drop("b.txt");  // while paused: never handed on (files that were there at the start are not)

  const TResult continued = svc({"/continue"});
  ASSERT_EQ(continued.Code, 0) << continued.Err.toStdString();
  expectStatus("Installed, running", 0);
  EXPECT_TRUE(listening(port));
  drop("c.txt");
  EXPECT_TRUE(testenv::waitFor([&] { return wasHandled("c.txt"); }, 15000)) << serviceLog().toStdString();
  EXPECT_FALSE(wasHandled("b.txt"));

  // The pid is taken before stopping, since afterwards the manager no longer names a main process;
  // processStartTime returning 0 is what these tests take as the process being gone.
  const pid_t pid = TBuiltinServiceManager().mainPid();
  ASSERT_GT(pid, 0);
  const TResult stopped = svc({"/stop"});
  ASSERT_EQ(stopped.Code, 0) << stopped.Err.toStdString();
  EXPECT_EQ(processStartTime(pid), 0u);
  expectStatus("Installed, stopped", 3);
  EXPECT_FALSE(listening(port));

  const TResult removed = svc({"/uninstall"});
  ASSERT_EQ(removed.Code, 0) << removed.Err.toStdString();
  expectStatus("Not installed", 4);
  EXPECT_FALSE(QFile::exists(TBuiltinServiceManager::unitFileName()));

  // The expected log lines must appear in this order: each search starts at the previous match, so
  // "Service - initialized" is found once after the start and again after the continue; a missing
  // line leaves the position unchanged so the rest are still checked.
  const QString log = serviceLog();
  int at = 0;
  for (const char* line :
       {"Service - Create", "Service - Start", "Service - Executing", "Binding to:", "Service - initialized",
        "Service - Pause", "Service - Stopped", "Service - Continue", "Service - initialized",
        "Service - Stop", "Service - Done Executing", "Service - Destroyed"}) {
    const int next = log.indexOf(line, at);
    EXPECT_GE(next, 0) << line << "\n" << log.toStdString();
    if (next >= 0) at = next;
  }
  // The bound address is logged indented by two spaces, under "Binding to:".
  EXPECT_TRUE(log.contains(QStringLiteral("  127.0.0.1:%1").arg(port)));
}

TEST_F(BuiltinService, ChannelClientReceivesCurrentLogAndTheLinesOfAHandledFile) {
  install();
  start();
  channeltest::TRawClient client(port);
  ASSERT_TRUE(client.connected());
  // A new client first receives the log as it is now, which already holds the start of the watch.
  QStringList lines = client.currentLog();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.join('\n').contains("[Main]  => Starting watch")) << lines.join('\n').toStdString();
  drop("a.txt");
  const int before = lines.size();
  // Reads further log text until some line says "Finished", or stops when 10 seconds pass with
  // nothing new.
  while (!lines.join('\n').contains("Finished")) {
    const QString text = client.haveLog(10000);
    if (text.isEmpty()) break;
    lines << text;
  }
  EXPECT_GT(lines.size(), before);
  // The channel passes on lines about the handled file, naming it by its absolute path.
  EXPECT_TRUE(lines.join('\n').contains(watched + "/a.txt")) << lines.join('\n').toStdString();
}

TEST_F(BuiltinService, APortAnotherAccountHoldsLeavesTheServiceWatchingUntilItsChannelCanListen) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hold the port as nobody";
  // Another account holds the service's port before it is installed, so the channel cannot bind.
  channeltest::TNobodyListener holder(port);
  ASSERT_TRUE(holder.ok());
  install();
  start();  // ready: it watches
  expectStatus("Installed, running", 0);
  drop("a.txt");
  EXPECT_TRUE(testenv::waitFor([&] { return wasHandled("a.txt"); }, 15000)) << serviceLog().toStdString();
  // The channel failure is logged but does not fail the start: files are still handled, and a
  // retry is announced every 10 seconds.
  EXPECT_TRUE(serviceLog().contains(
      QStringLiteral(
          "Error initializing the service log channel: Cannot listen on 127.0.0.1:%1: Address already "
          "in use; the service watches without it and tries again every 10 seconds")
          .arg(port)))
      << serviceLog().toStdString();

  holder.release();
  const QString listens = QStringLiteral("The service log channel listens on 127.0.0.1:%1 now").arg(port);
  // Waits 30 seconds, longer than the 10-second retry, for the log to say the channel now listens.
  ASSERT_TRUE(testenv::waitFor([&] { return serviceLog().contains(listens); }, 30000))
      << serviceLog().toStdString();
  channeltest::TRawClient client(port);
  const QStringList lines = client.currentLog();
  ASSERT_FALSE(lines.isEmpty());
  // The log the channel sends holds the failure and the recovery once each, so the retries in
  // between are not logged again.
  EXPECT_EQ(lines.filter("The service log channel cannot listen").size(), 1)
      << lines.join('\n').toStdString();
  EXPECT_EQ(lines.filter(listens).size(), 1) << lines.join('\n').toStdString();
}

TEST_F(BuiltinService, AServiceKilledWithSigkillShowsAsNotRunningAndStartsAgain) {
  install();
  start();
  const pid_t pid = TBuiltinServiceManager().mainPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // SIGKILL lets the service record nothing as it ends; status must still report it stopped, and a
  // new start must succeed.
  EXPECT_TRUE(testenv::waitFor([&] { return processStartTime(pid) == 0; }, 5000));
  expectStatus("Installed, stopped", 3);
  start();
  expectStatus("Installed, running", 0);
  const pid_t again = TBuiltinServiceManager().mainPid();
  EXPECT_NE(again, pid);
  // SIGINT stops it as SIGTERM does.
  ASSERT_EQ(::kill(again, SIGINT), 0);
  // Waits for the process to end; the log must show an orderly stop, just as for SIGTERM.
  EXPECT_TRUE(testenv::waitFor([&] { return processStartTime(again) == 0; }, 10000));
  expectStatus("Installed, stopped", 3);
  // Log lines end in CR LF.
  EXPECT_TRUE(serviceLog().contains("Service - Stop\r\n")) << serviceLog().toStdString();
}

TEST_F(BuiltinService, AServiceWithoutSettingsDocumentFailsToStartAndSaysSo) {
  install({});
  const TResult r = svc({"/start"});
  // Without a settings document the start fails with code 1, and the error names the log file so
  // the user can find the reason.
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(
      r.Err.contains("The service seems to have started and then stopped. There may be a configuration "
                     "problem.\r\nPlease check the service log file."))
      << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains(serviceDiagnosticLogFile())) << "the log file is named: " << r.Err.toStdString();
  EXPECT_TRUE(serviceLog().contains("Error initializing service: The service settings document"))
      << serviceLog().toStdString();
  expectStatus("Installed, stopped", 3);
  // Pausing or stopping what does not run fails or does nothing.
  EXPECT_EQ(svc({"/pause"}).Code, 1);
  EXPECT_EQ(svc({"/stop"}).Code, 0);
}

TEST_F(BuiltinService, InstallChecksAccountAndDocumentAndNeverKeepsThePassword) {
  // Two broken documents made from doc.tvx: one names a command that does not exist, the other a
  // watched folder that does not exist.
  writeFile(base + "broken.tvx",
            QString(readFile(base + "doc.tvx")).replace("handle.sh", "missing.sh").toUtf8());
  writeFile(base + "nofolder.tvx",
            QString(readFile(base + "doc.tvx")).replace(watched, base + "gone").toUtf8());
  const struct {
    QStringList Args;
    std::string Error;
  } refused[] = {
      {{"/install", "/user=no-such-account-here"}, "There is no account \"no-such-account-here\""},
      {{"/install", "/user=HOST\\root"}, "is not a local account name"},
      {{"/install", "/F=broken.tvx"}, "cannot be used by the service"},
      {{"/install", "/F=nofolder.tvx"}, "the folder " + (base + "gone").toStdString() + " does not exist"},
      {{"/install", "/port=70000"}, "Invalid port: 70000"},
  };
  // Each refusal exits with code 1, gives its own reason, and leaves the status at "Not
  // installed".
  for (const auto& c : refused) {
    const TResult r = svc(c.Args);
    EXPECT_EQ(r.Code, 1) << c.Args.join(' ').toStdString();
    EXPECT_TRUE(r.Err.contains(QString::fromStdString(c.Error))) << r.Err.toStdString();
    expectStatus("Not installed", 4);
    // Nothing of a failed installation stays: no folder, no document, no unit.
    EXPECT_FALSE(QFileInfo::exists(serviceHomeFolder())) << c.Args.join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(TBuiltinServiceManager::unitFileName()));
  }

  // /silent drops the success message but not the warning, which names the account the service
  // will run as.
  const TResult r = svc({"/install", "/silent", "/F=doc.tvx", "/user=daemon", "/pass=very secret words"});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_FALSE(r.Out.contains("installed successfully"));
  EXPECT_TRUE(r.Out.contains("run any command as the account daemon."));
  EXPECT_TRUE(readFile(TBuiltinServiceManager::unitFileName()).contains("\nUser=daemon\n"));
  TServiceSettings stored;
  stored.Reload();
  EXPECT_TRUE(stored.UseAccount());
  EXPECT_EQ(stored.UserName(), "daemon");
  // The password given on the command line is not stored; Port is 0 because this install passed no
  // /port.
  EXPECT_EQ(stored.Password(), "");
  EXPECT_EQ(stored.Port(), 0);
  // grep -rl prints the name of each file holding the phrase, so empty output means no file under
  // these folders contains the password.
  for (const QString& folder : {root, base + "public", base + "data", base + "home"}) {
    QProcess grep;
    grep.start("grep", {"-rl", "secret words", folder});
    grep.waitForFinished();
    EXPECT_EQ(grep.readAllStandardOutput(), "") << folder.toStdString();
  }
}

namespace {
// Service processes ("<program> /svc") of the installation under root, found through /proc: a
// service nobody recorded counts too.
int servicesUnder(const QString& root) {
  // Counts by process rather than by record, so a service that was started but never recorded is
  // found too.
  int count = 0;
  // Matching the exact TOLVANE_SERVICE_ROOT entry keeps services of tests running in parallel,
  // each with its own root, out of the count.
  const QByteArray mark = "TOLVANE_SERVICE_ROOT=" + root.toUtf8();
  for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
    // Entries of /proc that are not process numbers, such as "self", convert to 0 and are skipped.
    if (pid.toInt() <= 0) continue;
    const QByteArray cmdline = readFile("/proc/" + pid + "/cmdline");
    // cmdline separates and ends the arguments with NUL bytes, so only a process started exactly
    // as "<program> /svc" matches.
    if (cmdline != QByteArray(TOLVANE_EXE) + '\0' + "/svc" + '\0') continue;
    if (readFile("/proc/" + pid + "/environ").split('\0').contains(mark)) ++count;
  }
  return count;
}
}  // namespace

TEST_F(BuiltinService, TwoStartsAtOnceLeaveOneServiceThatStatusAndStopSee) {
  install();
  // The race is repeated for three rounds, each starting from a stopped service.
  for (int round = 0; round < 3; ++round) {
    QProcess first, second;
    for (QProcess* p : {&first, &second}) {
      p->setWorkingDirectory(base);
      p->start(QStringLiteral(TOLVANE_EXE), {"/svc", "/start"});
    }
    for (QProcess* p : {&first, &second}) {
      ASSERT_TRUE(p->waitForFinished(90000));
      EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    const QString both = QString::fromUtf8(first.readAllStandardOutput() + second.readAllStandardOutput());
    // Both starts exit with 0; the one that loses says the service is already running, and exactly
    // one service process exists.
    EXPECT_TRUE(both.contains("The service is already running")) << both.toStdString();
    EXPECT_EQ(servicesUnder(root), 1) << "round " << round;
    expectStatus("Installed, running", 0);
    EXPECT_TRUE(listening(port));
    const TResult stopped = svc({"/stop"});
    EXPECT_EQ(stopped.Code, 0) << stopped.Err.toStdString();
    expectStatus("Installed, stopped", 3);
    EXPECT_EQ(servicesUnder(root), 0) << "round " << round;
    EXPECT_FALSE(listening(port));
  }
}

TEST_F(BuiltinService, StatusTakesNoLockAndAnOperationWaitsForTheOneUnderWay) {
  install();
  // The test takes the control lock itself, exclusively, to stand in for an operation under way.
  const QString lockName = serviceControlLockFile();
  TFd lock(::open(QFile::encodeName(lockName).constData(), O_RDWR | O_CLOEXEC));
  ASSERT_GE(lock.get(), 0) << lockName.toStdString();
  ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
  // Status answers at once while the lock is held, and still reports stopped.
  expectStatus("Installed, stopped", 3);  // at once, under the lock
  QProcess starting;
  starting.start(QStringLiteral(TOLVANE_EXE), {"/svc", "/start"});
  // 1.5 seconds without finishing is taken as the start waiting on the lock; it finishes and
  // succeeds once the lock is released.
  EXPECT_FALSE(starting.waitForFinished(1500)) << "the start waits for the lock";
  expectStatus("Installed, stopped", 3);
  ::flock(lock.get(), LOCK_UN);
  ASSERT_TRUE(starting.waitForFinished(90000));
  EXPECT_EQ(starting.exitCode(), 0) << starting.readAllStandardError().toStdString();
  expectStatus("Installed, running", 0);
}

TEST_F(BuiltinService, AStartWhoseRecordCannotBeWrittenStopsWhatItStarted) {
  install();
  // A folder in the record's place: no account, root included, can write the record there.
  ASSERT_TRUE(QDir().mkpath(TBuiltinServiceManager::recordFileName()));
  // The start fails with code 1 and stops the service it started, so no service process and no
  // open port remain.
  const TResult r = svc({"/start"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Err.contains("the service that was started is stopped")) << r.Err.toStdString();
  EXPECT_EQ(servicesUnder(root), 0);
  EXPECT_FALSE(listening(port));
  expectStatus("Installed, stopped", 3);
}

TEST_F(BuiltinService, AnyOtherWordAfterSvcIsInvalidAndRestartStopsThenStarts) {
  install();
  // Neither an unknown word nor an extra word after a valid one is accepted; each exits with 2,
  // and none starts a service.
  const QStringList invalid[] = {{"/restart-now"}, {"/G"}, {"/silent"}, {"/strat"}, {"/start", "/G"}};
  for (const QStringList& args : invalid) {
    const TResult r = svc(args);
    EXPECT_EQ(r.Code, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(r.Err.startsWith("Invalid command line parameter ")) << r.Err.toStdString();
    // The message names /restart, even when the bad word begins with it.
    EXPECT_TRUE(r.Err.contains("/restart")) << r.Err.toStdString();
    EXPECT_EQ(servicesUnder(root), 0) << args.join(' ').toStdString();
  }
  expectStatus("Installed, stopped", 3);

  // /restart of a stopped service starts it.
  const TResult fromStopped = svc({"/restart"});
  ASSERT_EQ(fromStopped.Code, 0) << fromStopped.Err.toStdString();
  expectStatus("Installed, running", 0);
  const pid_t first = TBuiltinServiceManager().mainPid();
  // /restart of a running service ends the old process and leaves exactly one new one.
  const TResult again = svc({"/restart"});
  ASSERT_EQ(again.Code, 0) << again.Err.toStdString();
  expectStatus("Installed, running", 0);
  const pid_t second = TBuiltinServiceManager().mainPid();
  EXPECT_NE(second, first);
  EXPECT_EQ(processStartTime(first), 0u);
  EXPECT_EQ(servicesUnder(root), 1);
}

TEST_F(BuiltinService, AnotherAccountsStatusOfAPausedServiceSaysPaused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to ask as nobody";
  // The way down to the test's folder opened for passing through (the folders the tests made).
  for (QString dir = QDir::cleanPath(base); dir.startsWith(QStringLiteral("/tmp/"));
       dir = QFileInfo(dir).path())
    ::chmod(QFile::encodeName(dir).constData(), 0711);
  // Nobody gets a home it can write in, and its process runs with that home as HOME and working
  // folder.
  const QString nobodyHome = base + "nobody";
  QDir().mkpath(nobodyHome);
  ::chmod(QFile::encodeName(nobodyHome).constData(), 0777);
  const auto asNobody = [&](const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", nobodyHome);
    // The temporary and XDG variables are removed so nobody's process does not fall back on
    // folders of the account running the test.
    for (const char* name : {"TEMP", "TMPDIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) env.remove(name);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(nobodyHome);
    // setpriv runs the command as nobody and nogroup with no supplementary groups, so no group
    // membership grants access.
    p.start("setpriv", QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"} + args);
    p.waitForFinished(30000);
    TResult r;
    r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
  };
  // Skips when nobody cannot run the built program from where it lies.
  if (asNobody({"test", "-x", TOLVANE_EXE}).Code != 0) GTEST_SKIP() << "nobody cannot reach the build folder";

  install();
  start();
  // Nobody cannot read the pause state file, so the "paused" answer below cannot come from reading
  // it.
  ASSERT_FALSE(asNobody({"test", "-r", servicePauseStateFile()}).Code == 0) << "the home is the group's";
  const TResult running = asNobody({TOLVANE_EXE, "/svc", "/status"});
  EXPECT_EQ(running.Out, "Installed, running\n") << running.Err.toStdString();
  EXPECT_EQ(running.Code, 0);
  ASSERT_EQ(svc({"/pause"}).Code, 0);
  const TResult paused = asNobody({TOLVANE_EXE, "/svc", "/status"});
  EXPECT_EQ(paused.Out, "Installed, paused\n") << paused.Err.toStdString();
  // Paused reports code 3, the same as stopped.
  EXPECT_EQ(paused.Code, 3);
}

TEST_F(BuiltinService, ARelocatedServiceKeepsEveryFileUnderItsRootWhateverThePublicFolderSays) {
  // What exists of the system's installation, as it is now: it must stay so.
  const QStringList system{"/var/lib/tolvane/Tolvane Service/service.tvx",
                           "/var/lib/tolvane/Tolvane Service/TolvaneSvc.conf", "/var/lib/tolvane"};
  // Each path's modification time, or "none", so any creation, change or removal shows up in the
  // comparison at the end.
  QStringList before;
  for (const QString& f : system) {
    const QFileInfo i(f);
    before << (i.exists() ? i.lastModified().toString(Qt::ISODateWithMs) : QString("none"));
  }
  const struct {
    const char* Variable;
    const char* Value;
  } cases[] = {{"PUBLIC", nullptr}, {"PUBLIC", "public"}, {"ALLUSERSPROFILE", "all"}};
  for (const auto& c : cases) {
    // PUBLIC is cleared at the start of each round so only this case's variable is set.
    qunsetenv("PUBLIC");
    if (c.Value) qputenv(c.Variable, (base + c.Value).toUtf8());
    install();
    // The system's folder layout is reproduced under the test's root, and the settings document
    // lives there.
    const QString folder = root + "/var/lib/tolvane/Tolvane Service/";
    EXPECT_EQ(readFile(folder + "service.tvx"), readFile(base + "doc.tvx")) << c.Variable;
    EXPECT_TRUE(QFileInfo::exists(folder + "TolvaneSvc.conf")) << c.Variable;
    EXPECT_EQ(ServiceConfigFile(), folder + "service.tvx");
    if (c.Value) {
      // Installing creates no Documents folder under the public folder the variable names.
      EXPECT_FALSE(QFileInfo::exists(base + c.Value + "/Documents")) << c.Variable;
    }
    start();
    expectStatus("Installed, running", 0);
    ASSERT_EQ(svc({"/uninstall"}).Code, 0);
    qunsetenv(c.Variable);
  }
  QStringList after;
  for (const QString& f : system) {
    const QFileInfo i(f);
    after << (i.exists() ? i.lastModified().toString(Qt::ISODateWithMs) : QString("none"));
  }
  EXPECT_EQ(after, before) << "the system's /var/lib/tolvane is untouched";
}

TEST_F(BuiltinService, SighupReloadsTheDocumentAndAReinstallSaysTheRunningServiceKeepsItsOwn) {
  install();
  start();
  const pid_t pid = TBuiltinServiceManager().mainPid();
  ASSERT_GT(pid, 0);
  const QString other = base + "other";
  QDir().mkpath(other);
  writeFile(base + "other.tvx", QString(readFile(base + "doc.tvx")).replace(watched, other).toUtf8());
  // Installing again while the service runs succeeds and tells the user that the running service
  // keeps its settings until restarted.
  const TResult again = svc({"/install", "/F=other.tvx", QStringLiteral("/port=%1").arg(port)});
  ASSERT_EQ(again.Code, 0) << again.Err.toStdString();
  EXPECT_TRUE(again.Out.contains("restart the service to use them")) << again.Out.toStdString();

  // SIGHUP makes the same process load the new document, which then watches the other folder.
  ASSERT_EQ(::kill(pid, SIGHUP), 0);
  ASSERT_TRUE(testenv::waitFor([&] { return serviceLog().contains("Service - Reloaded"); }, 20000))
      << serviceLog().toStdString();
  EXPECT_EQ(TBuiltinServiceManager().mainPid(), pid) << "the same process";
  expectStatus("Installed, running", 0);
  writeFile(other + "/b.txt", "x");
  EXPECT_TRUE(
      testenv::waitFor([&] { return readFile(handled).contains((other + "/b.txt").toUtf8()); }, 15000))
      << serviceLog().toStdString();

  // A document that can no longer be read ends the service, so its status says so; the error
  // carries its own reason and no stale system error.
  writeFile(ServiceConfigFile(), "<not a settings document");
  // With an unreadable document, the reload ends the process.
  ASSERT_EQ(::kill(pid, SIGHUP), 0);
  EXPECT_TRUE(testenv::waitFor([&] { return processStartTime(pid) == 0; }, 20000))
      << serviceLog().toStdString();
  expectStatus("Installed, stopped", 3);
  const QString log = serviceLog();
  EXPECT_TRUE(log.contains("Service - Reload failed: the service stops")) << log.toStdString();
  const qsizetype error = log.lastIndexOf("Error initializing service: ");
  ASSERT_GE(error, 0) << log.toStdString();
  // The text checked runs from the error to the end of the line after it; if there is no second
  // line break, the negative length makes mid take the rest of the log.
  EXPECT_FALSE(log.mid(error, log.indexOf("\r\n", log.indexOf("\r\n", error) + 2) - error)
                   .contains(" - No such file or directory"))
      << log.mid(error).toStdString();
}

TEST_F(BuiltinService, AListFileOfACommandThatOutlivesAKilledServiceIsSweptAtTheNextStart) {
  // The command records its process and its list file, then keeps running.
  writeFile(base + "hold.sh",
            "#!/bin/sh\necho \"$1\" > '" + (base + "list").toUtf8() + "'\necho $$ > '" +
                (base + "pid").toUtf8() + "'\nexec sleep 60\n",
            true);
  TSettings s;
  s.loadFromFile(base + "doc.tvx");
  s.setCommand(base + "hold.sh");
  s.setCommandLine("%FILE%");
  // In this mode %FILE% names a list file; the script records it and its own process, then keeps
  // running.
  s.setHowToRun(2);
  s.saveToFile(base + "doc.tvx");
  install();
  start();
  drop("a.txt");
  ASSERT_TRUE(testenv::waitFor([&] { return !readFile(base + "pid").isEmpty(); }, 15000))
      << serviceLog().toStdString();
  const QString listFile = QString::fromUtf8(readFile(base + "list")).trimmed();
  ASSERT_TRUE(QFileInfo::exists(listFile)) << listFile.toStdString();
  // The list file lies in the service's temporary folder.
  EXPECT_TRUE(listFile.startsWith(serviceTempFolder())) << listFile.toStdString();
  // Recorded while the command runs (the service records it right after starting it).
  const QString record = serviceHomeFolder() + "Carvoth/Tolvane/tolvane-list-files";
  // The record stores each list file's path hex-encoded.
  ASSERT_TRUE(testenv::waitFor([&] { return readFile(record).contains(listFile.toUtf8().toHex()); }, 10000))
      << readFile(record).toStdString();

  const pid_t service = TBuiltinServiceManager().mainPid();
  ASSERT_EQ(::kill(service, SIGKILL), 0);  // nothing can be recorded as it ends
  ASSERT_TRUE(testenv::waitFor([&] { return processStartTime(service) == 0; }, 5000));
  // The command is ended too, so nothing is left that could remove the list file, which must still
  // exist.
  const pid_t command = pid_t(readFile(base + "pid").trimmed().toInt());
  ASSERT_GT(command, 0);
  ::kill(command, SIGKILL);
  ASSERT_TRUE(testenv::waitFor([&] { return processStartTime(command) == 0; }, 5000));
  EXPECT_TRUE(QFileInfo::exists(listFile));

  // The next start removes the list file recorded by the killed service.
  start();
  EXPECT_TRUE(testenv::waitFor([&] { return !QFileInfo::exists(listFile); }, 10000))
      << "the next start sweeps it\n"
      << serviceLog().toStdString();
}

TEST_F(BuiltinService, TheTemporaryFolderIsTheServiceAccountsAloneAndUsedWithoutWarning) {
  install();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(serviceTempFolder()).constData(), &st), 0);
  // The temporary folder has mode 0700 and belongs to the account running the service.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  start();
  EXPECT_FALSE(serviceLog().contains("is not private to this account")) << serviceLog().toStdString();
  const QString unit = QString::fromUtf8(readFile(TBuiltinServiceManager::unitFileName()));
  // The unit hands the service this folder through TEMP, and the start logs no warning about it.
  EXPECT_TRUE(unit.contains("Environment=\"TEMP=" + serviceTempFolder() + "\"")) << unit.toStdString();
}

TEST_F(BuiltinService, ChangingTheAccountGivesItTheLogAndTemporaryFoldersOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to another account";
  const passwd* daemon = ::getpwnam("daemon");
  ASSERT_NE(daemon, nullptr);
  const uid_t other = daemon->pw_uid;
  install();
  start();  // the log, the record of kept list files
  // The account is changed while the service is stopped.
  ASSERT_EQ(svc({"/stop"}).Code, 0);
  const QString data = serviceHomeFolder() + "Carvoth/Tolvane/";
  // Links put where the account will write: neither they nor what they point to change hands.
  writeFile(base + "victim", "root's");
  ASSERT_EQ(::symlink(QFile::encodeName(base + "victim").constData(),
                      QFile::encodeName(data + "logs/link").constData()),
            0);
  ASSERT_EQ(::symlink(QFile::encodeName(base + "victim").constData(),
                      QFile::encodeName(serviceTempFolder() + "link").constData()),
            0);
  // lstat looks at a link itself rather than what it points to; a missing path reports uid_t(-2),
  // so it fails both the given and the kept checks.
  const auto owner = [](const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-2);
  };
  const QString given[] = {data + "logs", serviceDiagnosticLogFile(), serviceTempFolder(),
                           data + "tolvane-list-files"};
  const QString kept[] = {serviceHomeFolder(),
                          data,
                          ServiceConfigFile(),
                          serviceHomeFolder() + "Tolvane Service/TolvaneSvc.conf",
                          base + "victim",
                          data + "logs/link",
                          serviceTempFolder() + "link"};

  // After /account /user=daemon, daemon owns only the given paths, while the home, the settings
  // documents, the links and their target stay root's.
  const TResult toDaemon = svc({"/account", "/user=daemon"});
  ASSERT_EQ(toDaemon.Code, 0) << toDaemon.Err.toStdString();
  for (const QString& f : given) EXPECT_EQ(owner(f), other) << f.toStdString();
  for (const QString& f : kept) EXPECT_EQ(owner(f), 0u) << f.toStdString();

  // /account without a user hands the given paths back to root.
  const TResult toRoot = svc({"/account"});
  ASSERT_EQ(toRoot.Code, 0) << toRoot.Err.toStdString();
  for (const QString& f : given) EXPECT_EQ(owner(f), 0u) << f.toStdString();
  for (const QString& f : kept) EXPECT_EQ(owner(f), 0u) << f.toStdString();
}
