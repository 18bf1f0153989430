// The service object with a real engine watching a real folder, and its log channel on a port
// that another account holds first.
#include "service/tolvaneservice.h"

#include <gtest/gtest.h>

#include <QDir>

#include <unistd.h>

#include "base/appfolders.h"
#include "channeltestsupport.h"
#include "service/builtinservicemanager.h"
#include "service/servicelogserver.h"
#include "service/servicepaths.h"
#include "settings/servicesettings.h"
#include "settings/settings.h"
#include "testenv.h"

using channeltest::diagnosticLog;
using channeltest::TNobodyListener;
using channeltest::TRawClient;

TEST(TolvaneServiceChannel, APortAnotherAccountHoldsLeavesTheServiceWatchingAndIsTriedAgainSayingSoOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hold the port as nobody";
  TNobodyListener holder;
  ASSERT_TRUE(holder.ok());
  const QString base = testenv::testFolder();
  qputenv("TOLVANE_SERVICE_ROOT", (base + "root").toUtf8());
  registerSettingsClasses();
  QDir().mkpath(base + "watched");
  QDir().mkpath(PublicDocumentsFolder());
  testenv::writeFile(base + "handle.sh", "#!/bin/sh\n", true);
  {
    TSettings s;
    s.setFolder(base + "watched");
    s.setCommand(base + "handle.sh");
    s.setCommandLine("%FILE%");
    s.setHowToRun(0);
    s.saveToFile(ServiceConfigFile());
    TServiceSettings store;
    store.setPort(holder.port());
    store.Save();
  }

  TBuiltinServiceManager manager;
  TTolvaneService service({"/svc"}, manager, kServiceName);
  int executed = -1;
  QObject::connect(&service, &TTolvaneService::executed, [&](bool ok) { executed = ok; });
  ASSERT_TRUE(service.ServiceStart());
  ASSERT_TRUE(service.ServiceExecute()) << diagnosticLog().toStdString();
  ASSERT_TRUE(testenv::waitFor([&] { return executed >= 0; }, 20000));
  EXPECT_EQ(executed, 1) << "the service runs without its channel";
  EXPECT_TRUE(service.channelWaiting());
  EXPECT_FALSE(service.server()->Active());
  // Tries while the port stays taken say nothing more.
  service.ChannelRetryTimerTimer();
  service.ChannelRetryTimerTimer();
  EXPECT_FALSE(service.server()->Active());

  holder.release();
  service.ChannelRetryTimerTimer();
  ASSERT_TRUE(service.server()->Active());
  EXPECT_FALSE(service.channelWaiting());
  EXPECT_EQ(service.server()->port(), holder.port());
  const QString live = TRawClient(holder.port()).currentLog().join('\n');
  EXPECT_EQ(live.count("The service log channel cannot listen (Cannot listen on 127.0.0.1:" +
                       QString::number(holder.port()) + ": Address already in use)"),
            1)
      << live.toStdString();
  EXPECT_EQ(live.count("tried again every 10 seconds; the watch goes on"), 1) << live.toStdString();
  EXPECT_EQ(
      live.count("The service log channel listens on 127.0.0.1:" + QString::number(holder.port()) + " now"),
      1)
      << live.toStdString();
  EXPECT_EQ(diagnosticLog().count("Error initializing the service log channel: Cannot listen on"), 1)
      << diagnosticLog().toStdString();
  EXPECT_TRUE(service.StopEngine());
  qunsetenv("TOLVANE_SERVICE_ROOT");
}
