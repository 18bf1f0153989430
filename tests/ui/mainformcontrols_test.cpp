// The main window's pages: every control bound to its setting, the suggestions and ranges of
// the fields, the folder browser and the placeholder entries, drawn offscreen.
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

// Drives the main window's pages offscreen through uitest::TFormTest, whose open(), document(),
// activate(), form and driver every test here shares. A test writes a settings document with
// document(), opens it in form, acts on a page's widgets as a user would, and then checks the
// widget, the window's changed mark, or the TSettings that saveSettings fills from the controls.
// The first test walks one table of rows, so a control added to a page is covered by adding a row.
// The others check the built-in suggestions and limits, the folder browser answered by the modal
// driver, text typed over suggestions, and the placeholder menus.
class MainFormControls : public uitest::TFormTest {};

TEST_F(MainFormControls, EveryControlEditsItsSetting) {
  using F = TfrmMainForm;
  // One row per setting: the value a is loaded from the document, editB changes the control, and
  // get must then read b out of the saved settings.
  struct Row {
    const char* property;
    std::function<void(TSettings&)> setA;           // the value loaded
    std::function<QVariant(F&)> shown;              // what the control shows
    QVariant a;                                     // ... for the loaded value
    std::function<void(F&)> editB;                  // the user's edit
    std::function<QVariant(const TSettings&)> get;  // the setting after saving
    // What get must return after editB; it always differs from a, so a save that ignored the edit
    // could not pass.
    QVariant b;
  };
  // The values probe edges: PollEverySeconds loads 2147483647, the largest int, so its spin box's
  // maximum must reach it, and is then set to 1, its minimum. Each check box loads the opposite of
  // what one click leaves, so the click flips the saved value. RecheckExclusiveEvery loads 120,
  // and one stepUp with the 60-second singleStep gives 180.
  const Row rows[] = {
      {"Folder", [](TSettings& s) { s.setFolder("/a/\n/b/"); },
       [](F& f) { return QVariant(f.foldersPage()->folder->toPlainText()); }, "/a/\n/b/",
       [](F& f) { f.foldersPage()->folder->setPlainText("/c/"); },
       [](const TSettings& s) { return QVariant(s.Folder()); }, "/c/"},
      {"SubFolders", [](TSettings& s) { s.setSubFolders(true); },
       [](F& f) { return QVariant(f.foldersPage()->subfolders->isChecked()); }, true,
       [](F& f) { f.foldersPage()->subfolders->click(); },
       [](const TSettings& s) { return QVariant(s.SubFolders()); }, false},
      {"HandleExisting", [](TSettings& s) { s.setHandleExisting(false); },
       [](F& f) { return QVariant(f.foldersPage()->handleExisting->isChecked()); }, false,
       [](F& f) { f.foldersPage()->handleExisting->click(); },
       [](const TSettings& s) { return QVariant(s.HandleExisting()); }, true},
      {"Polling", [](TSettings& s) { s.setPolling(true); },
       [](F& f) { return QVariant(f.foldersPage()->polling->isChecked()); }, true,
       [](F& f) { f.foldersPage()->polling->click(); },
       [](const TSettings& s) { return QVariant(s.Polling()); }, false},
      {"PollEverySeconds", [](TSettings& s) { s.setPollEverySeconds(2147483647); },
       [](F& f) { return QVariant(f.foldersPage()->pollEverySeconds->value()); }, 2147483647,
       [](F& f) { f.foldersPage()->pollEverySeconds->setValue(1); },
       [](const TSettings& s) { return QVariant(s.PollEverySeconds()); }, 1},
      {"FileTypes", [](TSettings& s) { s.setFileTypes("*.pdf"); },
       [](F& f) { return QVariant(f.foldersPage()->fileTypes->currentText()); }, "*.pdf",
       [](F& f) { f.foldersPage()->fileTypes->setCurrentText("*.txt;*.xml"); },
       [](const TSettings& s) { return QVariant(s.FileTypes()); }, "*.txt;*.xml"},
      {"NewWaitSeconds", [](TSettings& s) { s.setNewWaitSeconds(7); },
       [](F& f) { return QVariant(f.foldersPage()->newWaitSeconds->value()); }, 7,
       [](F& f) { f.foldersPage()->newWaitSeconds->setValue(0); },
       [](const TSettings& s) { return QVariant(s.NewWaitSeconds()); }, 0},
      {"WatchNew", [](TSettings& s) { s.setWatchNew(true); },
       [](F& f) { return QVariant(f.foldersPage()->watchNew->isChecked()); }, true,
       [](F& f) { f.foldersPage()->watchNew->click(); },
       [](const TSettings& s) { return QVariant(s.WatchNew()); }, false},
      {"WatchModify", [](TSettings& s) { s.setWatchModify(false); },
       [](F& f) { return QVariant(f.foldersPage()->watchModify->isChecked()); }, false,
       [](F& f) { f.foldersPage()->watchModify->click(); },
       [](const TSettings& s) { return QVariant(s.WatchModify()); }, true},
      {"WatchDelete", [](TSettings& s) { s.setWatchDelete(true); },
       [](F& f) { return QVariant(f.foldersPage()->watchDelete->isChecked()); }, true,
       [](F& f) { f.foldersPage()->watchDelete->click(); },
       [](const TSettings& s) { return QVariant(s.WatchDelete()); }, false},
      {"WatchAccess", [](TSettings& s) { s.setWatchAccess(false); },
       [](F& f) { return QVariant(f.foldersPage()->watchAccess->isChecked()); }, false,
       [](F& f) { f.foldersPage()->watchAccess->click(); },
       [](const TSettings& s) { return QVariant(s.WatchAccess()); }, true},
      {"IgnoreFolders", [](TSettings& s) { s.setIgnoreFolders(true); },
       [](F& f) { return QVariant(f.foldersPage()->ignoreFolders->isChecked()); }, true,
       [](F& f) { f.foldersPage()->ignoreFolders->click(); },
       [](const TSettings& s) { return QVariant(s.IgnoreFolders()); }, false},
      {"Command", [](TSettings& s) { s.setCommand("/bin/true"); },
       [](F& f) { return QVariant(f.actionPage()->command->text()); }, "/bin/true",
       [](F& f) { f.actionPage()->command->setText("/bin/echo x"); },
       [](const TSettings& s) { return QVariant(s.Command()); }, "/bin/echo x"},
      {"CommandLine", [](TSettings& s) { s.setCommandLine("\"%FILE%\""); },
       [](F& f) { return QVariant(f.actionPage()->commandLine->currentText()); }, "\"%FILE%\"",
       [](F& f) { f.actionPage()->commandLine->setCurrentText("%NAME% %EXT%"); },
       [](const TSettings& s) { return QVariant(s.CommandLine()); }, "%NAME% %EXT%"},
      {"CommandTimeOut", [](TSettings& s) { s.setCommandTimeOut(90); },
       [](F& f) { return QVariant(f.actionPage()->spnCommandTimeOut->value()); }, 90,
       [](F& f) { f.actionPage()->spnCommandTimeOut->setValue(0); },
       [](const TSettings& s) { return QVariant(s.CommandTimeOut()); }, 0},
      {"DisableWatchWhileRunning", [](TSettings& s) { s.setDisableWatchWhileRunning(true); },
       [](F& f) { return QVariant(f.optionsPage()->disableWatchWhileRunning->isChecked()); }, true,
       [](F& f) { f.optionsPage()->disableWatchWhileRunning->click(); },
       [](const TSettings& s) { return QVariant(s.DisableWatchWhileRunning()); }, false},
      {"Minimized", [](TSettings& s) { s.setMinimized(false); },
       [](F& f) { return QVariant(f.optionsPage()->minimized->isChecked()); }, false,
       [](F& f) { f.optionsPage()->minimized->click(); },
       [](const TSettings& s) { return QVariant(s.Minimized()); }, true},
      {"HowToRun", [](TSettings& s) { s.setHowToRun(2); },
       [](F& f) { return QVariant(f.optionsPage()->howToRunIndex()); }, 2,
       [](F& f) { f.optionsPage()->howToRun->button(1)->click(); },
       [](const TSettings& s) { return QVariant(s.HowToRun()); }, 1},
      {"NoFileMinutes", [](TSettings& s) { s.setNoFileMinutes(15); },
       [](F& f) { return QVariant(f.optionsPage()->noFileMinutes->value()); }, 15,
       [](F& f) { f.optionsPage()->noFileMinutes->setValue(0); },
       [](const TSettings& s) { return QVariant(s.NoFileMinutes()); }, 0},
      {"NoFileCommand", [](TSettings& s) { s.setNoFileCommand("/bin/false"); },
       [](F& f) { return QVariant(f.optionsPage()->noFileCommand->text()); }, "/bin/false",
       [](F& f) { f.optionsPage()->noFileCommand->setText(""); },
       [](const TSettings& s) { return QVariant(s.NoFileCommand()); }, ""},
      {"Exclusive", [](TSettings& s) { s.setExclusive(true); },
       [](F& f) { return QVariant(f.optionsPage()->exclusive->isChecked()); }, true,
       [](F& f) { f.optionsPage()->exclusive->click(); },
       [](const TSettings& s) { return QVariant(s.Exclusive()); }, false},
      {"RecheckExclusiveEvery", [](TSettings& s) { s.setRecheckExclusiveEvery(120); },
       [](F& f) { return QVariant(f.optionsPage()->recheckExclusiveEvery->value()); }, 120,
       [](F& f) { f.optionsPage()->recheckExclusiveEvery->stepUp(); },
       [](const TSettings& s) { return QVariant(s.RecheckExclusiveEvery()); }, 180},
      {"Notes", [](TSettings& s) { s.setNotes("line 1\nline 2"); },
       [](F& f) { return QVariant(f.notesPage()->notes->toPlainText()); }, "line 1\nline 2",
       [](F& f) { f.notesPage()->notes->setPlainText("other"); },
       [](const TSettings& s) { return QVariant(s.Notes()); }, "other"},
      {"LogFilename", [](TSettings& s) { s.setLogFilename("/tmp/a.log"); },
       [](F& f) { return QVariant(f.liveLogPage()->logFilename->text()); }, "/tmp/a.log",
       [](F& f) { f.liveLogPage()->logFilename->setText("b.log"); },
       [](const TSettings& s) { return QVariant(s.LogFilename()); }, "b.log"},
  };
  // Every row's setter goes into one document, so a page that reset another page's field while
  // loading would show up in the shown checks below.
  const QString path = document("all.tvx", [&](TSettings& s) {
    for (const Row& r : rows) r.setA(s);
  });
  open();
  form->openFile(path);
  // Opening a file must not count as an edit.
  EXPECT_FALSE(form->hasChanged());
  for (const Row& r : rows) {
    EXPECT_EQ(r.shown(*form), r.a) << r.property;
    // The mark is cleared before each edit so that each row proves its own control sets it, not an
    // earlier row's edit.
    form->setHasChanged(false);
    r.editB(*form);
    EXPECT_TRUE(form->hasChanged()) << r.property << ": the edit marks the window";
  }
  // A fresh TSettings, so every value compared below comes from the controls and none is left over
  // from the loaded document.
  TSettings saved;
  form->saveSettings(saved);
  // Saving clears the mark that the edits set.
  EXPECT_FALSE(form->hasChanged());
  for (const Row& r : rows) EXPECT_EQ(r.get(saved), r.b) << r.property;
}

// The spin box and its label Label10 follow the Polling check box: both are disabled while it is
// unchecked, and the click enables them and also marks the window.
TEST_F(MainFormControls, PollingEnablesSecondsBetweenPolls) {
  open();
  form->openFile(document("p.tvx", [](TSettings& s) { s.setPolling(false); }));
  TFoldersPage* page = form->foldersPage();
  EXPECT_FALSE(page->pollEverySeconds->isEnabled());
  EXPECT_FALSE(page->Label10->isEnabled());
  page->polling->click();
  EXPECT_TRUE(page->pollEverySeconds->isEnabled());
  EXPECT_TRUE(page->Label10->isEnabled());
  EXPECT_TRUE(form->hasChanged());
  EXPECT_EQ(page->Label10->text(), QStringLiteral("Seconds between polls"));
}

// The driver answers the folder dialog with a path that has no trailing slash; the page appends it
// as a new line after the existing folder and adds the slash, so base+"watched/" and base+"picked"
// become "…watched/\n…picked/".
TEST_F(MainFormControls, BrowseAppendsTheChosenFolderAsALineWithItsSlash) {
  // Created on disk so the dialog has a real folder to return.
  QDir().mkpath(base + "picked");
  open();
  form->openFile(document("b.tvx", [&](TSettings& s) { s.setFolder(base + "watched/"); }));
  driver.chooseFiles({base + "picked"});
  form->foldersPage()->bFolderBrowse->click();
  // waitDone returns true once the driver has answered the dialog; ASSERT stops the test if it
  // never appeared.
  ASSERT_TRUE(driver.waitDone());
  EXPECT_EQ(form->foldersPage()->folder->toPlainText(), base + "watched/\n" + base + "picked/");
  EXPECT_TRUE(form->hasChanged());
  EXPECT_EQ(form->foldersPage()->bFolderBrowse->toolTip(), QStringLiteral("Browse for a folder"));
}

// No document is opened, so these are the pages' built-in lists and limits.
TEST_F(MainFormControls, SuggestedEntriesAndRanges) {
  open();
  QComboBox* types = form->foldersPage()->fileTypes;
  EXPECT_EQ(types->count(), 2);
  EXPECT_EQ(types->itemText(0), QStringLiteral("*.*"));
  EXPECT_EQ(types->itemText(1), QStringLiteral("*.txt;*.xml"));
  QComboBox* parameters = form->actionPage()->commandLine;
  // ASSERT, because items up to index 10 are read below; item 0 is a heading line rather than a
  // usable parameter.
  ASSERT_EQ(parameters->count(), 11);
  EXPECT_EQ(parameters->itemText(0),
            QStringLiteral("--when running once for each file, or with a list file--"));
  EXPECT_EQ(parameters->itemText(1), QStringLiteral("\"%FILE%\""));
  EXPECT_EQ(parameters->itemText(3), QStringLiteral("%FILE%"));
  EXPECT_EQ(parameters->itemText(10), QStringLiteral("\"%NAME%\" \"%EXT%\""));
  // The poll interval cannot go below 1 second, while the wait for new files may be 0.
  EXPECT_EQ(form->foldersPage()->pollEverySeconds->minimum(), 1);
  EXPECT_EQ(form->foldersPage()->newWaitSeconds->minimum(), 0);
  EXPECT_EQ(form->optionsPage()->recheckExclusiveEvery->singleStep(), 60);
  EXPECT_EQ(form->optionsPage()->noFileMinutes->maximum(), 2147483647);
  EXPECT_EQ(form->actionPage()->btnTest->toolTip(), QStringLiteral("Test Action with an existing file"));
}

// Each typed text is a prefix of a suggestion ("*" of "*.*", "\"%FILE" of "\"%FILE%\"", "--when"
// of the heading); a completer could replace it with the whole suggestion when the field is left,
// so each case checks the typed text stays as it was.
TEST_F(MainFormControls, FreeTextBoxesKeepWhatIsTypedOverTheirSuggestions) {
  open();
  form->openFile(document("typed.tvx"));
  // Gives the window focus so the key clicks below reach the line edit.
  activate();
  const struct {
    const char* box;
    QComboBox* combo;
    QString typed;
    std::function<QString(const TSettings&)> saved;
  } cases[] = {
      {"File types", form->foldersPage()->fileTypes, "*.txt",
       [](const TSettings& s) { return s.FileTypes(); }},
      {"File types", form->foldersPage()->fileTypes, "*", [](const TSettings& s) { return s.FileTypes(); }},
      {"Parameters", form->actionPage()->commandLine, "\"%FILE",
       [](const TSettings& s) { return s.CommandLine(); }},
      {"Parameters", form->actionPage()->commandLine, "--when",
       [](const TSettings& s) { return s.CommandLine(); }},
  };
  for (const auto& c : cases) {
    // The combo box's parent widget is made PageControl's current page, so its line edit is
    // visible and can take focus.
    form->PageControl->setCurrentWidget(c.combo->parentWidget());
    QLineEdit* edit = c.combo->lineEdit();
    edit->setFocus();
    // Selecting all first lets the typed text replace the previous case's text instead of adding
    // to it.
    edit->selectAll();
    QTest::keyClicks(edit, c.typed);
    // Tab leaves the field, which is where a combo box would commit a completion.
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(c.combo->currentText(), c.typed) << c.box << ": " << c.typed.toStdString();
    TSettings saved;
    // Saving after each case shows the typed text reaches the settings, not only the widget.
    form->saveSettings(saved);
    EXPECT_EQ(c.saved(saved), c.typed) << c.box;
  }
  // The suggestions are still offered.
  EXPECT_EQ(form->foldersPage()->fileTypes->count(), 2);
  // Typing did not add the typed texts to the lists.
  EXPECT_EQ(form->actionPage()->commandLine->count(), 11);
}

// An entry of the placeholder menus replaces the line edit's selection with a quoted placeholder,
// and one undo takes the whole insertion back.
TEST_F(MainFormControls, PlaceholderEntriesInsertQuotedTextAsAnUndoableEdit) {
  open();
  QLineEdit* parameters = form->actionPage()->commandLine->lineEdit();
  parameters->setText("run abc now");
  // Selects "abc": start 4, length 3.
  parameters->setSelection(4, 3);
  TPlaceholderMenus* menus = form->actionPage()->placeholders;
  // The first parameters entry inserts "\"%FILE%\"" in place of the selection.
  menus->popParameters()->actions().first()->trigger();
  EXPECT_EQ(parameters->text(), QStringLiteral("run \"%FILE%\" now"));
  // One undo restores the text as it was, so the insertion was a single edit step.
  parameters->undo();
  EXPECT_EQ(parameters->text(), QStringLiteral("run abc now"));

  QLineEdit* command = form->actionPage()->command->lineEdit();
  command->clear();
  // Index 4 of the command menu is the extension entry, matching the fifth tooltip below; it fills
  // only the command field and leaves the parameters field alone.
  menus->popCommand()->actions().at(4)->trigger();
  EXPECT_EQ(command->text(), QStringLiteral("\"%EXT%\""));
  EXPECT_EQ(parameters->text(), QStringLiteral("run abc now"));

  // Both menus hold a submenu named "SystemVariables" whose actions carry the variable's name in
  // data(); %PATH% is checked because it is expected to be set in the test environment.
  for (QMenu* menu : {menus->popParameters(), menus->popCommand()}) {
    auto* system = menu->findChild<QMenu*>("SystemVariables");
    ASSERT_TRUE(system);
    EXPECT_EQ(system->title(), QStringLiteral("System Variables"));
    QStringList entries;
    for (QAction* a : system->actions()) entries << a->data().toString();
    EXPECT_TRUE(entries.contains("%PATH%"));
  }
  // The tooltips of the first six command menu entries, in menu order.
  const QStringList hints{"Insert the full filename with path",
                          "Insert just the file path, with trailing slash",
                          "Insert the filename and extension only",
                          "Insert just the file name, without extension",
                          "Insert just the file extension, with leading period",
                          "Insert the full name and path of the list file"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(menus->popCommand()->actions().at(i)->toolTip(), hints[i]);
}
}  // namespace
