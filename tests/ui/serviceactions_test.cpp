// The window's Service page, the service and system-control actions, the questions they ask and
// the last-access switch, drawn offscreen and answered as a user would. Nothing here starts a
// service (servicepage_itest.cpp does): the service manager is the built-in one, kept in the test's
// own folder, with no service installed.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "base/appfolders.h"
#include "service/lastaccess.h"
#include "service/servicelogclient.h"
#include "settings/servicesettings.h"
#include "settings/settings.h"
#include "testenv.h"
#include "ui/common/messagepresenter.h"
#include "ui/frame/classicmenu.h"
#include "ui/pages/folderspage.h"
#include "ui/pages/notespage.h"
#include "ui/service/lastaccessaction.h"
#include "ui/service/serviceactions.h"
#include "ui/service/servicelogactions.h"
#include "ui/service/servicepage.h"
#include "ui/service/servicequestions.h"
#include "ui/watching/enginebinding.h"
#include "uitest.h"

namespace {
using uitest::TFormTest;

// A task dialog as the user sees it.
struct TSeenTask {
  // Title is the window title; Inst and Footer are the texts of the labels with those object
  // names, empty when a label is missing.
  QString Title, Inst, Footer;
  QStringList Captions, Notes;
  // The dialog's width in pixels when it was read.
  int Width = 0;
};

// Buttons are read from kTaskDialogFirstButton upward, one id at a time, stopping at the first
// missing "TaskButton<id>"; Captions and Notes therefore hold the texts and descriptions of
// consecutive buttons only.
TSeenTask seenTask(QWidget* w) {
  TSeenTask t;
  t.Title = w->windowTitle();
  if (auto* inst = w->findChild<QLabel*>("Inst")) t.Inst = inst->text();
  if (auto* footer = w->findChild<QLabel*>("Footer")) t.Footer = footer->text();
  for (int id = kTaskDialogFirstButton;; ++id) {
    auto* b = w->findChild<QCommandLinkButton*>(QStringLiteral("TaskButton%1").arg(id));
    if (!b) break;
    t.Captions << b->text();
    t.Notes << b->description();
  }
  t.Width = w->width();
  return t;
}

// Answers the next task dialog with a button (100, 101) or Escape (2), keeping what it showed.
void answerTask(uitest::TModalDriver& driver, int id, TSeenTask* seen = nullptr) {
  // The handler is queued on the driver and runs when the next dialog appears; what it shows is
  // recorded before the answer closes it.
  driver.expect([id, seen](QWidget* w) {
    if (seen) *seen = seenTask(w);
    // Any other id with no matching button closes the window instead of clicking.
    if (id == kTaskDialogCancel)
      QTest::keyClick(w, Qt::Key_Escape);
    else if (auto* b = w->findChild<QAbstractButton*>(QStringLiteral("TaskButton%1").arg(id)))
      b->click();
    else
      w->close();
  });
}

// Each question is asked three times, answered with each button and with Escape; askQuestion must
// return the answer's id, and the dialog must show the same texts every time.
TEST(ServiceQuestions, EachQuestionShowsItsTextsAndAnswersWithTheChosenButton) {
  uitest::TDesktopEnvironment env;
  uitest::TModalDriver driver;
  const struct {
    const char* name;
    TServiceQuestion question;
    QString title, inst, footer;
    QStringList captions, notes;
    // The question's smallest allowed width, in dialog units.
    int minimumWidthUnits;
  } cases[] = {
      {"service not found",
       serviceNotFoundQuestion(),
       "Service not found!",
       "Before service start, first it must be configured and installed!\n\nDo you want to open the service "
       "options window to configure and install the service?",
       "To open service options window, go to the \"Service\" tab and then select \"Install\".",
       {"Yes", "No"},
       {"Open service options window", "I'll do it later"},
       220},
      {"save settings, service running",
       saveServiceSettingsQuestion(true),
       "Save settings for the service?",
       "Current settings are going to be used for the service!\n\nUse current settings as the service "
       "settings?",
       "New settings will only take effect after restarting the service!",
       {"Yes", "No"},
       {"Override service settings and use current one", "Leave the service settings untouched"},
       220},
      {"save settings, service not running",
       saveServiceSettingsQuestion(false),
       "Save settings for the service?",
       "Current settings are going to be used for the service!\n\nUse current settings as the service "
       "settings?",
       "",
       {"Yes", "No"},
       {"Override service settings and use current one", "Leave the service settings untouched"},
       220},
      {"restart service",
       restartServiceQuestion(),
       "Restart service?",
       "New settings saved!\nDo you want to restart service to use the new settings?",
       "",
       {"Yes", "No"},
       {"Restart service", "I will restart it manually"},
       220},
      {"enable last access",
       lastAccessQuestion(enableLastAccessQuestion()),
       "Enable last access update?",
       "Monitoring of Last Access date is enabled, but this Linux feature is not enabled.\n\nEnable it now?",
       "The change lasts until the next boot.",
       {"Yes", "No"},
       {"Enable last access update in the system", "Do not change it"},
       180},
      {"administrator access",
       lastAccessQuestion(administratorAccessQuestion()),
       "Administrator access required!",
       "Administrator Access is required to change the \"Last Access Update\" setting.\n\nDo you want to "
       "continue?",
       "Prepare administrator user password",
       {"Yes", "Cancel"},
       {"Continue and change settings", ""},
       240},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // kTaskDialogCancel is the id the Escape answer must yield, so all three answers must come
    // back from askQuestion as given.
    for (int answer : {100, 101, kTaskDialogCancel}) {
      TSeenTask seen;
      answerTask(driver, answer, &seen);
      EXPECT_EQ(askQuestion(c.question, nullptr), answer);
      EXPECT_EQ(seen.Title, c.title);
      EXPECT_EQ(seen.Inst, c.inst);
      EXPECT_EQ(seen.Footer, c.footer);
      EXPECT_EQ(seen.Captions, c.captions);
      EXPECT_EQ(seen.Notes, c.notes);
    }
    // The dialog's width in dialog units is a minimum.
    QWidget probe;
    TSeenTask seen;
    answerTask(driver, 100, &seen);
    askQuestion(c.question, nullptr);
    EXPECT_GE(seen.Width, dialogUnitsToPixels(c.minimumWidthUnits, probe) - 1);
  }
  // Any entry in driver.unexpected fails the test and is printed, one per line.
  EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('\n').toStdString();
}

// Shortcuts into the window: actions are looked up by object name, and the service document lies
// in the public documents folder under kServiceDocumentName.
class ServiceActions : public TFormTest {
 protected:
  TServiceActions& service() { return *form->serviceActions(); }
  QAction* action(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }
  QString serviceDocument() { return PublicDocumentsFolder() + kServiceDocumentName; }
};

// A loopback port nothing listens on (it was free a moment ago).
quint16 unusedLoopbackPort() {
  // Binding to port 0 makes the kernel pick a free port on the loopback address; getsockname reads
  // it back, and closing the socket frees it again.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(fd);
  // ntohs turns the port from network to host byte order.
  return ntohs(a.sin_port);
}

TEST_F(ServiceActions, AConnectToTheLogThatFailsSaysWhyAndLeavesTheToggleUnchecked) {
  open();
  TServiceSettings& settings = service().serviceSettings();
  // The unused port goes into the service settings, through a file and back.
  settings.setPort(unusedLoopbackPort());
  settings.SaveToFile(base + "service.xml");
  settings.LoadFromFile(base + "service.xml");
  // Queues an Ok for the error box the failed connect brings up.
  driver.press(QMessageBox::Ok);
  QAction* toggle = action("actSrvLogChange");
  service().log().actSrvLogConnect->trigger();
  // The connection is tried on a thread of its own: the window goes on meanwhile, "Active".
  EXPECT_TRUE(toggle->isChecked());
  // Once that box has come and been answered, the toggle must be unchecked and the client not
  // connected.
  ASSERT_TRUE(driver.waitDone());
  EXPECT_EQ(driver.texts, QStringList{"Cannot connect to service: Connection refused"});
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_FALSE(service().log().client().isConnected());
}

// Each action is checked for its caption, tool tip and status tip, then where it appears: as a
// tool button on the Service page, in order in the Service menu, and behind the classic tool bar's
// Service button.
TEST_F(ServiceActions, ActionsCarryTheirNamesCaptionsAndHintsAndSitOnThePageAndInTheMenu) {
  open({"/F=" + document("doc.tvx")});
  const struct {
    const char* name;
    QString caption, toolTip, statusTip;
  } cases[] = {
      {"actSrvInstall", "Install", "Install", "Service install/uninstall"},
      {"actSrvLoad", "Open", "Load service settings from the \"service.tvx\" file",
       "Load service settings from the \"service.tvx\" file"},
      {"actSrvSave", "Save", "Save service settings to the \"service.tvx\" file",
       "Save service settings to the \"service.tvx\" file"},
      {"actSrvStart", "Start", "Start", "Start service"},
      {"actSrvStop", "Stop", "Stop", "Stop service"},
      {"actSrvRestart", "Restart", "Restart", "Restart service"},
      {"actSrvUser", "User", "User", "Service user config"},
      {"actSrvStatus", "", "Service status", "Service status"},
      {"actSrvLogConnect", "", "Connect to service log", "Connect to service log"},
      {"actSrvLogDisconnect", "", "Disconnect from service log", "Disconnect from service log"},
      {"actSystemLastAccess", "File last access disabled",
       "The \"file last access\" update for the file systems of the watched folders. Must be enabled to "
       "monitor \"last access change\"",
       "The \"file last access\" update for the file systems of the watched folders. Must be enabled to "
       "monitor \"last access change\""},
  };
  // The last-access caption depends on the mount, so it is compared only when the watched folder's
  // file system does not record every access.
  const bool accessRecorded = LastAccessUpdatesEnabled({base + "watched"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QAction* a = action(c.name);
    ASSERT_NE(a, nullptr);
    if (QLatin1String(c.name) != QLatin1String("actSystemLastAccess") || !accessRecorded) {
      EXPECT_EQ(a->text(), c.caption);
    }
    EXPECT_EQ(a->toolTip(), c.toolTip);
    EXPECT_EQ(a->statusTip(), c.statusTip);
  }
  // The toggle starts checked and is unchecked by its update as no service runs.
  QAction* toggle = action("actSrvLogChange");
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(toggle->isCheckable());
  // With no service running, the toggle reads "Inactive" and is unchecked and disabled; of the
  // service actions checked, only Start and Connect are enabled.
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_FALSE(toggle->isEnabled());
  EXPECT_EQ(toggle->text(), "Inactive");
  EXPECT_FALSE(action("actSrvStop")->isEnabled());
  EXPECT_FALSE(action("actSrvRestart")->isEnabled());
  EXPECT_TRUE(action("actSrvStart")->isEnabled());
  EXPECT_TRUE(action("actSrvLogConnect")->isEnabled());
  EXPECT_FALSE(action("actSrvLogDisconnect")->isEnabled());

  EXPECT_EQ(form->PageControl->widget(TfrmMainForm::pgService), &service().page());
  EXPECT_EQ(form->PageControl->tabText(TfrmMainForm::pgService), "Service");
  for (const char* name : {"actSrvLoad", "actSrvSave", "actSrvStart", "actSrvStop", "actSrvRestart",
                           "actSrvInstall", "actSrvUser", "actSrvStatus", "actSystemLastAccess"}) {
    // Each page button is named "b" plus its action's name, e.g. "bactSrvLoad", and must carry
    // that action.
    const auto* button = service().page().findChild<QToolButton*>(QStringLiteral("b") + name);
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->defaultAction(), action(name)) << name;
  }
  QStringList menu;
  // A submenu stands in the list by its first action's name; actions without a name, such as
  // separators, are dropped before the comparison.
  for (QAction* a : service().mnuService->actions())
    menu << (a->menu() ? a->menu()->actions().value(0)->objectName() : a->objectName());
  menu.removeAll(QString());
  EXPECT_EQ(menu, QStringList({"actSrvLoad", "actSrvSave", "actSrvStart", "actSrvStop", "actSrvRestart",
                               "actSrvInstall", "actSrvUser", "actSrvLogChange", "actSystemLastAccess"}));
  EXPECT_TRUE(form->menuBar()->actions().contains(service().mnuService->menuAction()));
  // The tool bar opens the same menu.
  auto* toolButton = form->classicMenu()->ToolBar->findChild<QToolButton*>("tbService");
  ASSERT_NE(toolButton, nullptr);
  EXPECT_EQ(toolButton->menu(), service().mnuService);
}

// Drives the page through every status code from -3 to 8, checking label text and colour; codes 0
// and -2 both read "Not installed", and 8 is unknown and keeps the window text colour.
TEST_F(ServiceActions, StatusTextAndColourOfEveryState) {
  open();
  TServicePage& page = service().page();
  const QPalette palette = page.palette();
  const QColor red(0xd0, 0, 0), maroon(0x80, 0, 0);
  const struct {
    int state;
    QString text;
    QColor colour;
  } cases[] = {
      {-3, "Error opening service manager", red},
      {-2, "Not installed", red},
      {-1, "Error querying service status", red},
      {0, "Not installed", red},
      {1, "Installed, stopped", maroon},
      {2, "Installed, starting", red},
      {3, "Installed, stopping", red},
      {4, "Installed, running", palette.color(QPalette::Link)},
      {5, "Installed, continuing", red},
      {6, "Installed, pausing", red},
      {7, "Installed, paused", red},
      {8, "Unknown status: 8", palette.color(QPalette::WindowText)},
  };
  // The idle timer is stopped so its tick cannot overwrite a status the loop has just set.
  service().idleTimer().stop();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    page.showStatus(c.state);
    EXPECT_EQ(page.lSrvStatus->text(), c.text);
    EXPECT_EQ(page.lSrvStatus->palette().color(QPalette::WindowText), c.colour);
  }
  // The idle tick shows what the service manager says.
  service().updateActions();
  // No service is installed in this test's service manager, so the real status is "Not installed".
  EXPECT_EQ(page.lSrvStatus->text(), "Not installed");
}

TEST_F(ServiceActions, StartWithNoServiceInstalledAsksAndYesOpensTheOptionsDialog) {
  open();
  TSeenTask seen;
  // Answered No (101) first: the question closes and no options dialog follows.
  answerTask(driver, 101, &seen);
  action("actSrvStart")->trigger();
  EXPECT_EQ(seen.Title, "Service not found!");
  // pending() of 0 means the queued answer was used, so the question did appear.
  EXPECT_EQ(driver.pending(), 0);

  bool optionsOpened = false;
  // Yes (100) then opens the service options dialog, which the second handler identifies by object
  // name and rejects.
  answerTask(driver, 100);
  driver.expect([&](QWidget* w) {
    optionsOpened = w->objectName() == "FServiceOptions";
    static_cast<QDialog*>(w)->reject();
  });
  action("actSrvStart")->trigger();
  EXPECT_TRUE(optionsOpened);
  EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('\n').toStdString();
}

// No (101) writes nothing; Yes saves the window's document as the service's, notes included, and
// makes it the window's document; a second save then asks nothing.
TEST_F(ServiceActions, SavingForTheServiceAsksUnlessTheDocumentIsAlreadyTheServicesOwn) {
  open({"/F=" + document("doc.tvx")});
  const QString target = serviceDocument();

  TSeenTask seen;
  answerTask(driver, 101, &seen);
  action("actSrvSave")->trigger();
  EXPECT_EQ(seen.Title, "Save settings for the service?");
  EXPECT_EQ(seen.Footer, "") << "no footer while the service does not run";
  EXPECT_FALSE(QFile::exists(target));

  form->notesPage()->notes->setPlainText("for the service");
  answerTask(driver, 100);
  // Ok for the "Settings saved!" box that follows the Yes.
  driver.press(QMessageBox::Ok);
  action("actSrvSave")->trigger();
  ASSERT_TRUE(driver.waitDone());
  EXPECT_EQ(driver.captions.value(0), "Settings saved!");
  EXPECT_EQ(driver.texts.value(0), "Service settings saved to the file\n" + target);
  TSettings saved;
  saved.loadFromFile(target);
  EXPECT_EQ(saved.Notes(), "for the service");
  EXPECT_EQ(form->document().current_filename(), target);
  EXPECT_EQ(form->windowTitle(), "service.tvx - Tolvane");

  // The window's document is the service's now: no question; the service does not run, so no
  // restart question either.
  driver.press(QMessageBox::Ok);
  action("actSrvSave")->trigger();
  ASSERT_TRUE(driver.waitDone());
  // Only one box came from the second save: the captions now number two.
  EXPECT_EQ(driver.captions.size(), 2);
  EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('\n').toStdString();
}

TEST_F(ServiceActions, LoadingOpensTheServicesDocumentOnTheFoldersPageUnlessTheQuestionIsCancelled) {
  // The service's document is made first with its own notes, then the window opens another.
  const QString target = serviceDocument();
  QDir().mkpath(QFileInfo(target).absolutePath());
  document(target, [&](TSettings& s) { s.setNotes("the service's"); });
  open({"/F=" + document("doc.tvx")});

  edit();
  // Cancel on the save question for the unsaved edit leaves the window's document as it was.
  driver.press(QMessageBox::Cancel);
  action("actSrvLoad")->trigger();
  ASSERT_TRUE(driver.waitDone());
  EXPECT_EQ(driver.texts, QStringList{"Save current settings?"});
  EXPECT_EQ(form->document().current_filename(), base + "doc.tvx");

  // With no unsaved changes there is no question, only the "Settings loaded!" box, the second text
  // the driver has seen, hence value(1).
  form->setHasChanged(false);
  form->showPage(TfrmMainForm::pgAction);
  driver.press(QMessageBox::Ok);
  action("actSrvLoad")->trigger();
  ASSERT_TRUE(driver.waitDone());
  EXPECT_EQ(driver.captions.value(1), "Settings loaded!");
  EXPECT_EQ(driver.texts.value(1), "Service settings loaded from the file\n" + target);
  // Loading switches from the Action page to the Folders page.
  EXPECT_EQ(form->PageControl->currentIndex(), int(TfrmMainForm::pgFolders));
  EXPECT_EQ(form->document().current_filename(), target);
  EXPECT_EQ(form->notesPage()->notes->toPlainText(), "the service's");
}

// The last-access switch on the folders of the window: the test folder's file system records
// accesses lazily (relatime), as nearly every mount does. Switching is replaced by a record of
// what would have been switched: nothing here remounts.
class LastAccessSwitch : public ServiceActions {
 protected:
  void SetUp() override {
    ServiceActions::SetUp();
    // These tests need a mount that records accesses lazily; on any other they are skipped.
    if (LastAccessUpdatesEnabled({base + "watched"})) GTEST_SKIP() << "the test folder records every access";
  }
  void openWatchingAccesses(bool watchAccess) {
    open({"/F=" + document("doc.tvx", [&](TSettings& s) { s.setWatchAccess(watchAccess); })});
    // Switching is recorded in switched instead of done, one entry per call with the state asked
    // for.
    service().lastAccess().setEnableForTesting([this](bool enabled) { switched.push_back(enabled); });
  }
  // As root the switch needs no question about root's rights.
  bool admin() const { return ::geteuid() == 0; }
  // A vector: comparing two empty QList<bool> passes a null pointer to memcmp inside Qt.
  std::vector<bool> switched;
};

// Unchecked, the trigger first asks for administrator rights unless running as root; No switches
// nothing, Yes switches last access on once, and the check mark stays off since the mount does not
// change.
TEST_F(LastAccessSwitch, ActionShowsTheMountsStateAndSwitchesToTheOppositeAfterTheRightsQuestion) {
  openWatchingAccesses(false);
  QAction* a = action("actSystemLastAccess");
  EXPECT_EQ(a->text(), "File last access disabled");
  EXPECT_FALSE(a->isChecked());
  TSeenTask seen;
  if (!admin()) answerTask(driver, 101, &seen);
  a->trigger();
  EXPECT_FALSE(a->isChecked()) << "the check mark shows the system's state, not the click";
  if (!admin()) {
    EXPECT_EQ(seen.Title, "Administrator access required!");
    EXPECT_TRUE(switched.empty());
    answerTask(driver, 100);
    a->trigger();
  }
  // Root skips the rights question, so either way exactly one switch to on is recorded.
  EXPECT_EQ(switched, std::vector<bool>{true});
  EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('\n').toStdString();
}

TEST_F(LastAccessSwitch, StartingAWatchOfAccessesAsksFirstAndWatchesWhateverTheAnswer) {
  // Unset fields keep these defaults: a watch of accesses, a normal window and nothing switched.
  const struct {
    const char* name;
    bool watchAccess = true, minimised = false;
    int answer = 0;  // 0: no question expected
    std::vector<bool> switched = {};
  } cases[] = {
      {.name = "accesses not watched", .watchAccess = false},
      {.name = "answered No", .answer = 101},
      {.name = "answered Yes", .answer = 100, .switched = {true}},
      {.name = "cancelled", .answer = kTaskDialogCancel},
      {.name = "window minimised", .minimised = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    switched.clear();
    openWatchingAccesses(c.watchAccess);
    // Minimised, the window starts watching without asking.
    if (c.minimised) {
      form->showMinimized();
      testenv::waitFor([&] { return form->isMinimized(); }, 2000);
    }
    TSeenTask seen;
    bool watchingWhenAsked = true;
    if (c.answer) {
      // Records the dialog's texts and whether the watch was running when it was asked, then
      // answers.
      driver.expect([&, c](QWidget* w) {
        seen = seenTask(w);
        watchingWhenAsked = form->binding().isWatching();
        if (c.answer == kTaskDialogCancel)
          QTest::keyClick(w, Qt::Key_Escape);
        else
          w->findChild<QAbstractButton*>(QStringLiteral("TaskButton%1").arg(c.answer))->click();
      });
      // As a non-root user, Yes leads on to the rights question, answered Yes too, so the switch
      // is recorded.
      if (c.answer == 100 && !admin()) answerTask(driver, 100);
    }
    form->acnWatchStart->trigger();
    EXPECT_EQ(driver.pending(), 0);
    if (c.answer) {
      EXPECT_EQ(seen.Title, "Enable last access update?");
      EXPECT_FALSE(watchingWhenAsked) << "asked before the watch starts";
    }
    EXPECT_TRUE(form->binding().isWatching());
    EXPECT_EQ(switched, c.switched);
    // The watch is stopped and the window destroyed, so each case opens a fresh one.
    form->stopButtonClick();
    form.reset();
  }
  EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('\n').toStdString();
}

// Ticking the box asks and, answered No, the box stays ticked with nothing switched; unticking
// asks nothing, which the empty unexpected list confirms.
TEST_F(LastAccessSwitch, TickingAccessedOpenFilesAsksAndUntickingDoesNot) {
  openWatchingAccesses(false);
  QCheckBox* box = form->foldersPage()->watchAccess;
  TSeenTask seen;
  answerTask(driver, 101, &seen);
  box->click();
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(seen.Title, "Enable last access update?");
  box->click();
  EXPECT_FALSE(box->isChecked());
  EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('\n').toStdString();
  EXPECT_TRUE(switched.empty());
}

}  // namespace
