// The service's state read on the reader's own thread: its answer reaches the main thread, and an
// answer read before a readNow() never replaces the state readNow() found. The service manager is
// the built-in one in the test's own folder; registering the service turns "not installed" (0)
// into "stopped" (1).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <functional>
#include <utility>

#include "base/modulefile.h"
#include "service/builtinservicemanager.h"
#include "testenv.h"
#include "ui/service/servicestatusreader.h"

namespace {

// Runs a step when the next queued call reaches the watched object, before that call runs.
class TQueuedCallHook final : public QObject {
 public:
  explicit TQueuedCallHook(std::function<void()> step) : FStep(std::move(step)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MetaCall && FStep) std::exchange(FStep, nullptr)();
    return false;
  }
  bool done() const { return !FStep; }

 private:
  std::function<void()> FStep;
};

class ServiceStatusReader : public testing::Test {
 protected:
  void SetUp() override {
    qputenv("TOLVANE_SERVICE_MANAGER", "builtin");
    qputenv("TOLVANE_SERVICE_ROOT", (testenv::testFolder() + "service-root").toUtf8());
  }
  void TearDown() override {
    qunsetenv("TOLVANE_SERVICE_MANAGER");
    qunsetenv("TOLVANE_SERVICE_ROOT");
  }
  static void registerService() {
    TBuiltinServiceManager manager;
    TServiceError error;
    ASSERT_TRUE(manager.connectManager(error)) << error.Text.toStdString();
    ASSERT_TRUE(manager.writeService(TServiceUnit::standard(ModuleFileName(), QString()), error))
        << error.Text.toStdString();
  }
};

TEST_F(ServiceStatusReader, AnAnswerReadBeforeReadNowIsDropped) {
  TServiceStatusReader status;
  QList<int> told;
  QObject::connect(&status, &TServiceStatusReader::stateRead, [&](int state) { told << state; });

  status.request();
  ASSERT_TRUE(testenv::waitFor([&] { return !told.isEmpty(); }));
  EXPECT_EQ(told, QList<int>{0});
  EXPECT_TRUE(status.hasRead());

  // A command registers the service while a read is under way; the read's answer ("not
  // installed") is already on its way when the command's readNow() finds "stopped".
  TQueuedCallHook hook([&] {
    registerService();
    EXPECT_EQ(status.readNow(), 1);
  });
  status.installEventFilter(&hook);
  told.clear();
  status.request();
  ASSERT_TRUE(testenv::waitFor([&] { return hook.done(); }));
  QCoreApplication::processEvents();
  status.removeEventFilter(&hook);
  EXPECT_EQ(status.state(), 1);
  EXPECT_EQ(told, QList<int>{1}) << "the older answer is not told";

  // The dropped answer ended its read: the next request reads again.
  status.request();
  ASSERT_TRUE(testenv::waitFor([&] { return told.size() == 2; }));
  EXPECT_EQ(told.last(), 1);
  EXPECT_EQ(status.state(), 1);
}

}  // namespace
