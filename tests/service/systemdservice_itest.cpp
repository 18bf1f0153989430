// The systemd back end where systemd does not run: a recording "systemctl" on the PATH answers
// and writes down every call, so the exact calls of install, status, start, pause, continue,
// stop and uninstall are checked. And the generated unit passes "systemd-analyze verify".
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <signal.h>

#include "base/appfolders.h"
#include "service/sdnotify.h"
#include "service/servicepaths.h"
#include "service/serviceunit.h"
#include "service/systemdservicemanager.h"
#include "settings/servicesettings.h"
#include "settings/settings.h"
#include "testenv.h"

namespace {
using testenv::readFile;
using testenv::writeFile;

// The script named systemctl in base/bin answers in place of systemd and appends each call's
// arguments to base/calls. show.out holds the state that show prints. start makes the unit active
// with MainPID 4242 and writes "4242 running" to the run-state file. A kill whose fourth argument
// is SIGUSR1 writes "paused", and any other signal writes "running". disable removes show.out, so
// show reports not-found again.
class RecordingSystemctl : public testing::Test {
 protected:
  void SetUp() override {
    base = testenv::testFolder();
    root = base + "root";
    QDir().mkpath(base + "bin");
    QDir().mkpath(base + "watched");
    // Answers "show" from show.out; start, stop and the signals change it as systemd would, and
    // the service's answer to a signal is its run-state file. A file fail.<verb> makes that verb
    // fail with its text.
    const QByteArray b = base.toUtf8();
    writeFile(
        base + "bin/systemctl",
        "#!/bin/sh\n"
        "echo \"$*\" >> '" +
            b +
            "calls'\n"
            "verb=$1; [ \"$1\" = kill ] && verb=kill-$5\n"
            "if [ -f '" +
            b + "fail.'$verb ]; then cat '" + b +
            "fail.'$verb >&2; exit 1; fi\n"
            "state() { printf 'LoadState=loaded\\nActiveState=%s\\nSubState=x\\nMainPID=%s\\n' $1 $2 > '" +
            b +
            "show.out'; }\n"
            "case \"$1\" in\n"
            "  show) cat '" +
            b +
            "show.out' 2>/dev/null || printf "
            "'LoadState=not-found\\nActiveState=inactive\\nSubState=dead\\nMainPID=0\\n' ;;\n"
            "  enable) state inactive 0 ;;\n"
            "  start) state active 4242; echo '4242 running' > '" +
            root.toUtf8() +
            "/var/lib/tolvane/TolvaneService.state' ;;\n"
            "  stop) state inactive 0 ;;\n"
            "  disable) rm -f '" +
            b +
            "show.out' ;;\n"
            "  kill) [ \"$4\" = SIGUSR1 ] && s=paused || s=running; echo \"4242 $s\" > '" +
            root.toUtf8() +
            "/var/lib/tolvane/TolvaneService.state' ;;\n"
            "  is-system-running) cat '" +
            b +
            "system.out' 2>/dev/null || echo running ;;\n"
            "esac\n",
        true);
  }

  // Reading the calls deletes the file, so each check sees only the calls made since the previous
  // read.
  QStringList calls() {
    const QStringList c = QString::fromUtf8(readFile(base + "calls")).split('\n', Qt::SkipEmptyParts);
    QFile::remove(base + "calls");
    return c;
  }

  struct TResult {
    int Code = -1;
    QString Out, Err;
  };
  // Runs the built program with /svc plus args. The script comes first on PATH, the systemd back
  // end is chosen, and all service paths lie under root. Code stays -1 if the program does not
  // finish within 60 s.
  TResult svc(const QStringList& args) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", base + "bin:" + env.value("PATH"));
    env.insert("TOLVANE_SERVICE_MANAGER", "systemd");
    env.insert("TOLVANE_SERVICE_ROOT", root);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(base);
    p.start(QStringLiteral(TOLVANE_EXE), QStringList{"/svc"} + args);
    TResult r;
    if (!p.waitForFinished(60000)) return r;
    r.Code = p.exitCode();
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }

  QString base, root;
};

// The query every state check sends, in this exact form.
const QString kShow = "show -p LoadState,ActiveState,SubState,MainPID TolvaneService.service";
}  // namespace

// One service goes through its whole life. Each expected list fixes both which calls are made and
// their order, so an extra, missing or reordered call fails.
TEST_F(RecordingSystemctl, EveryOperationMakesExactlyTheseSystemctlCalls) {
  TResult r = svc({"/status"});
  EXPECT_EQ(r.Out, "Not installed\n");
  EXPECT_EQ(r.Code, 4);
  EXPECT_EQ(calls(), QStringList{kShow});

  r = svc({"/install", "/user=daemon"});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_TRUE(r.Out.contains("Service installed successfully (systemd back end)"));
  // Asked first whether a service runs (it would keep its earlier settings until restarted).
  EXPECT_EQ(calls(), (QStringList{kShow, "daemon-reload", "enable TolvaneService.service"}));
  // The unit lands under root/etc/systemd/system; ExecStart names the built program with /svc, and
  // /user=daemon becomes User=daemon.
  const QString unit = QString::fromUtf8(readFile(root + "/etc/systemd/system/TolvaneService.service"));
  EXPECT_TRUE(unit.contains(QStringLiteral("ExecStart=%1 /svc\n").arg(TOLVANE_EXE))) << unit.toStdString();
  EXPECT_TRUE(unit.contains("\nUser=daemon\n"));

  r = svc({"/status"});
  EXPECT_EQ(r.Out, "Installed, stopped\n");
  EXPECT_EQ(r.Code, 3);
  EXPECT_EQ(calls(), QStringList{kShow});

  r = svc({"/start"});
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  // The state is queried twice before start and once after it.
  EXPECT_EQ(calls(), (QStringList{kShow, kShow, "start TolvaneService.service", kShow}));

  r = svc({"/pause"});
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  // Pause sends SIGUSR1 and continue sends SIGUSR2, both only to the main process.
  EXPECT_EQ(calls(),
            (QStringList{kShow, kShow, "kill --kill-whom=main -s SIGUSR1 TolvaneService.service", kShow}));
  // The status reads paused because the script's kill wrote "4242 paused", and show reports
  // MainPID 4242, so the run state belongs to the listed process.
  EXPECT_EQ(svc({"/status"}).Out, "Installed, paused\n");
  // Called only to clear the recorded calls.
  calls();

  r = svc({"/continue"});
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(calls(),
            (QStringList{kShow, kShow, "kill --kill-whom=main -s SIGUSR2 TolvaneService.service", kShow}));

  r = svc({"/stop"});
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  // Stop queries the state once before and once after.
  EXPECT_EQ(calls(), (QStringList{kShow, "stop TolvaneService.service", kShow}));

  // A service that ends before it reports that it runs: systemctl says "Job for ... failed".
  writeFile(base + "fail.start",
            "Job for TolvaneService.service failed because the control process exited with "
            "error code.\n");
  // When systemctl reports the job failed, the program prints its own explanation. Otherwise, as
  // next, it puts "Cannot start service: " before systemctl's text, and both cases exit 1.
  r = svc({"/start"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Err.contains("The service seems to have started and then stopped.")) << r.Err.toStdString();
  // Refused by polkit: systemctl's own words.
  writeFile(base + "fail.start", "Failed to start TolvaneService.service: Access denied\n");
  r = svc({"/start"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Err.contains("Cannot start service: Failed to start TolvaneService.service: Access denied"))
      << r.Err.toStdString();
  calls();

  // Without /user= the unit is rewritten with no User= line and the daemon reloaded; nothing is
  // started or stopped.
  r = svc({"/account"});
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(calls(), (QStringList{kShow, "daemon-reload"}));
  EXPECT_FALSE(readFile(root + "/etc/systemd/system/TolvaneService.service").contains("User="));

  r = svc({"/uninstall"});
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  // Uninstall disables the unit, reloads the daemon and deletes the unit file.
  EXPECT_EQ(calls(), (QStringList{kShow, kShow, "disable TolvaneService.service", "daemon-reload"}));
  EXPECT_FALSE(QFile::exists(root + "/etc/systemd/system/TolvaneService.service"));
}

// daemon-reload fails, so the install must undo all of its work. Its error output carries
// systemctl's text, and neither the unit file nor the /var/lib/tolvane folder remains. /F= names a
// settings document relative to the working directory base.
TEST_F(RecordingSystemctl, AnInstallationSystemdRefusesLeavesNothingBehind) {
  writeFile(base + "fail.daemon-reload", "Failed to reload daemon: Transport endpoint is not connected\n");
  writeFile(base + "doc.tvx", "");
  {
    TSettings doc;
    doc.setFolder(base + "watched");
    doc.setCommand(base + "bin/systemctl");
    doc.setHowToRun(0);
    doc.saveToFile(base + "doc.tvx");
  }
  const TResult r = svc({"/install", "/F=doc.tvx"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Err.contains("Transport endpoint is not connected")) << r.Err.toStdString();
  EXPECT_FALSE(QFile::exists(root + "/etc/systemd/system/TolvaneService.service"));
  EXPECT_FALSE(QFile::exists(root + "/var/lib/tolvane")) << "no folder, document or store stays";
}

TEST_F(RecordingSystemctl, ServiceReportsReadyOnlyWhenListeningAndAStopWhileTheSystemGoesDownIsAShutdown) {
  qputenv("TOLVANE_SERVICE_ROOT", root.toUtf8());
  QDir().mkpath(PublicDocumentsFolder());
  quint16 port = 0;
  {
    // Listening on port 0 gets a free port, which is released when the block ends, so the store
    // can name a port that is not in use.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    port = probe.serverPort();
  }
  TServiceSettings store;
  store.setPort(port);
  store.Save();
  {
    TSettings doc;
    doc.setFolder(base + "watched");
    doc.setCommand(base + "bin/systemctl");
    doc.setHowToRun(0);
    doc.saveToFile(ServiceConfigFile());
  }
  // is-system-running now answers "stopping", as while the system goes down.
  writeFile(base + "system.out", "stopping\n");

  TNotifySocket manager;
  QProcess service;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("PATH", base + "bin:" + env.value("PATH"));
  env.insert("TOLVANE_SERVICE_MANAGER", "systemd");
  env.insert("LOCALAPPDATA", root + "/var/lib/tolvane/");
  // NOTIFY_SOCKET points the service's readiness messages at TNotifySocket.
  env.insert("NOTIFY_SOCKET", QString::fromLatin1(manager.name()));
  service.setProcessEnvironment(env);
  service.start(QStringLiteral(TOLVANE_EXE), {"/svc"});
  ASSERT_TRUE(service.waitForStarted());
  QByteArray ready;
  ASSERT_TRUE(testenv::waitFor(
      [&] {
        // Messages are gathered for up to 20 s until one holds READY=1.
        if (const auto m = manager.receive(pid_t(service.processId()))) ready += *m;
        return ready.contains("READY=1");
      },
      20000))
      << service.readAllStandardError().toStdString();
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, port);
  // The connection succeeds right after READY=1, so the port was already listening when readiness
  // was reported.
  EXPECT_TRUE(client.waitForConnected(2000));

  ::kill(pid_t(service.processId()), SIGTERM);
  ASSERT_TRUE(service.waitForFinished(20000));
  EXPECT_EQ(service.exitCode(), 0);
  const QString log = QString::fromUtf8(readFile(serviceDiagnosticLogFile()));
  // With the system stopping, SIGTERM is logged as a shutdown and not as a stop; the service asked
  // is-system-running to tell the two apart.
  EXPECT_TRUE(log.contains("Service - Shutdown")) << log.toStdString();
  EXPECT_FALSE(log.contains("Service - Stop\r\n"));
  EXPECT_TRUE(calls().contains("is-system-running"));
  qunsetenv("TOLVANE_SERVICE_ROOT");
}

// The unit is checked once without an account (root) and once with daemon. verify must exit 0 and
// also print nothing, so a warning alone fails the check too.
TEST(SystemdUnit, GeneratedUnitPassesSystemdAnalyzeVerify) {
  const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
  ASSERT_FALSE(analyze.isEmpty()) << "systemd-analyze is installed by scripts/install-deps.sh";
  for (const QString& account : {QString(), QStringLiteral("daemon")}) {
    const QString folder = testenv::testFolder() + "unit" + account;
    QDir().mkpath(folder);
    const QString file = folder + "/TolvaneService.service";
    testenv::writeFile(file, TServiceUnit::standard(QStringLiteral(TOLVANE_EXE), account).toText().toUtf8());
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(analyze, {"verify", file});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(p.readAll()), "") << readFile(file).toStdString();
  }
}
