// Renders every page, dialog and question of the desktop into PNG files, on the X server that
// DISPLAY names (scripts/screenshots.sh starts one), in English and, in a subfolder each
// ("de-DE/"), in every other shipped language.
// Usage: ui_screenshots <output folder> [<manual's picture folder>]
// With a second folder, the pictures the manual shows are written there too (under the names its
// pages use). Runs in a private HOME so the user's own settings are neither read nor changed.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTcpServer>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <functional>

#include "app/commandline.h"
#include "base/appfolders.h"
#include "base/modulefile.h"
#include "engine/messagefunctions.h"
#include "service/lastaccess.h"
#include "service/servicemessagepresenter.h"
#include "settings/fileregistry.h"
#include "settings/servicesettings.h"
#include "settings/settings.h"
#include "ui/common/delayedmessages.h"
#include "ui/common/filenameedit.h"
#include "ui/common/messagepresenter.h"
#include "ui/common/taskdialog.h"
#include "ui/frame/actionlist.h"
#include "ui/frame/classicmenu.h"
#include "ui/frame/defaultformdata.h"
#include "ui/frame/mainform.h"
#include "ui/help/aboutform.h"
#include "ui/help/helpcommands.h"
#include "ui/help/tipstrip.h"
#include "ui/help/updateform.h"
#include "ui/pages/actionpage.h"
#include "ui/pages/placeholdermenus.h"
#include "ui/ribbon/ribbon.h"
#include "ui/ribbon/ribbonapplicationmenu.h"
#include "ui/ribbon/ribbonquickaccess.h"
#include "ui/ribbon/ribbonrecentitems.h"
#include "ui/ribbon/ribbontab.h"
#include "ui/ribbon/ribbontabbutton.h"
#include "ui/service/serviceactions.h"
#include "ui/service/servicecommands.h"
#include "ui/service/serviceoptionsform.h"
#include "ui/service/servicepage.h"
#include "ui/service/servicequestions.h"
#include "ui/translation/languageform.h"
#include "ui/translation/translationtexts.h"
#include "ui/watching/enginebinding.h"
#include "ui/watching/loglevelform.h"

#include "shots.h"

using namespace shots;

namespace {
// The language the next window starts with.
void useLanguage(const QString& language) {
  ApplicationStore(cvaCurrent, frftUser)->GetOrCreate<TDefaultFormData>()->setLanguage(language);
  SaveApplicationStore(cvaCurrent, frftUser);
}

// The main window and what it opens in one language. The windows and boxes that always speak
// English (the log level, the task dialogs of the service, messages without a number) only in
// the English set.
void render(const QString& base, const QString& language, bool english) {
  useLanguage(language);
  // The command line as the program's entry reads it, as a user starts it: without the "debug"
  // switch, so no picture shows the log-level command a normal start does not have.
  const QStringList parameters = {QStringLiteral("/F=") + base + QStringLiteral("scans.tvx")};
  TfrmMainForm form(base, desktopCommandLine(parameters, base));
  form.resize(1100, 800);
  form.show();
  settle(500);
  TEngineBinding& engine = form.binding();
  engine.addLog(QStringLiteral("[Main]  => Starting watch v1.0"));
  engine.addLog(QStringLiteral("[Main]  => New file: ") + base + QStringLiteral("inbox/scan-0001.pdf"));
  engine.addLog(QStringLiteral("[1]  => Running: ") + base + QStringLiteral("bin/file-scan.sh \"") + base +
                QStringLiteral("inbox/scan-0001.pdf\""));
  engine.addLog(QStringLiteral("[1]  => Exit code: 0"));
  form.changeOccured();

  const char* pages[] = {"page-0-folders-to-watch", "page-1-action", "page-2-options", "page-3-notes",
                         "page-4-live-log"};
  const char* manualPages[] = {"folders-to-watch", "action", "options", "notes", "live-log"};
  for (int i = 0; i < 5; ++i) {
    form.PageControl->setCurrentIndex(i);
    save(&form, QString::fromLatin1(pages[i]));
    if (english) {
      tipIntoView(&form);
      saveForManual(&form, QString::fromLatin1(manualPages[i]));
    }
  }
  form.PageControl->setCurrentIndex(0);
  if (english) {
    tipIntoView(&form);
    saveForManual(&form, QStringLiteral("window"));
  }

  // The tip strip and the "Need Help?" panel on their own.
  THelpCommands& help = *form.helpCommands();
  if (TTipStrip* strip = help.tipStrip()) {
    tipIntoView(&form);
    save(strip, QStringLiteral("tip-strip"));
    if (english) saveForManual(strip, QStringLiteral("tip-strip"));
  } else {
    std::fprintf(stderr, "no tip strip\n");
  }
  if (QWidget* panel = help.helpPanelLocation()) {
    save(panel, QStringLiteral("need-help-panel"));
    if (english) saveForManual(panel, QStringLiteral("need-help"));
  }

  // The About box on both its pages, and the update dialog.
  {
    TAboutForm about([](int) {}, [](const QString&) {}, &form);
    about.show();
    save(&about, QStringLiteral("dialog-about"));
    if (english) saveForManual(&about, QStringLiteral("about"));
    about.PageControl->setCurrentIndex(1);
    save(&about, QStringLiteral("dialog-about-license"));
    about.close();
  }
  {
    auto* update = new TUpdateForm([](const QString&) {}, &form);
    update->show();
    save(update, QStringLiteral("dialog-update"));
    if (english) saveForManual(update, QStringLiteral("update"));
    update->rbDontAsk->setChecked(true);
    save(update, QStringLiteral("dialog-update-dont-ask"));
    update->reject();
  }
  form.PageControl->setCurrentIndex(0);
  form.resize(form.minimumSize());
  save(&form, QStringLiteral("window-smallest"));
  form.resize(1100, 800);

  saveRibbon(form, base);
  saveMenu(form.actionPage()->placeholders->popParameters(), form.mapToGlobal(QPoint(100, 200)),
           QStringLiteral("menu-placeholders"));

  {
    TTLangForm dialog(&form, &form);
    dialog.FormShow();
    dialog.show();
    save(&dialog, QStringLiteral("dialog-language"));
    dialog.close();
  }
  {
    TDirectMessages direct;
    saveModal(QStringLiteral("question-save-current-settings"), [&] { form.askSaveCurrentSettings(); });
    saveModal(QStringLiteral("message-info-box-invalid-dde"),
              [] { ShowInfoBox(numberedFormat(txtInvalidDdeMessage, {QStringLiteral("[Open(x)]")})); });
    saveModal(QStringLiteral("message-warning-invalid-parameter"),
              [] { ShowWarningMessage(numberedFormat(txtInvalidParameter, {QStringLiteral("/X")})); });
    saveModal(QStringLiteral("message-info-box-new-language"),
              [] { ShowInfoBox(numberedFormat(txtExitBeforeNewLanguage, {QStringLiteral("Tolvane")})); });
  }
  // The engine's messages, in the window's language as the window shows them.
  {
    TDirectMessages direct;
    saveModal(QStringLiteral("message-info-test-files-ignored"), [] {
      ShowInfoMessage(translatedMessageText(
          QStringLiteral("Note: 1 files(s) were ignored due to not matching filespec of *.pdf;*.tif")));
    });
    saveModal(QStringLiteral("message-error-validation"), [] {
      ShowErrorMessage(translatedMessageText(
          QStringLiteral("Action tab\\Command [/opt/tools/file-scan.sh] does not exist - what will "
                         "Tolvane do when an event occurs?")));
    });
    saveModal(QStringLiteral("message-error-choose-how-to-run"), [] {
      ShowErrorMessage(translatedMessageText(
          QStringLiteral("Choose how to run the command: the parameters hold %FILE%, and \"How to Run the "
                         "Command\" on the Options tab has no choice")));
    });
    saveModal(QStringLiteral("message-error-not-a-settings-document"), [&] {
      ShowErrorMessage(translatedMessageText(base +
                                             QStringLiteral("hello.tvx is not a Tolvane settings document\n"
                                                            "Cannot load settings from \"") +
                                             base + QStringLiteral("hello.tvx\": Not implemented: h = 104")));
    });
  }
  // Clear log with a log file of lines from before.
  {
    QFile old(base + QStringLiteral("tolvane-session.log"));
    if (old.open(QIODevice::WriteOnly)) old.write("lines of an earlier run\r\n");
    old.close();
    TDirectMessages direct;
    saveModal(QStringLiteral("question-delete-log-file"), [&] { form.btnClearLogClick(); });
  }
  saveModal(QStringLiteral("dialog-open-settings"), [&] {
    TDirectMessages direct;
    form.Open1Click();
  });
  saveModal(QStringLiteral("dialog-browse-program"),
            [&] { form.actionPage()->command->browseButton()->click(); });
  if (!english) return;

  {
    TDirectMessages direct;
    saveModal(QStringLiteral("message-info-box-unable-to-save-defaults"), [] {
      ShowInfoBox(QStringLiteral("Unable to save defaults to \r\n") + userFolder() +
                  QStringLiteral("settings.tvx\r\nCheck that you have write access"));
    });
  }
  PushDelayedMessage(QStringLiteral("Error loading formInfos for TfrmMainForm.frmMainForm: Element \"Forms\" "
                                    "missing in \"object\". Error logged to file."),
                     0);
  PushDelayedMessage(QStringLiteral("A second delayed message."), 0);
  // The processor's own tick shows the first one within a second.
  // Both timers are armed first: the second box opens inside the wait for the first.
  QTimer::singleShot(1300, [] {
    saveModal(
        QStringLiteral("message-delayed"), [] {}, 0);
  });
  QTimer::singleShot(3300, [] {
    saveModal(
        QStringLiteral("message-delayed-second"), [] {}, 0);
  });
  settle(4500);

  TLogLevelDialog level(llInfo, &form);
  level.show();
  save(&level, QStringLiteral("dialog-log-level"));
  saveForManual(&level, QStringLiteral("log-level"));
  level.close();

  // The questions of the service and of the last-access switch, as the window asks them.
  const struct {
    const char* name;
    TServiceQuestion question;
  } tasks[] = {
      {"task-enable-last-access", lastAccessQuestion(enableLastAccessQuestion())},
      {"task-administrator-access", lastAccessQuestion(administratorAccessQuestion())},
      {"task-save-service-settings", saveServiceSettingsQuestion(false)},
      {"task-save-service-settings-running", saveServiceSettingsQuestion(true)},
      {"task-restart-service", restartServiceQuestion()},
      {"task-service-not-found", serviceNotFoundQuestion()},
  };
  for (const auto& t : tasks) {
    std::unique_ptr<QDialog> d = taskDialogOf(t.question)
                                     .build(0, tdfAllowDialogCancellation | tdfUseCommandLinks,
                                            t.question.Icon, tdiInformation, t.question.Width, &form);
    d->show();
    save(d.get(), QString::fromLatin1(t.name));
    d->close();
  }
}
}  // namespace

// The pictures' home: a fixed folder, so the paths they show read the same on every run.
class TDemoHome {
 public:
  TDemoHome() : FPath(QStringLiteral("/tmp/tolvane-demo")) {
    QDir(FPath).removeRecursively();
    QDir().mkpath(FPath);
  }
  ~TDemoHome() { QDir(FPath).removeRecursively(); }
  QString path() const { return FPath; }

 private:
  QString FPath;
};

int main(int argc, char** argv) {
  TDemoHome home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
  for (const char* name : {"LOCALAPPDATA", "APPDATA", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "TEMP", "TMPDIR"})
    qunsetenv(name);
  qputenv("TEMP", home.path().toUtf8());
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: ui_screenshots <output folder>\n");
    return 2;
  }
  gOut = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + QLatin1Char('/');
  QDir().mkpath(gOut);
  if (argc > 2) {
    gManual = QDir(QString::fromLocal8Bit(argv[2])).absolutePath() + QLatin1Char('/');
    QDir().mkpath(gManual);
  }
  setModuleFileNameForTesting(QStringLiteral(TOLVANE_STAGE_DIR "/tolvane"));
  QApplication::setWindowIcon(QIcon(InstallFolder() + QStringLiteral("tolvane.svg")));
  registerSettingsClasses();
  registerDesktopClasses();
  setMessagePresenter(std::make_unique<TDesktopMessagePresenter>());
  TPushedMessageProcessor delayed;

  const QString base = home.path() + QLatin1Char('/');
  QDir().mkpath(base + QStringLiteral("inbox"));
  QDir().mkpath(base + QStringLiteral("bin"));
  {
    // The command the sample settings name: a script that does nothing.
    QFile script(base + QStringLiteral("bin/file-scan.sh"));
    if (script.open(QIODevice::WriteOnly)) script.write("#!/bin/sh\nexit 0\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
  }
  writeSampleSettings(base, base + QStringLiteral("scans.tvx"));

  // English in the output folder itself, every other language in a subfolder named by its file.
  const QString root = gOut;
  render(base, QStringLiteral("English - United States"), true);
  saveClassicMenu(base);
  const QStringList files =
      QDir(InstallFolder() + QStringLiteral("Languages")).entryList({QStringLiteral("*.ini")});
  for (const QString& file : files) {
    if (file == QLatin1String("en-US.ini")) continue;
    gOut = root + file.left(file.size() - 4) + QLatin1Char('/');
    QDir().mkpath(gOut);
    render(base, languageEntries({file}).value(0).Text, false);
    saveClassicMenu(base);
  }
  gOut = root;
  useLanguage(QStringLiteral("English - United States"));
  serviceScreenshots(base);
  setMessagePresenter(std::make_unique<TServiceMessagePresenter>());
  std::printf("%d screenshots in %s\n", gCount, qPrintable(gOut));
  return 0;
}
