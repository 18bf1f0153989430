// The ribbon, the action list, the classic menu and the tray icon of the main window: commands
// found by name, the contextual Service tab, the user's state in ribbon.xml, the recent items,
// the window started minimised, and what happens without a system tray.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "base/appfolders.h"
#include "base/exception.h"
#include "settings/settings.h"
#include "testenv.h"
#include "ui/common/programicons.h"
#include "ui/common/uihelpers.h"
#include "ui/frame/actionlist.h"
#include "ui/frame/classicmenu.h"
#include "ui/frame/recentfiles.h"
#include "ui/frame/trayicon.h"
#include "ui/ribbon/ribbon.h"
#include "ui/ribbon/ribbonapplicationmenu.h"
#include "ui/ribbon/ribbonbutton.h"
#include "ui/ribbon/ribbonquickaccess.h"
#include "ui/ribbon/ribbonrecentitems.h"
#include "ui/ribbon/ribbonstate.h"
#include "ui/ribbon/ribbontab.h"
#include "ui/watching/enginebinding.h"
#include "uitest.h"

namespace {
using testenv::readFile;
using testenv::writeFile;

// Fixture for the main window's ribbon; its two helpers reach into the window that open() builds,
// so each test calls open() before using them.
class Ribbon : public uitest::TFormTest {
 protected:
  // Dereferences the form's ribbon unchecked, so it is valid only after open() has made the window
  // and until form is reset.
  TRibbon& ribbon() { return *form->ribbon(); }
  // Looks a command up by exact, case-sensitive name among the buttons of one tab, giving nullptr
  // when none matches; the tab itself must exist, as tab() is used unchecked.
  TRibbonButton* button(const QString& tab, const QString& command) {
    for (TRibbonButton* b : ribbon().tab(tab)->buttons())
      if (b->commandName() == command) return b;
    return nullptr;
  }
  // The Service page's slot filled as the service layer fills it.
};

// Checks the layout as loaded from the markup: the tab order, the buttons of the Home tab in
// order, two button sizes, the quick access commands and the application menu's groups.
TEST_F(Ribbon, ReplacesTheClassicMenuAndShowsTheLayoutInOrder) {
  open();
  ASSERT_TRUE(ribbon().isLoaded());
  EXPECT_TRUE(ribbon().isVisible());
  EXPECT_FALSE(form->classicMenu()->isShown());
  EXPECT_FALSE(form->classicMenu()->ToolBar->isVisible());
  // The user's ribbon state lives in the user folder, the file that the state tests below read
  // back.
  EXPECT_EQ(ribbon().settingsFileName(), userFolder() + "ribbon.xml");

  QStringList tabs;
  // A contextual tab gets a trailing "*", so one list records both the order of the tabs and which
  // of them is contextual.
  for (TRibbonTab* t : ribbon().tabs()) tabs << t->commandName() + (t->isContextual() ? "*" : "");
  EXPECT_EQ(tabs, (QStringList{"tabHome", "grpService", "tabHelp", "tabCtxService*"}));
  QStringList home;
  for (TRibbonButton* b : ribbon().tab("tabHome")->buttons()) home << b->commandName();
  EXPECT_EQ(home, (QStringList{"acnEditPaste1", "acnEditCut1", "acnEditCopy1", "acnEditSelectAll1",
                               "acnWatchStart", "acnWatchStop", "acnClearLog", "actSystemLastAccess",
                               "acnChangelanguage1", "Setapplicaitonloglevel1", "acnHelp"}));
  EXPECT_EQ(button("tabHome", "acnEditPaste1")->kind(), rbkLarge);
  EXPECT_EQ(button("tabHome", "acnEditCut1")->kind(), rbkSmall);
  EXPECT_EQ(ribbon().quickAccessToolbar()->commands(),
            (QStringList{"acnOpen1", "acnSave1", "acnWatchStart", "acnWatchStop"}));
  QStringList menu;
  // Each group is followed by "|", the last one too, which is why the expected list ends in "|".
  for (const auto& group : ribbon().applicationMenu()->groups()) {
    for (TRibbonButton* b : group) menu << b->label();
    menu << "|";
  }
  EXPECT_EQ(menu, (QStringList{"Open file", "Save file", "Save as...", "|", "Send to...", "|", "Exit", "|"}));
}

// A button links to the form's action of the same name and takes its enabled state, its click, its
// caption and its removal from that action.
TEST_F(Ribbon, CommandsFindTheirActionsByNameAndFollowThem) {
  open();
  TRibbonButton* start = button("tabHome", "acnWatchStart");
  // ASSERT stops the test before a null or unlinked button is dereferenced.
  ASSERT_TRUE(start && start->linked());
  EXPECT_EQ(start->action(), form->acnWatchStart);
  EXPECT_TRUE(start->isEnabled());
  EXPECT_FALSE(button("tabHome", "acnWatchStop")->isEnabled());

  // A command whose action is disabled shows disabled: Start while watching.
  form->openFile(document("watch.tvx"));
  form->startButtonClick();
  ASSERT_TRUE(form->binding().isWatching());
  // Refreshes the actions' enabled states for the watching state, which the buttons then follow.
  form->actionList().updateActions();
  EXPECT_FALSE(start->isEnabled());
  EXPECT_TRUE(button("tabHome", "acnWatchStop")->isEnabled());
  // Clicking a disabled command runs nothing; clicking Stop stops.
  start->click();
  // Gives a wrongly run Start time to take effect before watching is checked again.
  uitest::spin(20);
  EXPECT_TRUE(form->binding().isWatching());
  button("tabHome", "acnWatchStop")->click();
  // Stopping is polled for up to 2 s instead of checked at once.
  EXPECT_TRUE(testenv::waitFor([&] { return !form->binding().isWatching(); }, 2000));

  // A command without an action of its name is left out; an action made later (under another
  // letter case) is found and followed. The Service page's action steps aside for this.
  TRibbonButton* install = button("grpService", "actSrvInstall");
  EXPECT_TRUE(install->linked());
  QAction* serviceInstall = TActionList::findAction(form.get(), u"actSrvInstall");
  ASSERT_TRUE(serviceInstall);
  // Renaming the existing action removes it from the name lookup, so relinking leaves the button
  // without an action and hides it.
  serviceInstall->setObjectName("actSrvInstallAside");
  ribbon().linkCommands();
  EXPECT_FALSE(install->linked());
  EXPECT_TRUE(install->isHidden());
  auto* a = new QAction(QStringLiteral("Install"), form.get());
  // An all-capitals name for the same command shows that the lookup ignores letter case.
  a->setObjectName("ACTSRVINSTALL");
  form->addAction(a);
  // Polled, because linking happens some time after addAction rather than within it.
  EXPECT_TRUE(testenv::waitFor([&] { return install->linked(); }, 2000));
  EXPECT_FALSE(install->isHidden());
  QSignalSpy runs(a, &QAction::triggered);
  install->click();
  EXPECT_TRUE(testenv::waitFor([&] { return runs.size() == 1; }, 2000));
  // The "&" mnemonic marker is dropped from the button's label: "Set &up" shows as "Set up".
  a->setText(QStringLiteral("Set &up"));
  EXPECT_EQ(install->label(), QStringLiteral("Set up"));
  delete a;
  EXPECT_TRUE(install->isHidden()) << "an action that goes leaves its command unlinked";
  // Puts the Service page's own action back under its name for the rest of the window's life.
  serviceInstall->setObjectName("actSrvInstall");
}

// Showing the Service page brings up and selects its contextual tab; leaving that page hides the
// tab and reselects the tab that was current before.
TEST_F(Ribbon, TheServicePageShowsTheContextualTabAndOtherPagesHideIt) {
  open();
  QWidget* page = form->servicePage();
  ASSERT_TRUE(page);
  TRibbonTab* ctx = ribbon().tab("tabCtxService");
  ASSERT_TRUE(ctx);
  EXPECT_FALSE(ribbon().isTabShown(ctx));
  // Help is selected first, so the tab restored on leaving the Service page can be told apart from
  // the default first tab.
  ribbon().selectTab(ribbon().tab("tabHelp"));

  form->PageControl->setCurrentWidget(page);
  // Switching the page control's current widget alone sets the ribbon's context.
  EXPECT_EQ(ribbon().ribbonContext(), kServiceContext);
  EXPECT_TRUE(ribbon().isTabShown(ctx));
  EXPECT_EQ(ribbon().currentTab(), ctx) << "the contextual tab is selected";

  form->showPage(TfrmMainForm::pgFolders);
  EXPECT_FALSE(ribbon().isTabShown(ctx));
  EXPECT_EQ(ribbon().currentTab(), ribbon().tab("tabHelp")) << "the tab shown before comes back";
  form->showPage(TfrmMainForm::pgNotes);
  EXPECT_FALSE(ribbon().isTabShown(ctx));
}

// Recent items, a pin, a changed quick access toolbar and the minimised flag survive a restart of
// the window.
TEST_F(Ribbon, UserStateIsKeptInRibbonXmlForTheNextStart) {
  const QString a = document("a.tvx"), b = document("b.tvx");
  open();
  form->openFile(a);
  form->openFile(b);
  ASSERT_EQ(ribbon().recentItems()->count(), 2);
  // A label is the file name, " - " and its folder; b was opened last, so it is on top.
  EXPECT_EQ(ribbon().recentItems()->items()[0].Label, "b.tvx - " + base);
  // Index 1 is a, the file opened first.
  ribbon().recentItems()->setPinned(1, true);
  ribbon().quickAccessToolbar()->remove("acnWatchStop");
  ribbon().quickAccessToolbar()->add("acnClearLog");
  ribbon().minimizeAction()->trigger();
  EXPECT_TRUE(ribbon().isMinimized());
  EXPECT_FALSE(ribbon().panel()->isVisible());
  // Destroying the window leaves ribbon.xml behind, as the existence check that follows shows, and
  // the next open() reads it.
  form.reset();

  const QString file = userFolder() + "ribbon.xml";
  ASSERT_TRUE(QFileInfo::exists(file));
  open();
  EXPECT_TRUE(ribbon().isMinimized());
  EXPECT_EQ(ribbon().quickAccessToolbar()->commands(),
            (QStringList{"acnOpen1", "acnSave1", "acnWatchStart", "acnClearLog"}));
  ASSERT_EQ(ribbon().recentItems()->count(), 2);
  EXPECT_EQ(ribbon().recentItems()->pinnedPaths(), QStringList{a});

  // A tab of the minimised ribbon opens as a popup.
  ribbon().tab("tabHelp")->tabButton()->click();
  EXPECT_TRUE(ribbon().isPanelPopupShown());
  ribbon().minimizeAction()->trigger();
  EXPECT_FALSE(ribbon().isMinimized());
  EXPECT_TRUE(ribbon().panel()->isVisible());
}

// The state file written by save() is read back by load(), and damaged or foreign files fail
// without changing the defaults.
TEST(RibbonState, RoundTripAndDamagedFiles) {
  const QString file = testenv::testFolder() + "ribbon.xml";
  TRibbonState state;
  state.Minimized = true;
  state.HasQuickAccess = true;
  state.QuickAccess = {"acnSave1", "acnClearLog"};
  // Markup characters and a non-ASCII name given as UTF-8 bytes must survive escaping and encoding
  // unchanged.
  state.Pinned = {"/data/a & <b>.tvx", QString::fromUtf8("/data/n\xc3\xa4me.tvx")};
  state.save(file);
  TRibbonState read;
  QString error;
  ASSERT_TRUE(read.load(file, &error)) << error.toStdString();
  EXPECT_TRUE(read.Minimized);
  EXPECT_TRUE(read.HasQuickAccess);
  EXPECT_EQ(read.QuickAccess, state.QuickAccess);
  EXPECT_EQ(read.Pinned, state.Pinned);

  // An empty toolbar is kept as the user left it, not replaced by the defaults.
  state.QuickAccess.clear();
  state.save(file);
  ASSERT_TRUE(read.load(file, &error));
  EXPECT_TRUE(read.HasQuickAccess);
  EXPECT_TRUE(read.QuickAccess.isEmpty());

  // Each case gives the file content, or nullptr for no file, and whether load() succeeds.
  const struct {
    const char* content;
    bool ok;
  } cases[] = {
      {nullptr, true},  // no file: the defaults
      {"<ribbon><minimized>true</minimized></ribbon>", true},
      {"<other/>", false},
      {"<ribbon><minimized>true</minimized><pinned><file>x", false},
      // Read by the program's own reader, which takes no document type (and expands no entity).
      {"<!DOCTYPE ribbon [<!ENTITY f \"/x\">]><ribbon><minimized>true</minimized></ribbon>", false},
  };
  for (const auto& c : cases) {
    // The old file is removed first, so the nullptr case really finds no file.
    QFile::remove(file);
    if (c.content) writeFile(file, c.content);
    error.clear();
    EXPECT_EQ(read.load(file, &error), c.ok) << (c.content ? c.content : "(none)");
    // The error text is filled exactly when load() fails.
    EXPECT_EQ(error.isEmpty(), c.ok);
    if (!c.ok) {
      // The case before this one read Minimized as true into the same object, so passing here
      // shows that load() resets to the defaults before it parses.
      EXPECT_FALSE(read.Minimized) << "a damaged file leaves the defaults";
    }
    // No case holds quick access commands, and read had HasQuickAccess true from the round trip,
    // so load() clears that flag too.
    EXPECT_FALSE(read.HasQuickAccess);
  }
  // A state that cannot be written raises.
  EXPECT_THROW(state.save(testenv::testFolder() + "ribbon.xml/x"), TException);
}

// The list holds at most twenty unpinned entries, newest first, and pinned entries never drop out.
TEST(RibbonRecentItems, AtMostTwentyExceptPinned) {
  TRibbonRecentItems items;
  // After 25 adds the newest 20 remain: f24 on top down to f5 at the end.
  for (int i = 0; i < 25; ++i) items.addTop(QStringLiteral("/w/f%1.tvx").arg(i));
  ASSERT_EQ(items.count(), 20);
  EXPECT_EQ(items.items().first().Description, "/w/f24.tvx");
  EXPECT_EQ(items.items().last().Description, "/w/f5.tvx");
  EXPECT_EQ(items.items().first().Label, "f24.tvx - /w/");

  // Pinned items at the end stay; the last unpinned ones make room.
  items.setPinned(19, true);
  items.setPinned(18, true);
  // The 21st entry pushes out the last unpinned one, f7, while the pinned f6 and f5 stay at the
  // end.
  items.addTop("/w/new.tvx");
  ASSERT_EQ(items.count(), 20);
  EXPECT_EQ(items.pinnedPaths(), (QStringList{"/w/f6.tvx", "/w/f5.tvx"}));
  EXPECT_EQ(items.indexOf("/w/f7.tvx"), -1);
  // A file added again moves to the top and keeps its pin.
  items.addTop("/w/f5.tvx");
  EXPECT_EQ(items.indexOf("/w/f5.tvx"), 0);
  EXPECT_TRUE(items.items()[0].Pinned);

  // 21 pinned: all of them stay and the file opened now is added; the one before it goes.
  TRibbonRecentItems pinned;
  // 21 pinned entries are already over the limit; each new file is still added, and only the
  // unpinned one before it is dropped, so the count stays 22.
  for (int i = 0; i < 21; ++i) pinned.append(QStringLiteral("/p/%1.tvx").arg(i), true);
  pinned.addTop("/p/loose.tvx");
  EXPECT_EQ(pinned.count(), 22);
  EXPECT_EQ(pinned.indexOf("/p/loose.tvx"), 0);
  pinned.addTop("/p/next.tvx");
  EXPECT_EQ(pinned.count(), 22);
  EXPECT_EQ(pinned.indexOf("/p/next.tvx"), 0);
  EXPECT_EQ(pinned.indexOf("/p/loose.tvx"), -1);
  EXPECT_EQ(pinned.pinnedPaths().size(), 21);
  // Paths compare exactly.
  TRibbonRecentItems few;
  few.addTop("/p/a.tvx");
  // Differing only in letter case, the two paths make two entries.
  few.addTop("/p/A.tvx");
  EXPECT_EQ(few.count(), 2);
}

TEST_F(Ribbon, RecentItemsMirrorTheRecentFilesAndAGoneFileIsRemovedWithAMessage) {
  const QString a = document("a.tvx", [](TSettings& s) { s.setNotes("A"); });
  const QString gone = document("gone.tvx");
  open();
  form->openFile(gone);
  form->openFile(a);
  // The file is removed only after both were opened, so the list still holds it, at index 1 behind
  // a.
  QFile::remove(gone);
  ASSERT_EQ(ribbon().recentItems()->indexOf(gone), 1);
  // The Ok answer is arranged before the choice, because choosing the missing file opens a message
  // box.
  driver.press(QMessageBox::Ok);
  ribbon().applicationMenu()->chooseRecent(1);
  EXPECT_TRUE(driver.waitDone());
  EXPECT_EQ(driver.texts, QStringList{"File [" + gone + "] no longer exists"});
  EXPECT_EQ(ribbon().recentItems()->indexOf(gone), -1);
  // The classic recent files list drops the file as well.
  EXPECT_FALSE(form->recentFiles()->files().contains(gone));

  // The next start lists only files that exist.
  form.reset();
  // On restart the list is built only from files that exist, so only a remains.
  open();
  EXPECT_EQ(ribbon().recentItems()->count(), 1);
}

// A pinned file missing at start is left out of the list, but its pin stays in ribbon.xml until
// the file is chosen and found gone.
TEST_F(Ribbon, APinnedFileMissingAtStartKeepsItsPinUntilItIsRemoved) {
  const QString a = document("a.tvx"), b = document("b.tvx");
  const QString away = base + "away.tvx";
  const QString file = userFolder() + "ribbon.xml";
  TRibbonState state;
  QString error;
  open();
  form->openFile(a);
  form->openFile(b);
  // The index is looked up rather than assumed, since b, opened last, is on top.
  ribbon().recentItems()->setPinned(ribbon().recentItems()->indexOf(a), true);
  form.reset();

  // The pinned file is missing at the next start (a share not mounted): it is not listed, and
  // the state written then keeps its pin.
  ASSERT_TRUE(QFile::rename(a, away));
  open();
  EXPECT_EQ(ribbon().recentItems()->indexOf(a), -1);
  // The file is read right after this toggle, so the pin it shows belongs to this start, in which
  // a was not listed.
  ribbon().minimizeAction()->trigger();
  ASSERT_TRUE(state.load(file, &error)) << error.toStdString();
  EXPECT_EQ(state.Pinned, QStringList{a});
  form.reset();

  // Back again: listed and pinned.
  ASSERT_TRUE(QFile::rename(away, a));
  open();
  EXPECT_EQ(ribbon().recentItems()->pinnedPaths(), QStringList{a});
  form.reset();

  // Gone for good: choosing it from the recent files drops it, pin and all.
  ASSERT_TRUE(QFile::remove(a));
  open();
  driver.press(QMessageBox::Ok);
  // Runs the classic recent files command, which takes the path from the action's data.
  QAction* recent = TActionList::findAction(form.get(), u"cmdRecent");
  ASSERT_TRUE(recent);
  recent->setData(a);
  recent->trigger();
  EXPECT_TRUE(driver.waitDone());
  ASSERT_TRUE(state.load(file, &error)) << error.toStdString();
  EXPECT_TRUE(state.Pinned.isEmpty()) << state.Pinned.join(' ').toStdString();
}

TEST_F(Ribbon, AWindowStartedMinimisedKeepsTheClassicMenuAndToolBar) {
  // Started with the minimised switch, the ribbon is not loaded and the classic menu and tool bar
  // stand in for it.
  open({"/MINIMIZED"});
  EXPECT_FALSE(ribbon().isLoaded());
  EXPECT_FALSE(ribbon().isVisible());
  form->showNormal();
  // Polled, because the window is shown by the window system and not at once.
  ASSERT_TRUE(testenv::waitFor([&] { return form->isVisible() && !form->isMinimized(); }, 2000));
  EXPECT_TRUE(form->classicMenu()->isShown());
  EXPECT_TRUE(form->classicMenu()->ToolBar->isVisible());
  QStringList menus;
  for (QAction* a : form->menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&Service", "&Options", "&Help"}));
  QStringList file;
  for (QAction* a : form->classicMenu()->mnuFile->actions()) file << a->text();
  EXPECT_EQ(file,
            (QStringList{"&Open...", "&Recent files", "&Save", "Save as...", "Send to...", "", "E&xit"}));
  QStringList tools;
  for (QAction* a : form->classicMenu()->ToolBar->actions())
    tools << (a->isSeparator() ? QStringLiteral("|") : a->toolTip());
  // The Service page's drop-down button follows a separator.
  EXPECT_EQ(tools, (QStringList{"Open a settings file", "Save the current settings", "Help", "|", ""}));
  EXPECT_TRUE(form->classicMenu()->ToolBar->findChild<QToolButton*>("tbService"));
  EXPECT_FALSE(form->Setapplicaitonloglevel1->isVisible()) << "only with the debug switch";
  // The classic entries run the same commands.
  form->openFile(document("watch.tvx"));
  edit();
  // The classic Save runs the same save as the ribbon, so the changes that edit() made count as
  // saved.
  form->classicMenu()->Save1->trigger();
  EXPECT_FALSE(form->hasChanged());
}

TEST_F(Ribbon, AMissingRibbonResourceRaisesTheLoadError) {
  // A ribbon with no parent and a resource name that matches no markup.
  TRibbon bare(nullptr);
  bare.setResourceName("Ribbon_TNoSuchForm");
  try {
    bare.Load();
    FAIL() << "no markup of that name";
  } catch (const TException& e) {
    // The name in the message carries a "_RIBBON" suffix added to the resource name that was set.
    EXPECT_EQ(exceptionMessage(e),
              "An error occurred while trying to load the Ribbon resource \"Ribbon_TNoSuchForm_RIBBON\": "
              "no ribbon markup of that name (1)");
  }
  // A failed Load leaves the ribbon not loaded.
  EXPECT_FALSE(bare.isLoaded());
}

TEST(ActionList, EveryActionOfTheTableWithItsCategoryCaptionHintKeyAndImage) {
  QWidget window;
  TActionList list(&window);
  for (const TActionDef& def : TActionList::table()) {
    SCOPED_TRACE(def.Name);
    // Every row of the table, the ones the Service page makes too, has an image file.
    EXPECT_TRUE(QFileInfo::exists(programIconFile(QLatin1String(def.Image)))) << "image " << def.Image;
    QAction* a = list.action(QString::fromLatin1(def.Name));
    // Rows marked MadeByOwner are not created by the list; their owner creates them.
    if (def.MadeByOwner) {
      EXPECT_FALSE(a) << "the Service page makes it";
      continue;
    }
    ASSERT_TRUE(a);
    EXPECT_EQ(TActionList::category(a), QLatin1String(def.Category));
    EXPECT_EQ(a->text(), QString::fromUtf8(def.Caption));
    EXPECT_FALSE(a->icon().isNull());
  }
  // The lookup ignores letter case: "acnsaveas1" finds acnSaveAs1.
  QAction* saveAs = list.action(u"acnsaveas1");  // letter case ignored
  ASSERT_TRUE(saveAs);
  EXPECT_EQ(saveAs->toolTip(), "Save current settings to a new file");
  EXPECT_EQ(list.action(u"acnOpen1")->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(list.action(u"acnExit1")->shortcut(), QKeySequence("Alt+F4"));
  EXPECT_EQ(list.action(u"acnHelp")->shortcut(), QKeySequence(Qt::Key_F1));

  // "tool tip|status text", and a service action completed when its maker adds it.
  auto* install = new QAction(&window);
  install->setObjectName("actSrvInstall");
  // The hint is split at "|" into the tool tip and the status text.
  setHint(install, "Install|Service install/uninstall");
  // Adding the action to the window is enough for the list to give it its category and icon from
  // the table.
  window.addAction(install);
  EXPECT_EQ(install->toolTip(), "Install");
  EXPECT_EQ(install->statusTip(), "Service install/uninstall");
  EXPECT_EQ(TActionList::category(install), "Service");
  EXPECT_FALSE(install->icon().isNull());
}

// The tray icon's hint follows the open file; its clicks hide and restore the window, and without
// a tray the window is never hidden.
TEST_F(Ribbon, TrayIconHintAndClicksAndAWindowThatStaysWithoutATray) {
  open();
  TTrayIcon& tray = *form->TrayIcon;
  EXPECT_EQ(tray.isShown(), QSystemTrayIcon::isSystemTrayAvailable())
      << "shown from the start where there is a tray";
  // With no file open the hint is the program name followed by "-".
  EXPECT_EQ(tray.hint(), "Tolvane-");  // untitled: the name, "-" and no file
  form->openFile(document("watch.tvx"));
  EXPECT_EQ(tray.hint(), "Tolvane-watch.tvx");

  // Treats the tray as available whatever the system offers, so the hiding paths run on any
  // machine.
  tray.setAvailableForTesting(true);
  // A single click on a shown window hides it; a double click, or a single click on a hidden
  // window, shows it restored.
  tray.iconActivated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(form->isVisible()) << "a click hides the shown window";
  tray.iconActivated(QSystemTrayIcon::Context);
  EXPECT_FALSE(form->isVisible()) << "the context menu click changes nothing";
  tray.iconActivated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(form->isVisible()) << "a double click restores it";
  EXPECT_FALSE(form->isMinimized());
  form->showMinimized();
  // With a tray, minimising hides the window entirely, polled for up to 2 s.
  EXPECT_TRUE(testenv::waitFor([&] { return !form->isVisible(); }, 2000)) << "minimising hides to the icon";
  tray.iconActivated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());

  // Without a tray nothing hides the window for good.
  tray.setAvailableForTesting(false);
  // Without a tray, hiding the application leaves the window shown and not minimised.
  tray.hideApplication();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());
  form->showMinimized();
  // Gives the window system time for a hide that must not happen.
  uitest::spin(50);
  EXPECT_TRUE(form->isVisible()) << "minimised, it stays in the task bar";
}

}  // namespace
