// The main window: documents, title and change tracking, the close query, recent files, the
// status bar, and the binding of every control to its setting, drawn offscreen.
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
  driver.chooseFiles({base + "hello.tvx"});
  driver.press(QMessageBox::Ok);
  form->acnOpen1->trigger();
  ASSERT_TRUE(driver.waitDone());
  EXPECT_EQ(driver.texts,
            QStringList{base + "hello.tvx is not a Tolvane settings document\nCannot load settings from \"" +
                        base + "hello.tvx\": Not implemented: h = 104"});
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Untitled - Tolvane"));
}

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
  ASSERT_TRUE(QDir().mkpath(userFolder() + "settings.tvx/x"));
  driver.press(QMessageBox::Ok);
  EXPECT_TRUE(form->close());
  ASSERT_TRUE(driver.waitDone());
  EXPECT_EQ(driver.texts, QStringList{"Unable to save defaults to \n" + userFolder() +
                                      "settings.tvx\nCheck that you have write access"});
}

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
  form->resize(1000, 700);
  const auto sizeMessage = [&] {
    return QStringLiteral("Width: %1  Height: %2")
        .arg(form->frameGeometry().width())
        .arg(form->frameGeometry().height());
  };
  testenv::waitFor([&] { return form->statusBar()->currentMessage() == sizeMessage(); }, 2000);
  EXPECT_EQ(form->statusBar()->currentMessage(), sizeMessage());
}

TEST_F(MainForm, EveryControlEditsItsSetting) {
  using F = TfrmMainForm;
  struct Row {
    const char* property;
    std::function<void(TSettings&)> setA;           // the value loaded
    std::function<QVariant(F&)> shown;              // what the control shows
    QVariant a;                                     // ... for the loaded value
    std::function<void(F&)> editB;                  // the user's edit
    std::function<QVariant(const TSettings&)> get;  // the setting after saving
    QVariant b;
  };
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
  const QString path = document("all.tvx", [&](TSettings& s) {
    for (const Row& r : rows) r.setA(s);
  });
  open();
  form->openFile(path);
  EXPECT_FALSE(form->hasChanged());
  for (const Row& r : rows) {
    EXPECT_EQ(r.shown(*form), r.a) << r.property;
    form->setHasChanged(false);
    r.editB(*form);
    EXPECT_TRUE(form->hasChanged()) << r.property << ": the edit marks the window";
  }
  TSettings saved;
  form->saveSettings(saved);
  EXPECT_FALSE(form->hasChanged());
  for (const Row& r : rows) EXPECT_EQ(r.get(saved), r.b) << r.property;
}

TEST_F(MainForm, PollingEnablesSecondsBetweenPolls) {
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

TEST_F(MainForm, BrowseAppendsTheChosenFolderAsALineWithItsSlash) {
  QDir().mkpath(base + "picked");
  open();
  form->openFile(document("b.tvx", [&](TSettings& s) { s.setFolder(base + "watched/"); }));
  driver.chooseFiles({base + "picked"});
  form->foldersPage()->bFolderBrowse->click();
  ASSERT_TRUE(driver.waitDone());
  EXPECT_EQ(form->foldersPage()->folder->toPlainText(), base + "watched/\n" + base + "picked/");
  EXPECT_TRUE(form->hasChanged());
  EXPECT_EQ(form->foldersPage()->bFolderBrowse->toolTip(), QStringLiteral("Browse for a folder"));
}

TEST_F(MainForm, SuggestedEntriesAndRanges) {
  open();
  QComboBox* types = form->foldersPage()->fileTypes;
  EXPECT_EQ(types->count(), 2);
  EXPECT_EQ(types->itemText(0), QStringLiteral("*.*"));
  EXPECT_EQ(types->itemText(1), QStringLiteral("*.txt;*.xml"));
  QComboBox* parameters = form->actionPage()->commandLine;
  ASSERT_EQ(parameters->count(), 11);
  EXPECT_EQ(parameters->itemText(0),
            QStringLiteral("--when running once for each file, or with a list file--"));
  EXPECT_EQ(parameters->itemText(1), QStringLiteral("\"%FILE%\""));
  EXPECT_EQ(parameters->itemText(3), QStringLiteral("%FILE%"));
  EXPECT_EQ(parameters->itemText(10), QStringLiteral("\"%NAME%\" \"%EXT%\""));
  EXPECT_EQ(form->foldersPage()->pollEverySeconds->minimum(), 1);
  EXPECT_EQ(form->foldersPage()->newWaitSeconds->minimum(), 0);
  EXPECT_EQ(form->optionsPage()->recheckExclusiveEvery->singleStep(), 60);
  EXPECT_EQ(form->optionsPage()->noFileMinutes->maximum(), 2147483647);
  EXPECT_EQ(form->actionPage()->btnTest->toolTip(), QStringLiteral("Test Action with an existing file"));
}

TEST_F(MainForm, FreeTextBoxesKeepWhatIsTypedOverTheirSuggestions) {
  open();
  form->openFile(document("typed.tvx"));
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
    form->PageControl->setCurrentWidget(c.combo->parentWidget());
    QLineEdit* edit = c.combo->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, c.typed);
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(c.combo->currentText(), c.typed) << c.box << ": " << c.typed.toStdString();
    TSettings saved;
    form->saveSettings(saved);
    EXPECT_EQ(c.saved(saved), c.typed) << c.box;
  }
  // The suggestions are still offered.
  EXPECT_EQ(form->foldersPage()->fileTypes->count(), 2);
  EXPECT_EQ(form->actionPage()->commandLine->count(), 11);
}

TEST_F(MainForm, PlaceholderEntriesInsertQuotedTextAsAnUndoableEdit) {
  open();
  QLineEdit* parameters = form->actionPage()->commandLine->lineEdit();
  parameters->setText("run abc now");
  parameters->setSelection(4, 3);
  TPlaceholderMenus* menus = form->actionPage()->placeholders;
  menus->popParameters()->actions().first()->trigger();
  EXPECT_EQ(parameters->text(), QStringLiteral("run \"%FILE%\" now"));
  parameters->undo();
  EXPECT_EQ(parameters->text(), QStringLiteral("run abc now"));

  QLineEdit* command = form->actionPage()->command->lineEdit();
  command->clear();
  menus->popCommand()->actions().at(4)->trigger();
  EXPECT_EQ(command->text(), QStringLiteral("\"%EXT%\""));
  EXPECT_EQ(parameters->text(), QStringLiteral("run abc now"));

  for (QMenu* menu : {menus->popParameters(), menus->popCommand()}) {
    auto* system = menu->findChild<QMenu*>("SystemVariables");
    ASSERT_TRUE(system);
    EXPECT_EQ(system->title(), QStringLiteral("System Variables"));
    QStringList entries;
    for (QAction* a : system->actions()) entries << a->data().toString();
    EXPECT_TRUE(entries.contains("%PATH%"));
  }
  const QStringList hints{"Insert the full filename with path",
                          "Insert just the file path, with trailing slash",
                          "Insert the filename and extension only",
                          "Insert just the file name, without extension",
                          "Insert just the file extension, with leading period",
                          "Insert the full name and path of the list file"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(menus->popCommand()->actions().at(i)->toolTip(), hints[i]);
}

TEST_F(MainForm, StartingWithUnsavedEditsKeepsTheMarkAndF9TogglesWatching) {
  const QString doc = document("watch.tvx");
  open();
  form->openFile(doc);
  activate();
  edit();
  EXPECT_TRUE(form->windowTitle().contains(" (modified)"));
  QTest::keyClick(form.get(), Qt::Key_F9);
  ASSERT_TRUE(form->binding().isWatching());
  // The session runs on the edits, but the document's file has not got them: still marked.
  EXPECT_EQ(form->windowTitle(), QStringLiteral("watch.tvx (modified) - Tolvane"));
  EXPECT_TRUE(form->hasChanged());
  EXPECT_EQ(form->PageControl->currentIndex(), int(TfrmMainForm::pgLiveLog));
  EXPECT_FALSE(form->startButton->isEnabled());
  EXPECT_TRUE(form->stopButton->isEnabled());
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

TEST_F(MainForm, AFailedValidationShowsThePageAndPutsTheCursorInItsField) {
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
    form->PageControl->setCurrentIndex(3);
    driver.press(QMessageBox::Ok);
    form->startButton->click();
    ASSERT_TRUE(driver.waitDone()) << c.name;
    EXPECT_EQ(driver.texts.size(), 1) << c.name;
    driver.texts.clear();
    testenv::waitFor([&] { return form->PageControl->currentIndex() == c.page; }, 2000);
    EXPECT_EQ(form->PageControl->currentIndex(), c.page) << c.name;
    EXPECT_EQ(form->focusWidget(), c.field(*form)) << c.name;
    EXPECT_FALSE(form->binding().isWatching());
  }
}

TEST_F(MainForm, ClearLogEmptiesTheLiveLogAndAsksBeforeDeletingLinesItDidNotWrite) {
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
  QDir().mkpath(base + "logs");
  for (const auto& c : cases) {
    const QString log = base + c.logName;
    QFile::remove(log);
    if (!c.before.isEmpty()) writeFile(log, c.before);
    open();
    form->openFile(document("log.tvx", [&](TSettings& s) { s.setLogFilename(c.logName); }));
    if (c.watch) {
      form->startButton->click();
      ASSERT_TRUE(testenv::waitFor(
          [&] { return form->binding().engineForTesting().state() == ssWatching && QFile::exists(log); },
          8000))
          << c.what;
      form->binding().addLog("a line the session writes to its file");
      form->stopButton->click();
    }
    if (!c.appended.isEmpty()) {
      QFile f(log);
      ASSERT_TRUE(f.open(QIODevice::Append));
      f.write(c.appended);
    }
    form->binding().addLog("a line");
    form->liveLogPage()->flushLines();
    EXPECT_TRUE(form->liveLogPage()->text().endsWith("a line")) << c.what;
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
    EXPECT_TRUE(form->liveLogPage()->text().isEmpty()) << c.what;
    EXPECT_TRUE(form->binding().liveLogLines().isEmpty()) << c.what;
    EXPECT_EQ(QFile::exists(log), !c.deleted) << c.what;
    form.reset();
  }

  // A log in a folder every account can write: what another account put under its name is not
  // this log, and stays, even when the user says to delete it.
  if (!otheraccount::unavailable().isEmpty()) return;
  const QString shared = otheraccount::sharedFolder() + "session.log";
  open();
  form->openFile(document("shared.tvx", [&](TSettings& s) { s.setLogFilename(shared); }));
  ASSERT_EQ(otheraccount::run("echo theirs > " + otheraccount::quoted(shared)), 0);
  driver.press(QMessageBox::Yes);
  form->liveLogPage()->btnClearLog->click();
  EXPECT_TRUE(driver.waitDone());
  EXPECT_EQ(testenv::readFile(shared), "theirs\n");
}

TEST_F(MainForm, EditCommandsActOnTheFocusedControl) {
  open();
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

TEST_F(MainForm, TheWindowHoldsTheProgramsLockAndStartsWhenNoLockCanBeHad) {
  open();
  EXPECT_TRUE(TNamedLock::isHeld(userLockFolder(), "Tolvane"));
  form.reset();
  EXPECT_FALSE(TNamedLock::isHeld(userLockFolder(), "Tolvane"));
  // A runtime folder that is no folder: the lock cannot be created, and nothing else happens.
  writeFile(base + "not-a-folder", "");
  qputenv("XDG_RUNTIME_DIR", (base + "not-a-folder").toUtf8());
  open();
  EXPECT_TRUE(form->created());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Untitled - Tolvane"));
}

}  // namespace
