// The help commands: the target of each tag, the opening rule with its fallbacks (another viewer,
// then the clipboard), the manual at the window's help context, the Help menu, the "Need Help?"
// panel and the support e-mail through a stand-in for xdg-email.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "base/appfolders.h"
#include "base/exception.h"
#include "base/version.h"
#include "testenv.h"
#include "ui/common/mailsender.h"
#include "ui/frame/actionlist.h"
#include "ui/help/helpcommands.h"
#include "ui/help/helpsystem.h"
#include "ui/help/needhelppanel.h"
#include "ui/help/targetopener.h"
#include "uitest.h"

namespace {
using testenv::readFile;
using testenv::writeFile;

// Builds the file: URL string that the opener is expected to receive for a local page.
QString fileUrl(const QString& path) { return QUrl::fromLocalFile(path).toString(); }

// PATH holds only a folder of the test's with stand-ins for the programs the help starts.
class StandIns {
 public:
  // PATH is saved and then replaced completely, so only the recording scripts in bin can be found.
  // The destructor puts the old value back.
  StandIns() : FPath(qgetenv("PATH")) {
    QDir().mkpath(bin());
    qputenv("PATH", bin().toUtf8());
  }
  ~StandIns() { qputenv("PATH", FPath); }
  static QString bin() { return testenv::testFolder() + "bin"; }
  static QString calls() { return testenv::testFolder() + "calls"; }
  // A program that records its arguments, each ended by a zero byte, one call after another.
  static void add(const QString& name) {
    // The script appends its arguments to the calls file, each ended by a zero byte, and then an
    // "END" marker, so several calls in a row can be told apart.
    writeFile(bin() + "/" + name,
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"" + calls().toUtf8() +
                  "\"\nprintf 'END\\0' >> \"" + calls().toUtf8() + "\"\nexit 0\n",
              true);
  }
  // The list starts with one empty call, "END" opens the next one, and the empty call left after
  // the last "END" is removed. For example, "a\0b\0END\0c\0END\0" gives [[a,b],[c]].
  static std::vector<QByteArrayList> recorded() {
    std::vector<QByteArrayList> out(1);
    for (const QByteArray& item : readFile(calls()).split('\0')) {
      if (item == "END")
        out.emplace_back();
      else if (!item.isEmpty())
        out.back() << item;
    }
    out.pop_back();
    return out;
  }

 private:
  QByteArray FPath;
};

// The opener is replaced by a lambda, so no program is started, and each case gets a new help
// system so that no state carries over from one case to the next.
TEST(HelpSystem, EachTagOpensItsTarget) {
  const QString help = InstallFolder() + "help/";
  const struct {
    int tag;
    int context;
    QString target;
  } cases[] = {
      {htContents, hcNone, fileUrl(help + "index.html")},
      {htContents, hcFoldersToWatch, fileUrl(help + "folders-to-watch.html")},
      {htContents, hcAction, fileUrl(help + "action.html")},
      {htContents, hcNotes, fileUrl(help + "notes.html")},
      {htContents, hcLiveLog, fileUrl(help + "live-log.html")},
      {htContents, 999, fileUrl(help + "index.html")},
      {htIndex, hcAction, fileUrl(help + "help-index.html")},
      {htProducts, hcNone, fileUrl(InstallFolder() + "Products.Txt")},
      {htHomePage, hcNone, "https://www.carvoth.example/tolvane/"},
      {htMakerPage, hcNone, "https://www.carvoth.example/"},
      {htSupportPage, hcNone, "https://www.carvoth.example/support/tolvane/"},
      {htUpdateList, hcNone, "https://www.carvoth.example/tolvane/updates/"},
      {htMoreLanguages, hcNone, "https://www.carvoth.example/tolvane/languages/"},
      {htTellAFriend, hcNone, "mailto:your.friend@example.com?Subject=Tolvane"},
  };
  for (const auto& c : cases) {
    TMailSender mail;
    THelpSystem help(&mail, [] { return QList<TAttachment>(); });
    QStringList opened;
    help.setOpener([&](const QUrl& url) {
      opened << url.toString();
      // The help system reports itself active while the opener runs, and it is inactive again once
      // Usermanual1Click has returned.
      EXPECT_TRUE(help.isActive());
      return true;
    });
    help.setContextSource([&] { return c.context; });
    help.Usermanual1Click(c.tag);
    EXPECT_EQ(opened, QStringList{c.target}) << "tag " << c.tag << " context " << c.context;
    EXPECT_FALSE(help.isActive());
  }
}

TEST(HelpSystem, TheOpenerGetsTheTargetAndAnUnknownTagNamesTheEntry) {
  StandIns standIns;
  StandIns::add("xdg-open");
  TMailSender mail;
  THelpSystem help(&mail, [] { return QList<TAttachment>(); });
  // One after the other: the openers run side by side.
  help.Usermanual1Click(htContents);
  // Waiting for each record before the next click keeps the calls in the order of the clicks,
  // which the comparison below depends on.
  ASSERT_TRUE(testenv::waitFor([] { return StandIns::recorded().size() == 1; }));
  help.Usermanual1Click(htSupportPage);
  ASSERT_TRUE(testenv::waitFor([] { return StandIns::recorded().size() == 2; }));
  help.Usermanual1Click(htTellAFriend);
  ASSERT_TRUE(testenv::waitFor([] { return StandIns::recorded().size() == 3; }));
  EXPECT_EQ(StandIns::recorded(), (std::vector<QByteArrayList>{
                                      {QUrl::fromLocalFile(InstallFolder() + "help/index.html").toEncoded()},
                                      {"https://www.carvoth.example/support/tolvane/"},
                                      {"mailto:your.friend@example.com?Subject=Tolvane"}}));
  // Tags that are not in the table throw a TException whose message names the tag, the sender and
  // its class. If no exception is thrown, the test fails through ADD_FAILURE.
  for (int tag : {-1, 1, 2, 3, 5, 12, 15}) {
    try {
      help.Usermanual1Click(tag, "acnSomething", "QAction");
      ADD_FAILURE() << "tag " << tag << " did something";
    } catch (const TException& e) {
      EXPECT_EQ(e.message(), QStringLiteral("for tag %1 of acnSomething: QAction").arg(tag));
    }
  }
  // The wait gives any program a throwing tag might have started time to record itself; the count
  // must still be three.
  uitest::spin(100);
  EXPECT_EQ(StandIns::recorded().size(), 3u);
}

// The desktop's own opener (xdg-open) and the user's browser started directly (sensible-browser)
// as they are installed, with a browser of the test's own: each program is watched, and one that
// fails gives way to the next; when all failed, the clipboard and the error.
TEST(HelpSystem, AProgramThatFailsGivesWayToTheNextAndAtTheEndTheTargetIsOnTheClipboard) {
  for (const char* program : {"xdg-open", "sensible-browser"})
    ASSERT_FALSE(QStandardPaths::findExecutable(program).isEmpty()) << program << " missing (xdg-utils)";
  uitest::TDesktopEnvironment desktop;
  // No display, no desktop files and no MIME defaults: the programs take the browser the
  // environment names, as they do on a bare desktop.
  const QString empty = testenv::testFolder() + "empty/";
  QDir().mkpath(empty);
  std::vector<std::pair<const char*, QByteArray>> saved;
  for (const char* name : {"PATH", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "BROWSER",
                           "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
    saved.emplace_back(name, qgetenv(name));
  // With no display variables and every XDG data and config folder pointing at an empty folder,
  // the programs find no desktop defaults and fall back to BROWSER.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP"}) qunsetenv(name);
  for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
    qputenv(name, empty.toUtf8());
  const QString bin = StandIns::bin();
  QDir().mkpath(bin);
  // bin comes first so a recording xdg-open can shadow the installed one, and the system folders
  // follow so the real programs are still found.
  qputenv("PATH", bin.toUtf8() + ":/usr/local/bin:/usr/bin:/bin");
  // A program that records its one argument, then does what body says.
  const auto script = [&](const QString& name, const QByteArray& body) {
    writeFile(bin + "/" + name,
              "#!/bin/sh\nprintf '%s\\0END\\0' \"$1\" >> \"" + StandIns::calls().toUtf8() + "\"\n" + body,
              true);
  };
  script("working-browser", "exit 0\n");
  script("root-refusing-browser",
         "echo '[1:1:ERROR:zygote_host_impl_linux.cc(100)] Running as root without --no-sandbox is not "
         "supported.' >&2\nexit 1\n");

  const QString target = "https://www.carvoth.example/support/tolvane/";
  const struct {
    const char* what;
    const char* browser;
    QByteArray ownOpener;  // a stand-in for xdg-open (its script), or empty for the installed one
    QString openedBy;      // empty: every program failed
  } cases[] = {
      {"the browser works", "working-browser", {}, "xdg-open"},
      {"the browser refuses to run", "root-refusing-browser", {}, ""},
      {"the opener says it failed and yet ends with 0", "working-browser",
       "echo 'xdg-open: error: no method available' >&2\nexit 0\n", "sensible-browser"},
  };
  for (const auto& c : cases) {
    QFile::remove(StandIns::calls());
    // Without this removal, a script written for an earlier case would shadow the installed
    // xdg-open.
    QFile::remove(bin + "/xdg-open");
    if (!c.ownOpener.isEmpty()) writeFile(bin + "/xdg-open", "#!/bin/sh\n" + c.ownOpener, true);
    qputenv("BROWSER", c.browser);
    // The clipboard is set to a known value, which shows whether the failure path copied the
    // target onto it.
    QGuiApplication::clipboard()->setText("before");
    uitest::TModalDriver driver;
    // When every program fails, an error box is expected, and the driver closes it with Ok.
    if (c.openedBy.isEmpty()) driver.press(QMessageBox::Ok);
    TMailSender mail;
    THelpSystem help(&mail, [] { return QList<TAttachment>(); });
    QString openedBy;
    bool failed = false;
    QObject::connect(&help.programs(), &TTargetOpener::opened,
                     [&](const QString&, const QString& program) { openedBy = program; });
    QObject::connect(&help, &THelpSystem::openFailed, [&] { failed = true; });
    help.openTarget(target);
    // The wait ends when a program reports success or the help system reports failure, with a
    // limit of 20 seconds.
    ASSERT_TRUE(testenv::waitFor([&] { return !openedBy.isEmpty() || failed; }, 20000)) << c.what;
    EXPECT_EQ(openedBy, c.openedBy) << c.what;
    const auto calls = StandIns::recorded();
    ASSERT_FALSE(calls.empty()) << c.what << ": the browser was not started";
    // Every recorded call is a browser start, and each must get the target as its only argument.
    for (const QByteArrayList& call : calls) EXPECT_EQ(call, QByteArrayList{target.toUtf8()}) << c.what;
    if (c.openedBy.isEmpty()) {
      ASSERT_TRUE(driver.waitDone()) << c.what;
      EXPECT_EQ(driver.texts,
                QStringList{"Shell command failed. It has been copied to the clipboard.\n" + target});
      EXPECT_EQ(QGuiApplication::clipboard()->text(), target) << c.what;
    } else {
      // One call means that once a program succeeded, nothing else was started. In the third case
      // the own xdg-open records nothing, so the single call comes from sensible-browser starting
      // the browser.
      EXPECT_EQ(calls.size(), 1u) << c.what << ": opened once";
      EXPECT_EQ(QGuiApplication::clipboard()->text(), "before") << c.what;
      EXPECT_TRUE(driver.texts.isEmpty()) << c.what;
    }
  }
  for (const auto& [name, value] : saved)
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
}

class HelpWindow : public uitest::TFormTest {
 protected:
  THelpCommands& help() { return *form->helpCommands(); }
  QStringList opened;
  // The opener is replaced so that each command adds its URL to opened and starts no program.
  void catchOpened() {
    help().helpSystem()->setOpener([this](const QUrl& url) {
      opened << url.toString();
      return true;
    });
  }
};

TEST_F(HelpWindow, F1OpensTheManualAtThePageTheWindowShows) {
  open();
  catchOpened();
  const QString help = InstallFolder() + "help/";
  const QString pages[] = {"folders-to-watch.html", "action.html", "index.html", "notes.html",
                           "live-log.html"};
  // Page index i maps to pages[i]; the third page has no page of its own and opens the index.
  for (int i = 0; i < 5; ++i) {
    form->PageControl->setCurrentIndex(i);
    opened.clear();
    QTest::keyClick(form.get(), Qt::Key_F1);
    EXPECT_EQ(opened, QStringList{fileUrl(help + pages[i])}) << "page " << i;
  }
  EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('|').toStdString();
}

TEST_F(HelpWindow, TheWindowsHelpActionsRunTheirCommands) {
  open();
  catchOpened();
  // The window's own actions (the ribbon's and the classic menu's) ...
  const struct {
    const char* name;
    QString target;
  } cases[] = {
      {"acnHelp", fileUrl(InstallFolder() + "help/folders-to-watch.html")},
      {"acnContents1", fileUrl(InstallFolder() + "help/folders-to-watch.html")},
      {"acnIndex1", fileUrl(InstallFolder() + "help/help-index.html")},
      {"acnProductHomePage1", "https://www.carvoth.example/tolvane/"},
      {"acnCarvothontheWeb1", "https://www.carvoth.example/"},
      {"acnSubscribetoProductupdatelist1", "https://www.carvoth.example/tolvane/updates/"},
      {"acnTechnicalsupport1", "https://www.carvoth.example/support/tolvane/"},
      {"acnTellAFriend", "mailto:your.friend@example.com?Subject=Tolvane"},
  };
  for (const auto& c : cases) {
    QAction* action = form->actionList().action(QString::fromLatin1(c.name));
    ASSERT_NE(action, nullptr) << c.name;
    opened.clear();
    action->trigger();
    EXPECT_EQ(opened, QStringList{c.target}) << c.name;
  }
  // ... and one made elsewhere, by its name.
  for (const auto& c : cases) {
    QAction other(QString::fromLatin1(c.name));
    other.setObjectName(QString::fromLatin1(c.name));
    ASSERT_TRUE(help().connectAction(&other)) << c.name;
    opened.clear();
    other.trigger();
    EXPECT_EQ(opened, QStringList{c.target}) << c.name;
  }
  QAction other;
  other.setObjectName("acnOpen1");
  EXPECT_FALSE(help().connectAction(&other));
  EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('|').toStdString();
}

TEST_F(HelpWindow, TheNeedHelpPanelSitsAtTheRightAndRunsItsCommands) {
  open();
  catchOpened();
  TNeedHelpPanel* panel = help().needHelpPanel();
  ASSERT_NE(panel, nullptr);
  QWidget* area = help().helpPanelLocation();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(area->width(), 190);
  const QPoint areaLeft = area->mapTo(form.get(), QPoint(0, 0));
  const QPoint pagesRight =
      form->sbMainContainer->mapTo(form.get(), QPoint(form->sbMainContainer->width(), 0));
  // The distance is measured in form coordinates, from the right edge of the pages to the left
  // edge of the panel area.
  EXPECT_EQ(areaLeft.x() - pagesRight.x(), 2) << "a splitter of 2 pixels between the pages and the panel";
  EXPECT_EQ(panel->lblNeedHelp->text(), "Need Help?");
  EXPECT_TRUE(panel->lblNeedHelp->font().bold());
  EXPECT_EQ(panel->lblPrompt->text(),
            "Click here to email your questions and Tolvane settings directly to Carvoth Support");
  EXPECT_EQ(panel->btnClose->toolTip(), "Close Help and Chat Panel");

  // The signal is emitted directly, without a click. The help file opens at the current page,
  // which here is the first one, folders-to-watch.
  panel->lnkOpenHelpFile->linkActivated("#");
  panel->lnkOnlineSupport->linkActivated("#");
  EXPECT_EQ(opened, QStringList({fileUrl(InstallFolder() + "help/folders-to-watch.html"),
                                 "https://www.carvoth.example/support/tolvane/"}));

  const int pagesWidth = form->sbMainContainer->width();
  QTest::mouseClick(panel->btnClose, Qt::LeftButton);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(area->isVisible());
  // The pages have to grow by at least the panel's width of 190, and the layout may take a moment
  // to do so.
  EXPECT_TRUE(testenv::waitFor([&] { return form->sbMainContainer->width() >= pagesWidth + 190; }))
      << "the pages take the panel's room";
}

// The About box and the language dialog are modal: left open behind the viewer or browser that
// "Other products", "Web site" or "More languages online..." brings up, they would keep every
// command of the main window from running, unseen.
TEST_F(HelpWindow, AModalDialogGoesWhenItHandsSomethingToAnotherProgramAndTheWindowsCommandsRunAgain) {
  open();
  catchOpened();
  const struct {
    const char* action;
    const char* button;
    QString target;
  } cases[] = {
      {"acnAbout1", "btnProducts", fileUrl(InstallFolder() + "Products.Txt")},
      {"acnAbout1", "btnWebSite", "https://www.carvoth.example/"},
      // The language dialog's link to more languages: the same.
      {"acnChangelanguage1", "lnkMoreLanguages", "https://www.carvoth.example/tolvane/languages/"},
  };
  for (const auto& c : cases) {
    opened.clear();
    bool stillOpen = true;
    driver.expect([&](QWidget* w) {
      QPointer<QWidget> box = w;
      // Clicking the button hands the target to the opener. The spin then lets the dialog close
      // itself, and the QPointer turns null if the dialog was deleted.
      if (auto* button = w->findChild<QPushButton*>(c.button)) button->click();
      uitest::spin(50);
      stillOpen = box && box->isVisible();
      // A dialog that stayed open is rejected so the loop does not hang; the stillOpen check then
      // fails the case.
      if (box && box->isVisible()) static_cast<QDialog*>(w)->reject();
    });
    form->actionList().action(QString::fromLatin1(c.action))->trigger();
    ASSERT_TRUE(driver.waitDone()) << c.button;
    EXPECT_FALSE(stillOpen) << c.button;
    EXPECT_EQ(opened, QStringList{c.target}) << c.button;
    // The next command of the window opens its dialog.
    QString next;
    driver.expect([&](QWidget* w) {
      next = w->windowTitle();
      static_cast<QDialog*>(w)->reject();
    });
    // Opening the language dialog, titled "Options", shows that the window's commands run again
    // after the modal dialog has gone.
    form->actionList().action(u"acnChangelanguage1")->trigger();
    ASSERT_TRUE(driver.waitDone()) << c.button;
    EXPECT_EQ(next, "Options") << c.button;
  }
  EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('|').toStdString();
}

class SupportMail : public HelpWindow {
 protected:
  // The base SetUp runs first. PATH is then replaced and the recording mail program added, and
  // TearDown restores PATH only after the base teardown.
  void SetUp() override {
    HelpWindow::SetUp();
    FStandIns = std::make_unique<StandIns>();
    StandIns::add(TMailSender::mailProgram());
  }
  void TearDown() override {
    HelpWindow::TearDown();
    FStandIns.reset();
  }
  std::unique_ptr<StandIns> FStandIns;
};

TEST_F(SupportMail, ThePanelsPictureHeadingAndPromptMailSupportWithTheSettings) {
  const QString doc = document("mine.tvx");
  open({"/F=" + doc});
  TNeedHelpPanel* panel = help().needHelpPanel();
  const QString body =
      "Please take a moment to describe what you're trying to do with Tolvane.\r\nWe'll get back to you "
      "promptly:\r\n\r\n\r\n--\r\nTolvane version " +
      programVersionText() + "\r\nNote: Your Tolvane settings have been attached, but may not be visible";
  int n = 0;
  for (QWidget* w : {static_cast<QWidget*>(panel->imgSupport), static_cast<QWidget*>(panel->lblNeedHelp),
                     static_cast<QWidget*>(panel->lblPrompt)}) {
    bool done = false;
    // The connection is removed on each pass, because the lambda refers to done, which belongs to
    // that pass only.
    QMetaObject::Connection c =
        QObject::connect(form->mailSender(), &TMailSender::finished, form.get(), [&] { done = true; });
    QTest::mouseClick(w, Qt::LeftButton);
    ASSERT_TRUE(testenv::waitFor([&] { return done; }, 8000)) << w->objectName().toStdString();
    QObject::disconnect(c);
    const auto calls = StandIns::recorded();
    // Each click has to add exactly one call to the mail program.
    ASSERT_EQ(int(calls.size()), ++n);
    const QByteArrayList& args = calls.back();
    // When an option is missing, indexOf gives -1 and value(0) returns the first argument, so the
    // comparison fails instead of reading out of range.
    EXPECT_EQ(args.value(args.indexOf("--subject") + 1), "Tolvane application support request");
    EXPECT_EQ(QString::fromUtf8(args.value(args.indexOf("--body") + 1)), body);
    EXPECT_EQ(QString::fromUtf8(args.value(args.indexOf("--attach") + 1)), doc) << "the saved document";
    // The recipient is expected as the last argument.
    EXPECT_EQ(args.last(), "support@carvoth.example");
  }

  // Unsaved edits go out in a copy with them.
  edit();
  bool done = false;
  QObject::connect(form->mailSender(), &TMailSender::finished, form.get(), [&] { done = true; });
  help().Usermanual1Click(htSupportMail);
  ASSERT_TRUE(testenv::waitFor([&] { return done; }, 8000));
  const QByteArrayList args = StandIns::recorded().back();
  const QString attached = QString::fromUtf8(args.value(args.indexOf("--attach") + 1));
  EXPECT_NE(attached, doc);
  EXPECT_TRUE(readFile(attached).contains("<Notes>edited</Notes>"));
  EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('|').toStdString();
}

}  // namespace
