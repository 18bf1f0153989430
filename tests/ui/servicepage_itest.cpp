// The Service page against a real service: the window installs, starts, stops, restarts and
// uninstalls it through its actions and its options dialog ("tolvane /svc ..." run as processes),
// follows its live log over the log channel, and shows its state as it changes, also when a shell
// pauses and continues it. The built-in service manager keeps everything in the test's own folder
// and the log channel has a port of the test's own, so the tests run in parallel.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include "base/appfolders.h"
#include "service/builtinservicemanager.h"
#include "service/servicelogclient.h"
#include "service/servicepaths.h"
#include "settings/servicesettings.h"
#include "settings/settings.h"
#include "testenv.h"
#include "ui/common/taskdialog.h"
#include "ui/pages/notespage.h"
#include "ui/service/serviceactions.h"
#include "ui/service/servicecommands.h"
#include "ui/service/servicelogactions.h"
#include "ui/service/serviceoptionsform.h"
#include "ui/service/servicepage.h"
#include "ui/watching/enginebinding.h"
#include "uitest.h"

namespace {
using uitest::TFormTest;

constexpr int kServiceWaitMs = 60000;
const QString kDisconnected = QStringLiteral("*** disonnected from service log ***");

quint16 freePort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

void clickTask(uitest::TModalDriver& driver, int id, QString* title = nullptr, QString* footer = nullptr) {
  driver.expect([id, title, footer](QWidget* w) {
    if (title) *title = w->windowTitle();
    if (footer)
      if (auto* f = w->findChild<QLabel*>("Footer")) *footer = f->text();
    w->findChild<QAbstractButton*>(QStringLiteral("TaskButton%1").arg(id))->click();
  });
}

class ServicePage : public TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    // A port of the test's own in the service settings store, before the window reads it.
    QDir().mkpath(PublicDocumentsFolder());
    TServiceSettings store;
    store.setPort(freePort());
    store.Save();
  }

  void TearDown() override {
    if (TBuiltinServiceManager().mainPid() > 0) svc({"/stop"});
    TFormTest::TearDown();
  }

  void openWindow(const QStringList& parameters = {}) {
    open(parameters);
    QObject::connect(&service().commands(), &TServiceCommands::started,
                     [this](const QStringList& arguments) { ran << arguments.join(' '); });
  }

  // "tolvane /svc ..." from a shell.
  int svc(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(TOLVANE_EXE), QStringList{"/svc"} + args);
    if (!p.waitForFinished(kServiceWaitMs)) return -1;
    return p.exitCode();
  }

  TServiceActions& service() { return *form->serviceActions(); }
  TServicePage& page() { return service().page(); }
  QAction* action(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }
  QString status() { return page().lSrvStatus->text(); }
  bool waitStatus(const QString& text) {
    return testenv::waitFor([&] { return status() == text && !service().commands().isRunning(); },
                            kServiceWaitMs);
  }
  bool waitIdle() {
    return testenv::waitFor([&] { return !service().commands().isRunning(); }, kServiceWaitMs) &&
           driver.waitDone(kServiceWaitMs);
  }
  QString memo() { return page().memServiceLog->toPlainText(); }
  QString serviceLog() { return QString::fromUtf8(testenv::readFile(serviceDiagnosticLogFile())); }
  // Whether each of Start, Stop and Restart can be used.
  QList<bool> control() {
    return {action("actSrvStart")->isEnabled(), action("actSrvStop")->isEnabled(),
            action("actSrvRestart")->isEnabled()};
  }

  // Works in the options dialog, which the Install action opens.
  void inOptions(const std::function<void(TFServiceOptions&)>& steps) {
    bool done = false;
    driver.expect([&, steps](QWidget* w) {
      auto* dialog = qobject_cast<TFServiceOptions*>(w);
      ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
      steps(*dialog);
      done = true;
      if (dialog->isVisible()) dialog->reject();
    });
    action("actSrvInstall")->trigger();
    EXPECT_TRUE(done);
  }
  bool waitDialogStatus(TFServiceOptions& d, const QString& text) {
    return testenv::waitFor([&] { return d.lSrvStatus->text() == text && !service().commands().isRunning(); },
                            kServiceWaitMs);
  }
  void install(bool useAccount = false, const QString& account = {}) {
    inOptions([&](TFServiceOptions& d) {
      if (d.chkServiceAccount->isChecked() != useAccount) d.chkServiceAccount->click();
      d.edtServiceUserName->setText(account);
      d.findChild<QPushButton*>("baInstall")->click();
      EXPECT_TRUE(waitDialogStatus(d, "Installed, stopped")) << d.lSrvStatus->text().toStdString();
      EXPECT_TRUE(d.aStart->isEnabled());
      EXPECT_TRUE(d.aUninstall->isEnabled());
      EXPECT_FALSE(d.aInstall->isEnabled());
      d.aOK->trigger();
    });
    EXPECT_TRUE(waitStatus("Installed, stopped")) << status().toStdString();
  }
  // The window's settings become the service's document.
  void saveForService() {
    clickTask(driver, kTaskDialogFirstButton);
    driver.press(QMessageBox::Ok);
    action("actSrvSave")->trigger();
    ASSERT_TRUE(driver.waitDone());
  }
  void startService() {
    action("actSrvStart")->trigger();
    ASSERT_TRUE(waitStatus("Installed, running")) << status().toStdString() << serviceLog().toStdString();
  }

  QStringList ran;
};

TEST_F(ServicePage, FollowsTheServiceFromInstallationToRemovalAndShowsItsLiveLog) {
  openWindow({"/F=" + document("doc.tvx")});
  QAction* toggle = action("actSrvLogChange");
  EXPECT_EQ(status(), "Not installed");
  EXPECT_EQ(control(), QList<bool>({true, false, false}));
  EXPECT_FALSE(toggle->isEnabled());
  EXPECT_FALSE(page().bServiceLog->isEnabled());

  saveForService();
  install();
  EXPECT_EQ(ran, QStringList{"/install /silent"});
  EXPECT_EQ(page().lSrvStatus->palette().color(QPalette::WindowText), QColor(0x80, 0, 0));
  EXPECT_EQ(control(), QList<bool>({true, false, false}));

  action("actSrvStart")->trigger();
  EXPECT_EQ(control(), QList<bool>({false, false, false})) << "nothing else while a command runs";
  ASSERT_TRUE(waitStatus("Installed, running")) << serviceLog().toStdString();
  EXPECT_EQ(page().lSrvStatus->palette().color(QPalette::WindowText), page().palette().color(QPalette::Link));
  EXPECT_EQ(control(), QList<bool>({false, true, true}));
  // The log follows the fresh service: its current log first, then each new line.
  ASSERT_TRUE(testenv::waitFor([&] { return memo().contains("[Main]  => Starting watch"); }, 10000))
      << memo().toStdString();
  EXPECT_TRUE(toggle->isChecked());
  EXPECT_EQ(toggle->text(), "Active");
  EXPECT_TRUE(page().bServiceLog->isEnabled());
  testenv::writeFile(base + "watched/arrived.txt", "x");
  EXPECT_TRUE(testenv::waitFor([&] { return memo().contains(base + "watched/arrived.txt"); }, 15000))
      << memo().toStdString();

  // The options dialog while the service runs: only Uninstall and Stop; the account fields are
  // disabled, and OK keeps the stored account whatever they hold.
  service().serviceSettings().setUserName("nobody");
  inOptions([&](TFServiceOptions& d) {
    EXPECT_EQ(d.lSrvStatus->text(), "Installed, running");
    EXPECT_EQ(QList<bool>({d.aInstall->isEnabled(), d.aUninstall->isEnabled(), d.aStart->isEnabled(),
                           d.aStop->isEnabled(), d.chkServiceAccount->isEnabled(),
                           d.edtServiceUserName->isEnabled()}),
              QList<bool>({false, true, false, true, false, false}));
    d.edtServiceUserName->setText("root");
    d.aOK->trigger();
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
  });
  EXPECT_EQ(service().serviceSettings().UserName(), "nobody");
  EXPECT_FALSE(service().serviceSettings().UseAccount());

  // Paused from a shell: the channel closes with the watch.
  ASSERT_EQ(svc({"/pause"}), 0);
  ASSERT_TRUE(waitStatus("Installed, paused"));
  EXPECT_EQ(control(), QList<bool>({false, true, true}));
  EXPECT_TRUE(testenv::waitFor([&] { return memo().endsWith(kDisconnected); })) << memo().toStdString();
  EXPECT_FALSE(toggle->isEnabled());
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_EQ(toggle->text(), "Inactive");

  // Continued: the log follows again once the button asks for it, with the whole current log.
  ASSERT_EQ(svc({"/continue"}), 0);
  ASSERT_TRUE(waitStatus("Installed, running"));
  EXPECT_TRUE(testenv::waitFor([&] { return page().bServiceLog->isEnabled(); }));
  EXPECT_FALSE(toggle->isChecked());
  const qsizetype before = memo().size();
  page().bServiceLog->click();
  EXPECT_TRUE(toggle->isChecked());
  // The connection is made on a thread of its own: the window goes on meanwhile.
  EXPECT_TRUE(testenv::waitFor([&] { return service().log().client().isConnected(); }));
  EXPECT_TRUE(testenv::waitFor([&] { return memo().mid(before).contains("[Main]  => Starting watch"); }))
      << memo().toStdString();
  // The button asks for the opposite: a second click disconnects.
  page().bServiceLog->click();
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_FALSE(service().log().client().isConnected());
  EXPECT_TRUE(memo().endsWith(kDisconnected));
  page().bServiceLog->click();
  EXPECT_TRUE(testenv::waitFor([&] { return service().log().client().isConnected(); }));

  action("actSrvStop")->trigger();
  ASSERT_TRUE(waitStatus("Installed, stopped"));
  EXPECT_TRUE(testenv::waitFor([&] { return memo().endsWith(kDisconnected); })) << memo().toStdString();
  EXPECT_EQ(control(), QList<bool>({true, false, false}));
  EXPECT_FALSE(toggle->isEnabled());

  inOptions([&](TFServiceOptions& d) {
    d.findChild<QPushButton*>("baUninstall")->click();
    EXPECT_TRUE(waitDialogStatus(d, "Not installed"));
    EXPECT_TRUE(d.aInstall->isEnabled());
    d.aOK->trigger();
  });
  EXPECT_TRUE(waitStatus("Not installed"));
  EXPECT_EQ(ran, QStringList({"/install /silent", "/start", "/stop", "/uninstall /silent"}));
  EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('\n').toStdString();
}

TEST_F(ServicePage, AStartThatFailsLeavesTheServicesDiagnosticLogInTheMemo) {
  openWindow();
  // Installed without a settings document: the service ends at once.
  install();
  driver.press(QMessageBox::Ok);
  action("actSrvStart")->trigger();
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(driver.texts.value(0).startsWith("Cannot start service: ") ||
              driver.texts.value(0).startsWith("The service seems to have started and then stopped"))
      << driver.texts.value(0).toStdString();
  EXPECT_TRUE(memo().contains("Error initializing service: The service settings document"))
      << memo().toStdString();
  const QTextCursor caret = page().memServiceLog->textCursor();
  EXPECT_TRUE(caret.atEnd()) << "the last lines show";
  EXPECT_TRUE(waitStatus("Installed, stopped"));
}

TEST_F(ServicePage, SavingForARunningServiceAsksToRestartItAndYesRestartsIt) {
  openWindow({"/F=" + document("doc.tvx")});
  saveForService();
  install();
  startService();
  const pid_t first = TBuiltinServiceManager().mainPid();
  ASSERT_GT(first, 0);

  // Another document for the service: the first question now names the restart in its footer.
  form->openFile(document("other.tvx", [](TSettings& s) { s.setNotes("other"); }));
  QString title, footer, restart;
  clickTask(driver, kTaskDialogFirstButton, &title, &footer);
  driver.press(QMessageBox::Ok);
  clickTask(driver, kTaskDialogFirstButton, &restart);
  action("actSrvSave")->trigger();
  EXPECT_EQ(title, "Save settings for the service?");
  EXPECT_EQ(footer, "New settings will only take effect after restarting the service!");
  EXPECT_EQ(restart, "Restart service?");
  ASSERT_TRUE(testenv::waitFor(
      [&] {
        const pid_t now = TBuiltinServiceManager().mainPid();
        return now > 0 && now != first && status() == "Installed, running" &&
               !service().commands().isRunning();
      },
      kServiceWaitMs))
      << status().toStdString();
  EXPECT_EQ(ran, QStringList({"/install /silent", "/start", "/stop", "/start"}));
  TSettings used;
  used.loadFromFile(ServiceConfigFile());
  EXPECT_EQ(used.Notes(), "other");

  // Restart from its action: stopped, then started again.
  action("actSrvRestart")->trigger();
  ASSERT_TRUE(
      testenv::waitFor([&] { return ran.size() == 6 && !service().commands().isRunning(); }, kServiceWaitMs));
  EXPECT_EQ(ran.mid(4), QStringList({"/stop", "/start"}));
  EXPECT_TRUE(waitStatus("Installed, running"));
  EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('\n').toStdString();
}

TEST_F(ServicePage, TheAccountGoesToTheInstallationAndAChangedOneIsApplied) {
  openWindow();
  install(true, "nobody");
  EXPECT_EQ(ran, QStringList{"/install /silent /user=nobody"});
  EXPECT_TRUE(service().serviceSettings().UseAccount());
  EXPECT_EQ(service().serviceSettings().UserName(), "nobody");
  const QString unit = QString::fromUtf8(testenv::readFile(TBuiltinServiceManager::unitFileName()));
  EXPECT_TRUE(unit.contains("\nUser=nobody\n")) << unit.toStdString();

  inOptions([&](TFServiceOptions& d) {
    EXPECT_TRUE(d.chkServiceAccount->isChecked());
    EXPECT_EQ(d.edtServiceUserName->text(), "nobody");
    // Unchanged: OK runs nothing.
    d.chkServiceAccount->click();
    d.chkServiceAccount->click();
    d.aOK->trigger();
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
  });
  EXPECT_EQ(ran.size(), 1);

  inOptions([&](TFServiceOptions& d) {
    d.chkServiceAccount->click();
    d.aOK->trigger();
    EXPECT_TRUE(testenv::waitFor([&] { return d.result() == QDialog::Accepted; }, kServiceWaitMs));
  });
  EXPECT_EQ(ran.value(1), "/account");
  EXPECT_FALSE(service().serviceSettings().UseAccount());
  TServiceSettings store;
  store.Reload();
  EXPECT_FALSE(store.UseAccount());
  EXPECT_FALSE(
      QString::fromUtf8(testenv::readFile(TBuiltinServiceManager::unitFileName())).contains("User="));
  EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('\n').toStdString();
}

}  // namespace
