// Documents that reach the window from outside: the command line, drops, other programs through
// AppDDE; the first run's copies; and "Send to..." through a stand-in for xdg-email.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QUrl>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstring>

#include "app/commandline.h"
#include "base/appfolders.h"
#include "settings/settings.h"
#include "testenv.h"
#include "ui/common/mailsender.h"
#include "ui/frame/appdde.h"
#include "ui/frame/installfiles.h"
#include "ui/frame/recentfiles.h"
#include "ui/frame/trayicon.h"
#include "ui/pages/folderspage.h"
#include "ui/pages/notespage.h"
#include "ui/watching/enginebinding.h"
#include "uitest.h"

namespace {
using testenv::readFile;
using testenv::writeFile;

// Takes the web pages the program opens instead of a browser.
class UrlCatcher final : public QObject {
  Q_OBJECT
 public:
  UrlCatcher() { QDesktopServices::setUrlHandler("https", this, "open"); }
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("https"); }
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls << url; }
};

class Incoming : public uitest::TFormTest {};

// Each case builds a fresh window from its parameters alone, then checks the title, the warnings
// in the order they appeared and, when the document opened, its notes and its place as the first
// recent file.
TEST_F(Incoming, CommandLineParametersInOrder) {
  const QString doc = document("doc.tvx", [](TSettings& s) { s.setNotes("from doc"); });
  // notes.txt exists so that the "bare other file" case names a real file that is not a settings
  // document, and is still ignored.
  writeFile(base + "notes.txt", "text");
  // The list file holds one /F= line followed by an empty line, so the /Z= case also shows that
  // blank lines in the file add nothing.
  writeFile(base + "list.txt", ("/F=" + doc + "\n\n").toUtf8());
  // One row per case: the parameters, the expected title and the warning texts, in order. In the
  // unknown-switch row only "/X" is reported, so "/Q", "/LOGLEVEL=Info" and "-debug" are all taken
  // without a warning.
  const struct {
    const char* name;
    QStringList params;
    QString title;
    QStringList warnings;
  } cases[] = {
      {"/F= opens", {"/F=" + doc}, "doc.tvx - Tolvane", {}},
      {"lower-case f", {"/f=" + doc}, "doc.tvx - Tolvane", {}},
      {"relative to the start folder", {"/F=doc.tvx"}, "doc.tvx - Tolvane", {}},
      {"a bare document path opens", {doc}, "doc.tvx - Tolvane", {}},
      {"a bare relative document path opens", {"doc.tvx"}, "doc.tvx - Tolvane", {}},
      {"a bare other file is ignored", {base + "notes.txt", "notes.txt", base}, "Untitled - Tolvane", {}},
      {"an unknown switch is reported",
       {"/X", "/Q", "/LOGLEVEL=Info", "-debug"},
       "Untitled - Tolvane",
       {"Invalid command line parameter /X"}},
      {"/Z= reads the parameters from a file", {"/Z=" + base + "list.txt"}, "doc.tvx - Tolvane", {}},
  };
  for (const auto& c : cases) {
    // One Ok is queued for each expected warning before open() raises the boxes, so every expected
    // box gets an answer.
    for (int i = 0; i < c.warnings.size(); ++i) driver.press(QMessageBox::Ok);
    open(c.params);
    EXPECT_TRUE(driver.waitDone()) << c.name;
    EXPECT_EQ(form->windowTitle(), c.title) << c.name;
    EXPECT_EQ(driver.texts, c.warnings) << c.name;
    EXPECT_TRUE(driver.unexpected.isEmpty()) << c.name;
    // Only the rows expected to open doc.tvx go on to check its notes and the recent files.
    if (c.title.startsWith("doc")) {
      EXPECT_EQ(form->notesPage()->notes->toPlainText(), QStringLiteral("from doc")) << c.name;
      EXPECT_EQ(form->recentFiles()->files().value(0), doc) << c.name;
    }
    // The driver's records, the window and the user's settings.tvx are cleared, so the next row
    // starts from neither the texts nor the window state that this row left behind.
    driver.texts.clear();
    driver.unexpected.clear();
    form.reset();
    QFile::remove(userFolder() + "settings.tvx");
  }
}

TEST_F(Incoming, WindowSwitchesOfTheCommandLine) {
  const QString doc = document("doc.tvx");
  open({"/MAXIMIZED"});
  EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
  form.reset();
  open({"/MINIMIZED"});
  EXPECT_TRUE(form->windowState() & Qt::WindowMinimized);
  // /MINIMIZED alone leaves the log level command hidden. This sets up the contrast with the
  // -DEBUG case below.
  EXPECT_FALSE(form->Setapplicaitonloglevel1->isVisible());
  form.reset();
  // Switches match regardless of case ("/g", "-DEBUG"). /g acts on the document named by the /F=
  // before it.
  open({"/F=" + doc, "/g", "-DEBUG"});
  EXPECT_TRUE(form->binding().isWatching()) << "/g after /F= watches the document";
  EXPECT_TRUE(form->Setapplicaitonloglevel1->isVisible()) << "the debug switch shows the log level command";
  form.reset();
  open({"/HIDDEN"});
  // The expectation for /HIDDEN depends on whether the desktop running the test offers a tray.
  if (QSystemTrayIcon::isSystemTrayAvailable())
    EXPECT_FALSE(form->isVisible()) << "only the tray icon stays";
  else
    EXPECT_TRUE(form->isVisible() && !(form->windowState() & Qt::WindowMinimized))
        << "without a tray the window stays shown";
  form.reset();
  // The catcher is created before the window because /UNINSTALL has already opened its page when
  // the constructor returns. The asserts below run with no event loop in between.
  UrlCatcher catcher;
  form = std::make_unique<TfrmMainForm>(base, desktopCommandLine({"/UNINSTALL"}, base));
  EXPECT_TRUE(form->endRequested());
  ASSERT_EQ(catcher.urls.size(), 1);
  // Only the path of the caught URL is compared.
  EXPECT_EQ(catcher.urls[0].path(), QStringLiteral("/tolvane/uninstall"));
}

// Counts the times a widget is shown.
class ShowCounter final : public QObject {
 public:
  explicit ShowCounter(QWidget* w) { w->installEventFilter(this); }
  int shown = 0;

 protected:
  // Counts Show events and returns false, so every event still reaches the widget.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Show) ++shown;
    return false;
  }
};

// "-" begins the switches the window reads at its start as "/" does: "-MINIMIZED" minimises it,
// "-UNINSTALL" opens the uninstall page before the program ends, and "-HIDDEN" never shows the
// window where the desktop has a tray.
TEST_F(Incoming, StartSwitchesTakeEitherSwitchCharacter) {
  // Both switch characters run the same three checks, and SCOPED_TRACE names the prefix in any
  // failure.
  for (const QString& prefix : {QStringLiteral("/"), QStringLiteral("-")}) {
    SCOPED_TRACE(prefix.toStdString());
    // The lower-case spelling also checks that matching ignores case.
    open({prefix + "minimized"});
    EXPECT_TRUE(form->windowState() & Qt::WindowMinimized);
    form.reset();

    UrlCatcher catcher;
    form = std::make_unique<TfrmMainForm>(base, desktopCommandLine({prefix + "UNINSTALL"}, base));
    EXPECT_TRUE(form->endRequested());
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].path(), QStringLiteral("/tolvane/uninstall"));
    form.reset();

    form = std::make_unique<TfrmMainForm>(base, desktopCommandLine({prefix + "HIDDEN"}, base));
    // The tray is forced to be available so that the hidden path runs on any desktop. The counter
    // is installed before showAtStart() so that a show during startup is counted.
    form->TrayIcon->setAvailableForTesting(true);
    ShowCounter counter(form.get());
    form->showAtStart();
    ASSERT_TRUE(testenv::waitFor([&] { return form->created(); }, 5000));
    // After the window reports that it is created, events keep running a little longer, so a late
    // show would still be counted before the check.
    uitest::spin(100);
    EXPECT_EQ(counter.shown, 0) << "only the tray icon shows";
    EXPECT_FALSE(form->isVisible());
    form.reset();
  }
}

// Sends a drag-enter and then a drop, both carrying the paths as local file URLs at (50, 50). A
// failed ASSERT here only returns from this helper, because gtest's fatal assertions leave just
// the current function.
void drop(QWidget* target, const QStringList& paths) {
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  mime.setUrls(urls);
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent dropped(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &dropped);
}

// The .tvx opens as the document. The folder and the file's parent folder are added after the
// document's own folder, each ending in "/". The title wait then shows that the additions marked
// the document modified.
TEST_F(Incoming, DroppedDocumentOpensFolderAndFileAddTheirFolders) {
  const QString doc = document("dropped.tvx", [&](TSettings& s) { s.setFolder(base + "watched/"); });
  QDir().mkpath(base + "drop folder");
  QDir().mkpath(base + "other");
  writeFile(base + "other/readme.txt", "x");
  open();
  drop(form.get(), {doc, base + "drop folder", base + "other/readme.txt"});
  ASSERT_TRUE(testenv::waitFor([&] { return form->windowTitle().startsWith("dropped.tvx (modified)"); }));
  EXPECT_EQ(form->foldersPage()->folder->toPlainText(),
            base + "watched/\n" + base + "drop folder/\n" + base + "other/");
}

TEST_F(Incoming, AppDDEOpensTheNamedDocumentAndReportsOtherMacros) {
  // A folder whose name holds a blank, a double quote, a closing parenthesis and a bracket.
  const QString folder = base + "odd \"name) here]/";
  QDir().mkpath(folder);
  const QString doc = document(folder + "doc.tvx");
  open();
  ASSERT_TRUE(form->appDDE()->isListening());
  // The socket path lies under base, and the stale-socket test below builds its file at the same
  // place.
  EXPECT_EQ(TAppDDEServer::socketPath(), base + "run/tolvane-AppDDE");
  QString error;
  // sendDdeMacro returns false with its reason in error. The title is then waited for, so the
  // check does not depend on when the macro is handled.
  ASSERT_TRUE(sendDdeMacro("[FileOpen(\"" + doc + "\")]", &error)) << error.toStdString();
  ASSERT_TRUE(testenv::waitFor([&] { return form->windowTitle() == "doc.tvx - Tolvane"; }));
  EXPECT_EQ(form->settings().current_filename(), doc);

  // Ok is queued for the warning that any macro other than FileOpen raises, as the second macro
  // shows.
  driver.press(QMessageBox::Ok);
  ASSERT_TRUE(sendDdeMacro("[Open(\"x\")]", &error));
  ASSERT_TRUE(driver.waitDone());
  EXPECT_EQ(driver.texts, QStringList{"Invalid DDE message [Open(\"x\")]"});
}

// The name runs from the first quote to the last one, even when quotes, ")" or "]" sit inside it.
// Without a closing quote it runs to the end. Any other macro gives an empty name.
TEST_F(Incoming, FileOpenMacroNames) {
  const struct {
    QString macro, name;
  } cases[] = {
      {"[FileOpen(\"/a/b.tvx\")]", "/a/b.tvx"},
      {"[FileOpen(\"/a \"q) x]/b.tvx\")]", "/a \"q) x]/b.tvx"},
      {"[FileOpen(\"/a/b.tvx\" trailing", "/a/b.tvx"},
      {"[FileOpen(\"/a/b.tvx", "/a/b.tvx"},
      {"[Open(\"/a/b.tvx\")]", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fileOpenMacroName(c.macro), c.name) << c.macro.toStdString();
}

TEST_F(Incoming, AStaleSocketIsReplacedAndALiveOneIsLeftAlone) {
  const QByteArray path = (base + "run/tolvane-AppDDE").toUtf8();
  {
    // Bound and never listened on, then closed: the file stays and refuses connections.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // bind() alone creates the socket file. With no listen(), connecting to it is refused, so the
    // file is stale.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr{} zeroes sun_path, so the name copied without its zero byte still ends in one. The path
    // has to fit in sun_path for this.
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  // A window starting next to the refusing file replaces it and listens.
  open();
  EXPECT_TRUE(form->appDDE()->isListening());
  form.reset();

  // A live listener holds the path, so the window has to give up its own socket and leave both the
  // file and the listener as they are.
  QLocalServer other;
  ASSERT_TRUE(other.listen(QString::fromUtf8(path)));
  open();
  EXPECT_FALSE(form->appDDE()->isListening());
  EXPECT_TRUE(QFileInfo::exists(QString::fromUtf8(path)));
  EXPECT_TRUE(other.isListening());
}

TEST_F(Incoming, CopyStepsKeepTheUsersFilesAndReplaceOlderOnesOnlyWhenAsked) {
  const QString install = base + "install/";
  const QString target = base + "target/";
  QDir().mkpath(install + "Languages");
  QDir().mkpath(target + "Languages");
  writeFile(install + "example.tvx", "installed");
  writeFile(install + "mine.tvx", "installed");
  writeFile(install + "run.sh", "installed");
  writeFile(target + "mine.tvx", "the user's");
  writeFile(install + "Languages/new.lng", "installed new");
  writeFile(install + "Languages/old.lng", "installed old");
  writeFile(target + "Languages/new.lng", "user's older");
  writeFile(target + "Languages/old.lng", "user's newer");
  const QDateTime now = QDateTime::currentDateTime();
  // The file is opened because setFileTime acts on an open file. The ASSERT returns only from the
  // lambda.
  auto stamp = [](const QString& path, const QDateTime& t) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(t, QFileDevice::FileModificationTime);
  };
  // new.lng is newer in install (one day old against two); old.lng is newer in target.
  stamp(target + "Languages/new.lng", now.addDays(-2));
  stamp(install + "Languages/new.lng", now.addDays(-1));
  stamp(install + "Languages/old.lng", now.addDays(-2));
  stamp(target + "Languages/old.lng", now.addDays(-1));

  // Of *.tvx, example.tvx is copied (count 1) and mine.tvx already exists and stays. run.sh does
  // not match the pattern.
  EXPECT_EQ(copyInstallStep(install, "", "*.tvx", target, cifmFirstRun), 1);
  EXPECT_EQ(readFile(target + "example.tvx"), "installed");
  EXPECT_EQ(readFile(target + "mine.tvx"), "the user's");
  EXPECT_FALSE(QFile::exists(target + "run.sh"));
  // Keep-existing copies neither language file because both exist. Overwrite copies only new.lng,
  // whose installed copy is newer, so old.lng keeps the user's newer text.
  EXPECT_EQ(copyInstallStep(install, "Languages", "*.*", target + "Languages", cifmUpgradeKeepExisting), 0);
  EXPECT_EQ(copyInstallStep(install, "Languages", "*.*", target + "Languages", cifmUpgradeOverwrite), 1);
  EXPECT_EQ(readFile(target + "Languages/new.lng"), "installed new");
  EXPECT_EQ(readFile(target + "Languages/old.lng"), "user's newer");
}

// The first run leaves the user's echo.sh alone. Once it is deleted, the next run puts back the
// installed copy.
TEST_F(Incoming, TheFirstRunCopiesTheShippedScriptsAndKeepsTheUsersOwn) {
  writeFile(userFolder() + "echo.sh", "the user's");
  open();
  EXPECT_TRUE(form->firstRun());
  EXPECT_EQ(readFile(userFolder() + "echo.sh"), "the user's");
  QFile::remove(userFolder() + "echo.sh");
  form.reset();
  open();
  EXPECT_FALSE(form->firstRun());
  EXPECT_EQ(readFile(userFolder() + "echo.sh"), readFile(InstallFolder() + "echo.sh"))
      << "later runs copy what is missing";
}

class SendTo : public uitest::TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    QDir().mkpath(base + "bin");
    // Records its arguments, each ended by a zero byte, one call after another; fails when asked
    // to attach and FAIL_ATTACH is set.
    writeFile(base + "bin/xdg-email",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"" + (base + "calls").toUtf8() +
                  "\"\nprintf 'END\\0' >> \"" + (base + "calls").toUtf8() +
                  "\"\ncase \"$*\" in *--attach*) [ -n \"$FAIL_ATTACH\" ] && exit 3;; esac\nexit 0\n",
              true);
    // PATH is saved and base/bin is put in front of it, so the window's xdg-email call reaches the
    // script above. TearDown restores PATH and clears FAIL_ATTACH, which one test sets.
    FPath = qgetenv("PATH");
    qputenv("PATH", (base + "bin:").toUtf8() + FPath);
  }
  void TearDown() override {
    qputenv("PATH", FPath);
    qunsetenv("FAIL_ATTACH");
    TFormTest::TearDown();
  }
  // The log is split at zero bytes. Each "END" closes a call and starts an empty list, so the last
  // list, which is always empty, is dropped. For example, "a\0b\0END\0c\0END\0" gives {{a, b},
  // {c}}, and a log with nothing in it gives no calls.
  std::vector<QByteArrayList> calls() {
    std::vector<QByteArrayList> out(1);
    for (const QByteArray& item : readFile(base + "calls").split('\0')) {
      if (item == "END")
        out.emplace_back();
      else if (!item.isEmpty())
        out.back() << item;
    }
    out.pop_back();
    return out;
  }
  bool sendAndWait() {
    bool done = false;
    // The handler is connected before Sendto1Click(), so a finished signal sent during the click
    // is still caught. The wait lasts up to 8000.
    QObject::connect(form->mailSender(), &TMailSender::finished, form.get(), [&] { done = true; });
    form->Sendto1Click();
    return testenv::waitFor([&] { return done; }, 8000);
  }
  QByteArray FPath;
};

TEST_F(SendTo, UnsavedEditsGoOutInATemporaryDocumentThatLastsUntilTheEnd) {
  open();
  form->openFile(document("mine.tvx"));
  edit();
  ASSERT_TRUE(sendAndWait());
  const auto c = calls();
  ASSERT_EQ(c.size(), 1u);
  // Every value is read as the argument that follows its flag.
  const qsizetype at = c[0].indexOf("--attach");
  ASSERT_GE(at, 0);
  const QString attached = QString::fromUtf8(c[0].value(at + 1));
  EXPECT_TRUE(attached.endsWith("/send_to_settings.tvx")) << attached.toStdString();
  EXPECT_TRUE(readFile(attached).contains("<Notes>edited</Notes>"));
  EXPECT_EQ(c[0].value(c[0].indexOf("--subject") + 1), "Tolvane settings file");
  EXPECT_TRUE(c[0].value(c[0].indexOf("--body") + 1)
                  .endsWith("Note: Your Tolvane settings have been attached, but may not be visible"));
  // The send went through a temporary file named send_to_settings.tvx, and the document itself
  // stays unsaved.
  EXPECT_TRUE(form->hasChanged()) << "nothing was saved";
  // A second mail gets a file of its own.
  ASSERT_TRUE(sendAndWait());
  const QString second = QString::fromUtf8(calls()[1].value(calls()[1].indexOf("--attach") + 1));
  EXPECT_NE(second, attached);
  EXPECT_TRUE(QFile::exists(attached));
  // No answers the save question that closing with unsaved edits raises. Both temporary files are
  // gone only once the window is destroyed.
  driver.press(QMessageBox::No);
  form->close();
  form.reset();
  EXPECT_FALSE(QFile::exists(attached));
  EXPECT_FALSE(QFile::exists(second));
}

// A saved, unedited document is attached by its own path, and destroying the window does not
// delete it.
TEST_F(SendTo, ASavedDocumentGoesOutAsItIsAndStays) {
  const QString doc = document("mine.tvx");
  open({"/F=" + doc});
  ASSERT_TRUE(sendAndWait());
  const auto c = calls();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(QString::fromUtf8(c[0].value(c[0].indexOf("--attach") + 1)), doc);
  form.reset();
  EXPECT_TRUE(QFile::exists(doc));
}

// With FAIL_ATTACH set, the script exits with 3 on the call that attaches. The window then makes a
// second call without --attach, naming the file at the end of the body.
TEST_F(SendTo, WhenAttachingFailsTheMailNamesTheFile) {
  const QString doc = document("mine.tvx");
  qputenv("FAIL_ATTACH", "1");
  open({"/F=" + doc});
  ASSERT_TRUE(sendAndWait());
  const auto c = calls();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_FALSE(c[1].contains("--attach"));
  EXPECT_TRUE(c[1].value(c[1].indexOf("--body") + 1).endsWith("Attach the settings file: " + doc.toUtf8()));
}

}  // namespace

#include "incoming_test.moc"
