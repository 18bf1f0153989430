// The unit text, the state tables and the install-mode parsing of the service object.
#include <gtest/gtest.h>

#include <QDir>

#include "base/appfolders.h"
#include "service/builtinservicemanager.h"
#include "service/servicecontrol.h"
#include "service/servicepaths.h"
#include "service/serviceunit.h"
#include "service/systemdservicemanager.h"
#include "service/tolvaneservice.h"
#include "testenv.h"

TEST(ServiceUnit, HostileValuesSurviveTheUnitText) {
  TServiceUnit u = TServiceUnit::standard("/opt/my tools/to\"l%v$ane\\x", "svcuser");
  u.Environment.append(qMakePair(QString("ODD"), QString("a \"quoted\" %h $HOME\\ value")));
  const QString text = u.toText();
  // In ExecStart the path is quoted. Each quote and backslash gets a leading backslash, % becomes
  // %% and $ becomes $$, and the /svc argument follows.
  EXPECT_TRUE(text.contains("ExecStart=\"/opt/my tools/to\\\"l%%v$$ane\\\\x\" /svc\n")) << text.toStdString();
  // ConditionFileIsExecutable takes the path unquoted, so only % is doubled there.
  EXPECT_TRUE(text.contains("ConditionFileIsExecutable=/opt/my tools/to\"l%%v$ane\\x\n"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("Type=notify\n"));
  EXPECT_TRUE(text.contains("KillMode=process\n"));
  EXPECT_TRUE(text.contains("User=svcuser\n"));
  EXPECT_TRUE(text.contains("SupplementaryGroups=tolvane\n"));
  // HOME and TEMP are written as quoted Environment lines pointing under /var/lib/tolvane/.
  EXPECT_TRUE(text.contains("Environment=\"HOME=/var/lib/tolvane/\"\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("Environment=\"TEMP=/var/lib/tolvane/tmp/\"\n"));
  // None of these sandboxing keys may appear in the unit text.
  for (const char* forbidden : {"ProtectSystem", "ProtectHome", "PrivateTmp", "NoNewPrivileges"})
    EXPECT_FALSE(text.contains(forbidden)) << forbidden;

  // Parsing the text back must give the same ExecStart and environment pairs, so the escaping and
  // its undoing match. The description comes from standard itself.
  const TServiceUnit back = TServiceUnit::fromText(text);
  EXPECT_EQ(back.ExecStart, u.ExecStart);
  EXPECT_EQ(back.User, "svcuser");
  EXPECT_EQ(back.SupplementaryGroups, QStringList{"tolvane"});
  EXPECT_EQ(back.Environment, u.Environment);
  EXPECT_EQ(back.Description,
            "Tolvane Service: Watches for file changes and executes various actions as a result.");
}

// Each line must exist, and the last '[' before it must open the expected section.
// text.left(at).section('[', -1) is everything after that '[', and l.Section + 1 skips the '[' of
// "[Unit]", so the comparison is with "Unit]".
TEST(ServiceUnit, AFailedServiceIsStartedAgainWithinAStartLimitAndSighupReloadsIt) {
  const QString text = TServiceUnit::standard("/opt/tolvane/tolvane", "").toText();
  const struct {
    const char* Section;
    const char* Line;
  } lines[] = {{"[Unit]", "StartLimitIntervalSec=300\n"},
               {"[Unit]", "StartLimitBurst=5\n"},
               {"[Service]", "Restart=on-failure\n"},
               {"[Service]", "ExecReload=/bin/kill -HUP $MAINPID\n"},
               {"[Service]", "RestartSec=5\n"}};
  for (const auto& l : lines) {
    const qsizetype at = text.indexOf(QLatin1String(l.Line));
    ASSERT_GE(at, 0) << l.Line << text.toStdString();
    EXPECT_TRUE(text.left(at).section(QLatin1Char('['), -1).startsWith(QLatin1String(l.Section + 1)))
        << l.Line << " belongs to " << l.Section;
  }
}

// An empty account means root and writes no User= line. fromText throws when ExecStart is missing
// or its opening quote is never closed.
TEST(ServiceUnit, RootHasNoUserLineAndAMissingExecStartIsRefused) {
  EXPECT_FALSE(TServiceUnit::standard("/opt/tolvane/tolvane", "").toText().contains("User="));
  EXPECT_THROW(TServiceUnit::fromText("[Service]\nType=notify\n"), std::exception);
  EXPECT_THROW(TServiceUnit::fromText("[Service]\nExecStart=\"/a b\n"), std::exception);
}

// not-found gives 0, and loaded with inactive or failed gives 1. activating gives 2, deactivating
// 3 and active 4. masked gives -2, while an unknown ActiveState or unparsable text gives -1.
// MainPID comes back through pid.
TEST(ServiceState, SystemctlShowOutputGivesTheState) {
  const struct {
    const char* Output;
    int State;
    pid_t Pid;
  } cases[] = {
      {"LoadState=not-found\nActiveState=inactive\nSubState=dead\nMainPID=0\n", 0, 0},
      {"LoadState=loaded\nActiveState=inactive\nSubState=dead\nMainPID=0\n", 1, 0},
      {"LoadState=loaded\nActiveState=failed\nSubState=failed\nMainPID=0\n", 1, 0},
      {"LoadState=loaded\nActiveState=activating\nSubState=start\nMainPID=77\n", 2, 77},
      {"LoadState=loaded\nActiveState=deactivating\nSubState=stop-sigterm\nMainPID=77\n", 3, 77},
      {"LoadState=loaded\nActiveState=active\nSubState=running\nMainPID=4242\n", 4, 4242},
      {"LoadState=masked\nActiveState=inactive\nSubState=dead\nMainPID=0\n", -2, 0},
      {"LoadState=loaded\nActiveState=maintenance\nSubState=x\nMainPID=0\n", -1, 0},
      {"garbage", -1, 0},
  };
  for (const auto& c : cases) {
    pid_t pid = 0;
    EXPECT_EQ(TSystemdServiceManager::stateFromShow(c.Output, &pid), c.State) << c.Output;
    EXPECT_EQ(pid, c.Pid) << c.Output;
  }
}

// Only running (4) exits 0; an installed state that is not running exits 3, and not-installed or
// error states exit 4. An unknown number keeps its value in the text and uses the plain window
// text colour.
TEST(ServiceState, StatusTextsColoursAndExitCodes) {
  const struct {
    int State;
    const char* Text;
    TServiceStatusColour Colour;
    int Exit;
  } cases[] = {
      {-3, "Error opening service manager", sscRed, 4},
      {-2, "Not installed", sscRed, 4},
      {-1, "Error querying service status", sscRed, 4},
      {0, "Not installed", sscRed, 4},
      {1, "Installed, stopped", sscMaroon, 3},
      {2, "Installed, starting", sscRed, 3},
      {3, "Installed, stopping", sscRed, 3},
      {4, "Installed, running", sscHotLight, 0},
      {5, "Installed, continuing", sscRed, 3},
      {6, "Installed, pausing", sscRed, 3},
      {7, "Installed, paused", sscRed, 3},
      {9, "Unknown status: 9", sscWindowText, 4},
  };
  for (const auto& c : cases) {
    const TServiceStatusText t = ServiceStatusDisplay(c.State);
    EXPECT_EQ(t.Text, c.Text);
    EXPECT_EQ(t.Colour, c.Colour) << c.State;
    EXPECT_EQ(serviceStatusExitCode(c.State), c.Exit) << c.State;
  }
}

// The run-state file records the writer's process id. A reader with another pid gets an empty
// text, which runStateToServiceState treats as running (4), while "paused" gives 7.
// TOLVANE_SERVICE_ROOT points the service paths into the test folder and is unset at the end so
// later tests see the default root.
TEST(ServiceState, RunStateCountsOnlyForTheProcessThatWroteIt) {
  qputenv("TOLVANE_SERVICE_ROOT", (testenv::testFolder() + "root").toUtf8());
  writeServiceRunState("paused");
  EXPECT_EQ(readServiceRunState(::getpid()), "paused");
  EXPECT_EQ(runStateToServiceState(readServiceRunState(::getpid())), 7);
  EXPECT_EQ(readServiceRunState(::getpid() + 1), "");
  EXPECT_EQ(runStateToServiceState(readServiceRunState(::getpid() + 1)), 4);
  removeServiceRunState();
  EXPECT_EQ(readServiceRunState(::getpid()), "");
  qunsetenv("TOLVANE_SERVICE_ROOT");
}

// Control code 4 is not an action ControlServiceAndWait knows, so it throws with the code in its
// message; FAIL catches a call that returns instead.
TEST(ServiceControl, UnknownActionIsNotImplemented) {
  TBuiltinServiceManager manager;
  try {
    ControlServiceAndWait(manager, 4);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Not implemented: 4");
  }
}

// Switches match whatever their case and whether they start with / or -. "/install" and
// "/uninstall" both set install mode, but "/installer" does not. The /user= value becomes the
// account, and in install mode no engine is built.
TEST(TolvaneService, InstallModeTakesTheAccountAndDropsThePassword) {
  TBuiltinServiceManager manager;
  const struct {
    QStringList Parameters;
    bool Install;
    const char* Account;
  } cases[] = {
      {{"/svc", "/install", "/silent", "/user=alice", "/pass=two words"}, true, "alice"},
      {{"-SVC", "-Uninstall", "/USER=bob"}, true, "bob"},
      {{"/svc", "/install"}, true, ""},
      {{"/svc", "/installer"}, false, ""},
  };
  for (const auto& c : cases) {
    TTolvaneService service(c.Parameters, manager, kServiceName);
    EXPECT_TRUE(service.created());
    EXPECT_EQ(service.installMode(), c.Install) << c.Parameters.join(' ').toStdString();
    EXPECT_EQ(service.account(), c.Account);
    EXPECT_FALSE(service.hasEngine() && c.Install);
  }
}

// A name other than kServiceName leaves the object uncreated, and ServiceStart then refuses to
// start.
TEST(TolvaneService, AnotherNameIsNotCreatedAndDoesNotStart) {
  TBuiltinServiceManager manager;
  TTolvaneService service({"/svc"}, manager, "OtherService");
  EXPECT_FALSE(service.created());
  EXPECT_FALSE(service.ServiceStart());
}

// With no settings document under the test root, ServiceExecute fails. Pause releases the engine,
// and continue cannot rebuild it without the document.
TEST(TolvaneService, PauseFreesTheEngineAndContinueWithoutDocumentStaysPaused) {
  qputenv("TOLVANE_SERVICE_ROOT", (testenv::testFolder() + "root").toUtf8());
  TBuiltinServiceManager manager;
  TTolvaneService service({"/svc"}, manager, kServiceName);
  ASSERT_TRUE(service.created());
  EXPECT_TRUE(service.hasEngine());
  EXPECT_FALSE(service.ServiceExecute());  // no settings document yet
  EXPECT_TRUE(service.ServicePause());
  EXPECT_FALSE(service.hasEngine());
  EXPECT_FALSE(service.ServiceContinue());
  EXPECT_FALSE(service.hasEngine());
  qunsetenv("TOLVANE_SERVICE_ROOT");
}
