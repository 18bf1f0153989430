// The main window's watching commands: Start and Stop with F9, a failed validation, the folder
// and action tests' pages, and clearing the live log, drawn offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <functional>

#include "base/appfolders.h"
#include "base/namedlock.h"
#include "engine/watchengine.h"
#include "otheraccount.h"
#include "settings/settings.h"
#include "testenv.h"
#include "ui/common/filenameedit.h"
#include "ui/frame/recentfiles.h"
#include "ui/help/helpcommands.h"
#include "ui/pages/actionpage.h"
#include "ui/pages/folderspage.h"
#include "ui/pages/livelogpage.h"
#include "ui/pages/notespage.h"
#include "ui/pages/optionspage.h"
#include "ui/pages/placeholdermenus.h"
#include "ui/watching/enginebinding.h"
#include "uitest.h"

namespace {
using testenv::readFile;
using testenv::writeFile;
using uitest::TModalDriver;

// Drives the main window's watching commands offscreen through uitest::TFormTest. F9 is bound to
// acnWatchStart while idle and to acnWatchStop while watching, so one key toggles a session, and
// the start and stop buttons and the current page follow the state. Start runs a validation: on
// failure, one message box is answered, and the window shows the failing field's page with the
// cursor in that field. Clear Log always empties the window and the binding's lines, but it
// deletes the log file without asking only when this session wrote everything in it.
class MainFormWatching : public uitest::TFormTest {};

TEST_F(MainFormWatching, StartingWithUnsavedEditsKeepsTheMarkAndF9TogglesWatching) {
  const QString doc = document("watch.tvx");
  open();
  form->openFile(doc);
  activate();
  // edit() from the fixture makes an unsaved change; the final file check shows it writes "edited"
  // into Notes.
  edit();
  EXPECT_TRUE(form->windowTitle().contains(" (modified)"));
  // Starting moves the window to the live log page.
  QTest::keyClick(form.get(), Qt::Key_F9);
  ASSERT_TRUE(form->binding().isWatching());
  // The session runs on the edits, but the document's file has not got them: still marked.
  EXPECT_EQ(form->windowTitle(), QStringLiteral("watch.tvx (modified) - Tolvane"));
  EXPECT_TRUE(form->hasChanged());
  EXPECT_EQ(form->PageControl->currentIndex(), int(TfrmMainForm::pgLiveLog));
  EXPECT_FALSE(form->startButton->isEnabled());
  EXPECT_TRUE(form->stopButton->isEnabled());
  // The shortcut moves from Start to Stop while watching and back after stopping.
  EXPECT_EQ(form->acnWatchStop->shortcut(), QKeySequence(Qt::Key_F9));
  EXPECT_TRUE(form->acnWatchStart->shortcut().isEmpty());
  QTest::keyClick(form.get(), Qt::Key_F9);
  EXPECT_FALSE(form->binding().isWatching());
  EXPECT_EQ(form->PageControl->currentIndex(), int(TfrmMainForm::pgFolders));
  EXPECT_TRUE(form->startButton->isEnabled());
  EXPECT_EQ(form->acnWatchStart->shortcut(), QKeySequence(Qt::Key_F9));
  // Exit asks, and Yes puts the edits into the named document.
  driver.press(QMessageBox::Yes);
  EXPECT_TRUE(form->close());
  ASSERT_TRUE(driver.waitDone());
  EXPECT_EQ(driver.texts, QStringList{"Save current settings?"});
  EXPECT_TRUE(readFile(doc).contains("<Notes>edited</Notes>"));
}

TEST_F(MainFormWatching, AFailedValidationShowsThePageAndPutsTheCursorInItsField) {
  // page is PageControl's index: 0 for the folders page, 1 for the action page, 2 for the options
  // page, as the fields in each case show.
  const struct {
    const char* name;
    std::function<void(TSettings&)> change;
    int page;
    std::function<QWidget*(TfrmMainForm&)> field;
  } cases[] = {
      {"nothing watched", [](TSettings& s) { s.setWatchNew(false); }, 0,
       [](TfrmMainForm& f) -> QWidget* { return f.foldersPage()->watchNew; }},
      {"no folder", [](TSettings& s) { s.setFolder(""); }, 0,
       [](TfrmMainForm& f) -> QWidget* { return f.foldersPage()->folder; }},
      {"command blank", [](TSettings& s) { s.setCommand(""); }, 1,
       [](TfrmMainForm& f) -> QWidget* { return f.actionPage()->command->lineEdit(); }},
      {"no-file command missing",
       [this](TSettings& s) {
         // A nonzero minute count makes the no-file command part of the validation; the file it
         // names is never created.
         s.setNoFileMinutes(5);
         s.setNoFileCommand(base + "missing.sh");
       },
       2, [](TfrmMainForm& f) -> QWidget* { return f.optionsPage()->noFileCommand->lineEdit(); }},
      {"a placeholder and no run mode (the defaults of a first start)",
       [](TSettings& s) { s.setHowToRun(-1); }, 2,
       [](TfrmMainForm& f) -> QWidget* { return f.optionsPage()->howToRun->button(0); }},
  };
  open();
  activate();
  for (const auto& c : cases) {
    form->openFile(document("invalid.tvx", c.change));
    // Index 3 differs from every expected page, so the check below sees the window switch pages.
    form->PageControl->setCurrentIndex(3);
    // The error box is answered with Ok so that Start returns.
    driver.press(QMessageBox::Ok);
    form->startButton->click();
    ASSERT_TRUE(driver.waitDone()) << c.name;
    EXPECT_EQ(driver.texts.size(), 1) << c.name;
    driver.texts.clear();
    // The page and focus may change only after the box has closed, hence the wait of up to 2000
    // ms.
    testenv::waitFor([&] { return form->PageControl->currentIndex() == c.page; }, 2000);
    EXPECT_EQ(form->PageControl->currentIndex(), c.page) << c.name;
    EXPECT_EQ(form->focusWidget(), c.field(*form)) << c.name;
    EXPECT_FALSE(form->binding().isWatching());
  }
}

TEST_F(MainFormWatching, ClearLogEmptiesTheLiveLogAndAsksBeforeDeletingLinesItDidNotWrite) {
  // deleted says whether the log file is gone after Clear Log; the cases cover old lines before
  // the session, a session's own file by an absolute or a relative name, and a session file with
  // lines added by something else.
  const struct {
    const char* what;
    QString logName;                     // as the document names it
    QByteArray before;                   // the file before the session; empty: none
    bool watch;                          // a session wrote to it
    QByteArray appended;                 // another program's line after the session's
    QMessageBox::StandardButton answer;  // NoButton: nothing is asked
    bool deleted;
  } cases[] = {
      {"lines of before, Yes", "session.log", "old lines\r\n", false, {}, QMessageBox::Yes, true},
      {"lines of before, No: only the window is cleared",
       "session.log",
       "old lines\r\n",
       false,
       {},
       QMessageBox::No,
       false},
      {"a file this session wrote", "session.log", {}, true, {}, QMessageBox::NoButton, true},
      {"a file this session wrote, by a relative name",
       "logs/relative.log",
       {},
       true,
       {},
       QMessageBox::NoButton,
       true},
      {"this session's file with another program's line",
       "session.log",
       {},
       true,
       "other,Info,theirs\r\n",
       QMessageBox::No,
       false},
      {"this session's file appended to old lines",
       "session.log",
       "old lines\r\n",
       true,
       {},
       QMessageBox::Yes,
       true},
  };
  // The folder for the relative name "logs/relative.log"; as log = base + logName shows, that name
  // is resolved against base.
  QDir().mkpath(base + "logs");
  for (const auto& c : cases) {
    const QString log = base + c.logName;
    // Removes the file a previous case left behind.
    QFile::remove(log);
    if (!c.before.isEmpty()) writeFile(log, c.before);
    open();
    form->openFile(document("log.tvx", [&](TSettings& s) { s.setLogFilename(c.logName); }));
    if (c.watch) {
      form->startButton->click();
      // Waits up to 8000 ms for the engine to report ssWatching and for the log file to exist.
      ASSERT_TRUE(testenv::waitFor(
          [&] { return form->binding().engineForTesting().state() == ssWatching && QFile::exists(log); },
          8000))
          << c.what;
      // A line written to the session's file, so this session is known to have written there.
      form->binding().addLog("a line the session writes to its file");
      form->stopButton->click();
    }
    // A line added after the session makes the file hold lines the session did not write, so Clear
    // Log must ask.
    if (!c.appended.isEmpty()) {
      QFile f(log);
      ASSERT_TRUE(f.open(QIODevice::Append));
      f.write(c.appended);
    }
    form->binding().addLog("a line");
    // Pushes buffered lines into the page's text now, so the next check sees them.
    form->liveLogPage()->flushLines();
    EXPECT_TRUE(form->liveLogPage()->text().endsWith("a line")) << c.what;
    // Only cases that expect a question queue an answer; in the others waitDone returns with
    // nothing shown.
    if (c.answer != QMessageBox::NoButton) driver.press(c.answer);
    form->liveLogPage()->btnClearLog->click();
    EXPECT_TRUE(driver.waitDone()) << c.what;
    EXPECT_EQ(driver.texts.size(), c.answer == QMessageBox::NoButton ? 0 : 1) << c.what;
    if (!driver.texts.isEmpty()) {
      EXPECT_EQ(driver.texts.first(),
                "The log file " + log +
                    " holds lines that Tolvane did not write in this session.\n\nDelete "
                    "the file?")
          << c.what;
    }
    driver.texts.clear();
    // The window and the binding's lines are emptied in every case, even when No keeps the file.
    EXPECT_TRUE(form->liveLogPage()->text().isEmpty()) << c.what;
    EXPECT_TRUE(form->binding().liveLogLines().isEmpty()) << c.what;
    EXPECT_EQ(QFile::exists(log), !c.deleted) << c.what;
    // A fresh window and binding for each case, so no session or log state carries over.
    form.reset();
  }

  // A log in a folder every account can write: what another account put under its name is not
  // this log, and stays, even when the user says to delete it.
  if (!otheraccount::unavailable().isEmpty()) return;
  const QString shared = otheraccount::sharedFolder() + "session.log";
  open();
  form->openFile(document("shared.tvx", [&](TSettings& s) { s.setLogFilename(shared); }));
  // A second account writes the file, so it holds "theirs\n" that this session never wrote; even
  // after Yes it must still be there.
  ASSERT_EQ(otheraccount::run("echo theirs > " + otheraccount::quoted(shared)), 0);
  driver.press(QMessageBox::Yes);
  form->liveLogPage()->btnClearLog->click();
  EXPECT_TRUE(driver.waitDone());
  EXPECT_EQ(testenv::readFile(shared), "theirs\n");
}
}  // namespace
