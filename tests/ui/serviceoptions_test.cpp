// The dialog "Service options": the account it accepts, what it enables in each state of the
// service, and what pressing OK keeps. The service manager is the built-in one in the test's own
// folder; a registered service that never started is a unit file written through it.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "base/appfolders.h"
#include "base/modulefile.h"
#include "service/builtinservicemanager.h"
#include "settings/servicesettings.h"
#include "testenv.h"
#include "ui/service/servicecommands.h"
#include "ui/service/serviceoptionsform.h"
#include "ui/service/servicestatusreader.h"
#include "uitest.h"

namespace {

class ServiceOptions : public testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before each test body, so both variables are in place before show() or
    // registerService() build anything that reads them.
    qputenv("TOLVANE_SERVICE_MANAGER", "builtin");
    qputenv("TOLVANE_SERVICE_ROOT", (testenv::testFolder() + "service-root").toUtf8());
  }
  void TearDown() override {
    // The dialog is destroyed first, while the settings, status reader and commands it was given
    // still exist and the variables are still set.
    dialog.reset();
    qunsetenv("TOLVANE_SERVICE_MANAGER");
    qunsetenv("TOLVANE_SERVICE_ROOT");
  }
  // Registers the service (stopped) without the installation's other steps.
  void registerService() {
    TBuiltinServiceManager manager;
    TServiceError error;
    // An ASSERT in a void helper only returns from the helper; the calling test goes on, but the
    // failure is still recorded.
    ASSERT_TRUE(manager.connectManager(error)) << error.Text.toStdString();
    // Only the unit is written and nothing is started, so the dialog then reads the service as
    // installed and stopped.
    ASSERT_TRUE(manager.writeService(TServiceUnit::standard(ModuleFileName(), QString()), error))
        << error.Text.toStdString();
  }
  void show() {
    // Assigning a new dialog destroys the previous one, so each call in a loop starts again from
    // the stored settings.
    dialog = std::make_unique<TFServiceOptions>(&settings, status, commands);
    dialog->show();
    // The call with true reads the status at once. The argumentless refresh used later is shown to
    // read at most every 500 ms.
    dialog->RefreshStatus(true);
  }
  void typeAccount(bool use, const QString& name) {
    // A click toggles the box, so it is clicked only when its state differs. It goes through the
    // same signals as a user's click, so the dialog enables or disables the name field.
    if (dialog->chkServiceAccount->isChecked() != use) dialog->chkServiceAccount->click();
    dialog->edtServiceUserName->setText(name);
    // setText does not emit editingFinished. Emitting it here plays the part of leaving the field,
    // which is where the problem is shown and the name trimmed.
    emit dialog->edtServiceUserName->editingFinished();
  }
  // Whether each of Install, Uninstall, Start, Stop, the box and the name can be used.
  QList<bool> enabled() const {
    // The order matches the QList<bool> literals the tests compare against.
    return {dialog->aInstall->isEnabled(),
            dialog->aUninstall->isEnabled(),
            dialog->aStart->isEnabled(),
            dialog->aStop->isEnabled(),
            dialog->chkServiceAccount->isEnabled(),
            dialog->edtServiceUserName->isEnabled()};
  }

  uitest::TDesktopEnvironment env;
  uitest::TModalDriver driver;
  TServiceSettings settings;
  TServiceStatusReader status;
  TServiceCommands commands;
  std::unique_ptr<TFServiceOptions> dialog;
};

TEST_F(ServiceOptions, TheAccountIsAnExistingLocalUserNameWithoutDomain) {
  show();
  const struct {
    const char* name;
    bool use;
    QString account, problem;
  } cases[] = {
      {"root", true, "root", ""},
      {"blanks around a name", true, "  nobody ", ""},
      {"a domain before the name", true, "CORP\\alice",
       "The account \"CORP\\alice\" is not a local account name (no domain)"},
      {"a domain after the name", true, "alice@corp.example",
       "The account \"alice@corp.example\" is not a local account name (no domain)"},
      {"no such account", true, "no-such-account-here",
       "There is no account \"no-such-account-here\" on this system"},
      {"no name", true, "", "Enter the name of a local account of this system"},
      {"box not ticked", false, "CORP\\alice", ""},
  };
  // The dialog is kept across cases, so each case starts from the previous one's box and name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    typeAccount(c.use, c.account);
    EXPECT_EQ(dialog->accountProblem(), c.problem);
    // Leaving the field shows the problem at once (an empty name only once it is used).
    const QString shown = c.account.trimmed().isEmpty() || !c.use ? QString() : c.problem;
    EXPECT_EQ(dialog->lAccountProblem->text(), shown);
    EXPECT_EQ(dialog->lAccountProblem->isVisible(), !shown.isEmpty());
    if (c.problem.isEmpty()) continue;
    // OK refuses it with the reason and the dialog stays.
    driver.press(QMessageBox::Ok);
    dialog->aOK->trigger();
    ASSERT_TRUE(driver.waitDone());
    EXPECT_EQ(driver.texts.last(), c.problem);
    EXPECT_TRUE(dialog->isVisible());
    // A result of 0 is QDialog::Rejected's value: the dialog was not accepted.
    EXPECT_EQ(dialog->result(), 0);
  }
  // The unticked last case leaves its name in the field as typed.
  EXPECT_EQ(dialog->edtServiceUserName->text(), "CORP\\alice");
  typeAccount(true, "  nobody ");
  EXPECT_EQ(dialog->edtServiceUserName->text(), "nobody") << "trimmed on leaving the field";
}

TEST_F(ServiceOptions, HasNoPasswordField) {
  show();
  // The only line edit is the account name.
  EXPECT_EQ(dialog->findChildren<QLineEdit*>().size(), 1);
  for (QLabel* label : dialog->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains("Password"));
}

TEST_F(ServiceOptions, ControlsFollowTheServicesStateAndTheAccountFieldsFollowTheBox) {
  settings.setUseAccount(true);
  settings.setUserName("nobody");
  show();
  EXPECT_EQ(dialog->lSrvStatus->text(), "Not installed");
  EXPECT_EQ(enabled(), QList<bool>({true, false, false, false, true, true}));
  dialog->chkServiceAccount->click();
  EXPECT_EQ(enabled(), QList<bool>({true, false, false, false, true, false}));
  dialog->chkServiceAccount->click();

  registerService();
  dialog->aServiceStatus->trigger();
  EXPECT_EQ(dialog->lSrvStatus->text(), "Installed, stopped");
  // Dark red marks a service that is installed but not running.
  EXPECT_EQ(dialog->lSrvStatus->palette().color(QPalette::WindowText), QColor(0x80, 0, 0));
  EXPECT_EQ(enabled(), QList<bool>({false, true, true, false, true, true}));
  // The buttons follow their actions.
  EXPECT_FALSE(dialog->findChild<QPushButton*>("baInstall")->isEnabled());
  EXPECT_TRUE(dialog->findChild<QPushButton*>("baStart")->isEnabled());

  // The idle refresh reads at most every 500 ms.
  QFile::remove(TBuiltinServiceManager::unitFileName());
  // The status was read within 500 ms by the trigger above, so this refresh keeps the old text.
  // waitFor then sees a later read report the removed unit.
  dialog->RefreshStatus();
  EXPECT_EQ(dialog->lSrvStatus->text(), "Installed, stopped");
  EXPECT_TRUE(testenv::waitFor([&] { return dialog->lSrvStatus->text() == "Not installed"; }, 3000));
}

TEST_F(ServiceOptions, TheAccountCountsAsChangedOnlyOnceAServiceIsInstalled) {
  const struct {
    const char* name;
    bool storedUse = false;
    QString storedName = {};
    bool use = false;
    QString account = {};
    bool changedInstalled = false;
  } cases[] = {
      {.name = "same account", .storedUse = true, .storedName = "nobody", .use = true, .account = " nobody"},
      {.name = "another account",
       .storedUse = true,
       .storedName = "nobody",
       .use = true,
       .account = "root",
       .changedInstalled = true},
      {.name = "account dropped",
       .storedUse = true,
       .storedName = "nobody",
       .account = "nobody",
       .changedInstalled = true},
      {.name = "account chosen", .use = true, .account = "nobody", .changedInstalled = true},
      {.name = "no account, another name typed", .storedName = "nobody", .account = "root"},
  };
  // The not-installed pass runs first, because the written unit stays in place for the rest of the
  // test.
  for (bool installed : {false, true}) {
    if (installed) registerService();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (installed ? ", installed" : ", not installed"));
      // The stored values are set before show(), so the dialog they build starts from them.
      settings.setUseAccount(c.storedUse);
      settings.setUserName(c.storedName);
      show();
      typeAccount(c.use, c.account);
      // For "same account", " nobody" trims to the stored "nobody", so nothing changes even when
      // installed. For "no account, another name typed", the box is unticked both stored and
      // typed, so the differing name does not count.
      EXPECT_EQ(dialog->AccountChanged(), installed && c.changedInstalled);
    }
  }
}

TEST_F(ServiceOptions, OkKeepsTheAccountInTheWindowsSettingsWithoutWritingTheStore) {
  show();
  typeAccount(true, "nobody");
  dialog->aOK->trigger();
  EXPECT_EQ(dialog->result(), int(QDialog::Accepted));
  EXPECT_TRUE(settings.UseAccount());
  EXPECT_EQ(settings.UserName(), "nobody");
  // driver.unexpected stays empty when no dialog appeared that the test had not arranged for.
  EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('\n').toStdString();
  // Only the installation (as root) writes the store.
  EXPECT_FALSE(QFile::exists(PublicDocumentsFolder() + kServiceStoreName));
}

}  // namespace
