// The main window: documents, title and change tracking, the close query, recent files, the
// status bar, the edit commands and the program's lock, drawn offscreen.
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

class MainForm : public uitest::TFormTest {};

// No is queued for the save question that openFile raises over the edited window.
TEST_F(MainForm, TitleNamesTheDocumentAndMarksEdits) {
  open();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Untitled - Tolvane"));
  EXPECT_FALSE(form->hasChanged());
  edit();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Untitled (modified) - Tolvane"));
  driver.press(QMessageBox::No);
  form->openFile(document("watch.tvx"));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("watch.tvx - Tolvane"));
  EXPECT_EQ(form->statusBar()->currentMessage(), QStringLiteral("Welcome to Tolvane!"));
}

// Answering No leaves a.tvx byte for byte as it was and loads b's notes.
TEST_F(MainForm, OpeningWithPendingEditsAnsweredNoDiscardsThemWithoutSaving) {
  const QString a = document("a.tvx", [](TSettings& s) { s.setNotes("note of a"); });
  const QString b = document("b.tvx", [](TSettings& s) { s.setNotes("note of b"); });
  open();
  form->openFile(a);
  const QByteArray before = readFile(a);
  edit();
  driver.press(QMessageBox::No);
  form->openFile(b);
  EXPECT_EQ(driver.texts, QStringList{"Save current settings?"});
  EXPECT_EQ(readFile(a), before);
  EXPECT_EQ(form->notesPage()->notes->toPlainText(), QStringLiteral("note of b"));
  EXPECT_FALSE(form->hasChanged()) << "loading never leaves the window modified";
}

TEST_F(MainForm, ADocumentThatCannotBeLoadedLeavesTheWindowAsItWas) {
  const QString good = document("good.tvx", [](TSettings& s) { s.setNotes("good"); });
  // The bad document's root element is never closed, so loading it throws.
  writeFile(base + "bad.tvx", "<settings UseRTTI=\"True\"><Version>4</Version><HowToRun>x</HowToRun>");
  open();
  form->openFile(good);
  EXPECT_ANY_THROW(form->openFile(base + "bad.tvx"));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("good.tvx - Tolvane"));
  EXPECT_EQ(form->settings().current_filename(), good);
  EXPECT_EQ(form->notesPage()->notes->toPlainText(), QStringLiteral("good"));
}

TEST_F(MainForm, AFileThatIsNoSettingsDocumentSaysSoInItsFirstLine) {
  writeFile(base + "hello.tvx", "hello world");
  open();
  // The file is queued for the open dialog and Ok for the error box. The box's first line names
  // the file, and the second carries the loader's message.
  driver.chooseFiles({base + "hello.tvx"});
  driver.press(QMessageBox::Ok);
  form->acnOpen1->trigger();
  ASSERT_TRUE(driver.waitDone());
  EXPECT_EQ(driver.texts,
            QStringList{base + "hello.tvx is not a Tolvane settings document\nCannot load settings from \"" +
                        base + "hello.tvx\": Not implemented: h = 104"});
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Untitled - Tolvane"));
}

// Each case opens, edits, answers the close question and checks what close() returns. Windows that
// stay open are then closed with No.
TEST_F(MainForm, CloseQueryKeepsOrClosesAndTheWindowBecomesTheDefaults) {
  const struct {
    const char* name;
    QMessageBox::StandardButton answer;
    bool cancelSaveDialog = false;
    bool closes = false;
  } cases[] = {
      {.name = "Cancel keeps the window and the edits", .answer = QMessageBox::Cancel},
      {.name = "Yes with the save dialog cancelled keeps it",
       .answer = QMessageBox::Yes,
       .cancelSaveDialog = true},
      {.name = "No closes without saving", .answer = QMessageBox::No, .closes = true},
  };
  for (const auto& c : cases) {
    open();
    edit();
    driver.press(c.answer);
    if (c.cancelSaveDialog) driver.cancel();
    EXPECT_EQ(form->close(), c.closes) << c.name;
    EXPECT_TRUE(driver.waitDone()) << c.name;
    if (!c.closes) {
      EXPECT_TRUE(form->hasChanged()) << c.name;
      driver.press(QMessageBox::No);
      form->close();
      driver.waitDone();
    }
    form.reset();
  }
  // The next start shows what the window held when it closed.
  open();
  EXPECT_EQ(form->notesPage()->notes->toPlainText(), QStringLiteral("edited"));
  EXPECT_FALSE(form->hasChanged());
}

TEST_F(MainForm, DefaultsThatCannotBeSavedAreReportedAndTheWindowCloses) {
  open();
  // A folder where the defaults document goes: the save fails whoever runs the test.
  QFile::remove(userFolder() + "settings.tvx");
  // The path becomes a folder holding a file, so writing a document there fails. close() still
  // returns true after the report.
  ASSERT_TRUE(QDir().mkpath(userFolder() + "settings.tvx/x"));
  driver.press(QMessageBox::Ok);
  EXPECT_TRUE(form->close());
  ASSERT_TRUE(driver.waitDone());
  EXPECT_EQ(driver.texts, QStringList{"Unable to save defaults to \n" + userFolder() +
                                      "settings.tvx\nCheck that you have write access"});
}

// Saving the same path twice keeps it once, while names that differ only in case are kept apart.
// After eleven saves, only the ten newest remain, newest first, and they survive a restart.
TEST_F(MainForm, RecentFilesKeepTenMostRecentFirstComparedExactlyAndPersist) {
  open();
  const QString once = base + "doc.tvx";
  form->SaveFile(once);
  form->SaveFile(once);
  EXPECT_EQ(form->recentFiles()->files(), QStringList{once});
  form->SaveFile(base + "DOC.tvx");
  EXPECT_EQ(form->recentFiles()->files(), QStringList({base + "DOC.tvx", once})) << "names differ in case";
  QStringList saved;
  for (int i = 0; i < 11; ++i) {
    // Prepending keeps saved newest first, in the order the recent list is expected to have.
    saved.prepend(base + QStringLiteral("doc%1.tvx").arg(i));
    form->SaveFile(saved.first());
  }
  EXPECT_EQ(form->recentFiles()->files(), saved.mid(0, 10));
  EXPECT_TRUE(form->recentFiles()->menu()->isEnabled());
  form->close();
  form.reset();
  open();
  EXPECT_EQ(form->recentFiles()->files(), saved.mid(0, 10));
}

TEST_F(MainForm, StatusBarReportsSizesAndTheWindowHasItsLimits) {
  open();
  // The "Need Help?" panel widens the smallest window by its own width while it shows.
  EXPECT_EQ(form->minimumSize(), QSize(820 + 192, 620));
  auto* close = form->helpCommands()->helpPanelLocation()->findChild<QAbstractButton*>("btnClose");
  ASSERT_TRUE(close);
  close->click();
  EXPECT_EQ(form->minimumSize(), QSize(820, 620));
  EXPECT_EQ(form->pnlMainContainer->minimumSize(), QSize(800, 600));
  // The message uses the frame's size, with two spaces between the parts.
  form->resize(1000, 700);
  const auto sizeMessage = [&] {
    return QStringLiteral("Width: %1  Height: %2")
        .arg(form->frameGeometry().width())
        .arg(form->frameGeometry().height());
  };
  // The result of the wait is not checked. The EXPECT after it reports a mismatch.
  testenv::waitFor([&] { return form->statusBar()->currentMessage() == sizeMessage(); }, 2000);
  EXPECT_EQ(form->statusBar()->currentMessage(), sizeMessage());
}

TEST_F(MainForm, EditCommandsActOnTheFocusedControl) {
  open();
  // The window is activated first, so the notes can really take the focus that the edit actions
  // act on.
  activate();
  QPlainTextEdit* notes = form->notesPage()->notes;
  form->PageControl->setCurrentIndex(TfrmMainForm::pgNotes);
  notes->setPlainText("copy me");
  notes->setFocus();
  ASSERT_TRUE(testenv::waitFor([&] { return notes->hasFocus(); }, 2000));
  form->acnEditSelectAll1->trigger();
  form->acnEditCopy1->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("copy me"));
  form->acnEditCut1->trigger();
  EXPECT_TRUE(notes->toPlainText().isEmpty());
  form->acnEditPaste1->trigger();
  EXPECT_EQ(notes->toPlainText(), QStringLiteral("copy me"));
}

// The lock is held for as long as the window exists and is released when it is destroyed.
TEST_F(MainForm, TheWindowHoldsTheProgramsLockAndStartsWhenNoLockCanBeHad) {
  open();
  EXPECT_TRUE(TNamedLock::isHeld(userLockFolder(), "Tolvane"));
  form.reset();
  EXPECT_FALSE(TNamedLock::isHeld(userLockFolder(), "Tolvane"));
  // A runtime folder that is no folder: the lock cannot be created, and nothing else happens.
  writeFile(base + "not-a-folder", "");
  // XDG_RUNTIME_DIR is pointed at a plain file, so the lock cannot be made, and the window still
  // starts with its usual title.
  qputenv("XDG_RUNTIME_DIR", (base + "not-a-folder").toUtf8());
  open();
  EXPECT_TRUE(form->created());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Untitled - Tolvane"));
}
}  // namespace
