// The service end to end on the built-in service manager, as a user drives it from a shell:
// "tolvane /svc /install|/status|/start|/pause|/continue|/stop|/uninstall" as real processes, a
// real service process watching a real folder and running a real command. Each test keeps the
// whole installation in its own folder (TOLVANE_SERVICE_ROOT) with a port of its own, and stops
// any service it started, so the tests run in parallel.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <signal.h>
#include <unistd.h>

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

struct TResult {
  int Code = -1;
  QString Out, Err;
};

quint16 freePort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

bool listening(quint16 port) {
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, port);
  return s.waitForConnected(2000);
}

class BuiltinService : public testing::Test {
 protected:
  void SetUp() override {
    base = testenv::testFolder();
    root = base + "root";
    qputenv("TOLVANE_SERVICE_ROOT", root.toUtf8());
    qputenv("TOLVANE_SERVICE_MANAGER", "builtin");
    watched = base + "watched";
    QDir().mkpath(watched);
    handled = base + "handled";
    writeFile(base + "handle.sh", "#!/bin/sh\necho \"$1\" >> '" + handled.toUtf8() + "'\n", true);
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

  void TearDown() override {
    if (TBuiltinServiceManager().mainPid() > 0) svc({"/stop"});
    qunsetenv("TOLVANE_SERVICE_ROOT");
    qunsetenv("TOLVANE_SERVICE_MANAGER");
  }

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
    r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }

  void expectStatus(const char* text, int code) {
    const TResult r = svc({"/status"});
    EXPECT_EQ(r.Out, QString::fromLatin1(text) + "\n") << r.Err.toStdString();
    EXPECT_EQ(r.Code, code);
  }

  void install(const QStringList& extra = {"/F=doc.tvx"}) {
    const TResult r = svc(QStringList{"/install", QStringLiteral("/port=%1").arg(port)} + extra);
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString() << r.Out.toStdString();
  }

  void start() {
    const TResult r = svc({"/start"});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString() << serviceLog().toStdString();
  }

  QString serviceLog() { return QString::fromUtf8(readFile(serviceDiagnosticLogFile())); }
  bool wasHandled(const QString& name) { return readFile(handled).contains((watched + "/" + name).toUtf8()); }
  void drop(const QString& name) { writeFile(watched + "/" + name, "x"); }

  QString base, root, watched, handled;
  quint16 port = 0;
};

}  // namespace

TEST_F(BuiltinService, InstallStartPauseContinueStopUninstallAsAUserWould) {
  expectStatus("Not installed", 4);
  const TResult installed = svc({"/install", "/F=doc.tvx", QStringLiteral("/port=%1").arg(port)});
  ASSERT_EQ(installed.Code, 0) << installed.Err.toStdString();
  EXPECT_TRUE(installed.Out.contains("Service installed successfully (built-in back end)"));
  EXPECT_TRUE(
      installed.Out.contains("Members of the group tolvane can read the service's log and change its "
                             "settings document, and so make the service run any command as root."));
  EXPECT_EQ(readFile(ServiceConfigFile()), readFile(base + "doc.tvx"));
  const QString unit = QString::fromUtf8(readFile(TBuiltinServiceManager::unitFileName()));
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
  EXPECT_TRUE(log.contains(QStringLiteral("  127.0.0.1:%1").arg(port)));
}

TEST_F(BuiltinService, ChannelClientReceivesCurrentLogAndTheLinesOfAHandledFile) {
  install();
  start();
  channeltest::TRawClient client(port);
  ASSERT_TRUE(client.connected());
  QStringList lines = client.currentLog();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.join('\n').contains("[Main]  => Starting watch")) << lines.join('\n').toStdString();
  drop("a.txt");
  const int before = lines.size();
  while (!lines.join('\n').contains("Finished")) {
    const QString text = client.haveLog(10000);
    if (text.isEmpty()) break;
    lines << text;
  }
  EXPECT_GT(lines.size(), before);
  EXPECT_TRUE(lines.join('\n').contains(watched + "/a.txt")) << lines.join('\n').toStdString();
}

TEST_F(BuiltinService, APortAnotherAccountHoldsLeavesTheServiceWatchingUntilItsChannelCanListen) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hold the port as nobody";
  channeltest::TNobodyListener holder(port);
  ASSERT_TRUE(holder.ok());
  install();
  start();  // ready: it watches
  expectStatus("Installed, running", 0);
  drop("a.txt");
  EXPECT_TRUE(testenv::waitFor([&] { return wasHandled("a.txt"); }, 15000)) << serviceLog().toStdString();
  EXPECT_TRUE(serviceLog().contains(
      QStringLiteral(
          "Error initializing the service log channel: Cannot listen on 127.0.0.1:%1: Address already "
          "in use; the service watches without it and tries again every 10 seconds")
          .arg(port)))
      << serviceLog().toStdString();

  holder.release();
  const QString listens = QStringLiteral("The service log channel listens on 127.0.0.1:%1 now").arg(port);
  ASSERT_TRUE(testenv::waitFor([&] { return serviceLog().contains(listens); }, 30000))
      << serviceLog().toStdString();
  channeltest::TRawClient client(port);
  const QStringList lines = client.currentLog();
  ASSERT_FALSE(lines.isEmpty());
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
  EXPECT_TRUE(testenv::waitFor([&] { return processStartTime(pid) == 0; }, 5000));
  expectStatus("Installed, stopped", 3);
  start();
  expectStatus("Installed, running", 0);
  const pid_t again = TBuiltinServiceManager().mainPid();
  EXPECT_NE(again, pid);
  // SIGINT stops it as SIGTERM does.
  ASSERT_EQ(::kill(again, SIGINT), 0);
  EXPECT_TRUE(testenv::waitFor([&] { return processStartTime(again) == 0; }, 10000));
  expectStatus("Installed, stopped", 3);
  EXPECT_TRUE(serviceLog().contains("Service - Stop\r\n")) << serviceLog().toStdString();
}

TEST_F(BuiltinService, AServiceWithoutSettingsDocumentFailsToStartAndSaysSo) {
  install({});
  const TResult r = svc({"/start"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(
      r.Err.contains("The service seems to have started and then stopped. There may be a configuration "
                     "problem.\r\nPlease check the service log file."))
      << r.Err.toStdString();
  EXPECT_TRUE(serviceLog().contains("Error initializing service: The service settings document"))
      << serviceLog().toStdString();
  expectStatus("Installed, stopped", 3);
  // Pausing or stopping what does not run fails or does nothing.
  EXPECT_EQ(svc({"/pause"}).Code, 1);
  EXPECT_EQ(svc({"/stop"}).Code, 0);
}

TEST_F(BuiltinService, InstallChecksAccountAndDocumentAndNeverKeepsThePassword) {
  writeFile(base + "broken.tvx",
            QString(readFile(base + "doc.tvx")).replace("handle.sh", "missing.sh").toUtf8());
  const struct {
    QStringList Args;
    const char* Error;
  } refused[] = {
      {{"/install", "/user=no-such-account-here"}, "There is no account \"no-such-account-here\""},
      {{"/install", "/user=HOST\\root"}, "is not a local account name"},
      {{"/install", "/F=broken.tvx"}, "cannot be used by the service"},
      {{"/install", "/port=70000"}, "Invalid port: 70000"},
  };
  for (const auto& c : refused) {
    const TResult r = svc(c.Args);
    EXPECT_EQ(r.Code, 1) << c.Args.join(' ').toStdString();
    EXPECT_TRUE(r.Err.contains(c.Error)) << r.Err.toStdString();
    expectStatus("Not installed", 4);
  }

  const TResult r = svc({"/install", "/silent", "/F=doc.tvx", "/user=daemon", "/pass=very secret words"});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_FALSE(r.Out.contains("installed successfully"));
  EXPECT_TRUE(r.Out.contains("run any command as the account daemon."));
  EXPECT_TRUE(readFile(TBuiltinServiceManager::unitFileName()).contains("\nUser=daemon\n"));
  TServiceSettings stored;
  stored.Reload();
  EXPECT_TRUE(stored.UseAccount());
  EXPECT_EQ(stored.UserName(), "daemon");
  EXPECT_EQ(stored.Password(), "");
  EXPECT_EQ(stored.Port(), 0);
  for (const QString& folder : {root, base + "public", base + "data", base + "home"}) {
    QProcess grep;
    grep.start("grep", {"-rl", "secret words", folder});
    grep.waitForFinished();
    EXPECT_EQ(grep.readAllStandardOutput(), "") << folder.toStdString();
  }
}
