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

namespace {
QString gOut;
QString gManual;  // the manual's picture folder; empty: none written
int gCount = 0;

void settle(int ms = 250) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void save(QWidget* w, const QString& name) {
  settle();
  const QPixmap shot = w->grab();
  const QString file = gOut + name + QStringLiteral(".png");
  if (!shot.save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
  ++gCount;
}

// The tip of the day started again and scrolled until it stands near the strip's left edge.
void tipIntoView(TfrmMainForm* form) {
  TTipStrip* strip = form->helpCommands()->tipStrip();
  if (!strip || !strip->isVisible()) return;
  strip->btnPreviousTip->click();
  strip->btnNextTip->click();
  while (strip->textPosition() > 16) strip->scrollStep();
}

// A picture of the manual: the widget as it is now, unless no manual folder was given.
void saveForManual(QWidget* w, const QString& name) {
  if (gManual.isEmpty()) return;
  settle();
  const QString file = gManual + name + QStringLiteral(".png");
  if (!w->grab().save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
}

// Saves a modal window and closes it, ending its event loop.
void saveAndClose(QWidget* w, const QString& name) {
  save(w, name);
  w->close();
  if (auto* box = qobject_cast<QMessageBox*>(w)) box->done(0);
  if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
}

// Shows whatever run() opens modally, saves it and closes it.
void saveModal(const QString& name, const std::function<void()>& run, int delayMs = 300) {
  QTimer::singleShot(delayMs, [name] {
    if (QWidget* w = QApplication::activeModalWidget())
      saveAndClose(w, name);
    else
      std::fprintf(stderr, "no dialog for %s\n", qPrintable(name));
  });
  run();
}

// Saves the next modal window that shows within 30 s (one a command's end brings), then closes
// it.
void saveNextModal(const QString& name, int triesLeft = 300) {
  QTimer::singleShot(100, [name, triesLeft] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) {
      if (triesLeft > 0)
        saveNextModal(name, triesLeft - 1);
      else
        std::fprintf(stderr, "no dialog for %s\n", qPrintable(name));
      return;
    }
    saveAndClose(w, name);
  });
}

void saveMenu(QMenu* menu, const QPoint& at, const QString& name) {
  menu->popup(at);
  save(menu, name);
  menu->close();
}

void writeSampleSettings(const QString& base, const QString& file) {
  TSettings s;
  s.setFolder(base + QStringLiteral("inbox/\n/srv/incoming/scans/\nftp://ftp.example.net/outgoing/"));
  s.setSubFolders(true);
  s.setHandleExisting(false);
  s.setFileTypes(QStringLiteral("*.pdf;*.tif"));
  s.setNewWaitSeconds(5);
  s.setWatchNew(true);
  s.setWatchModify(true);
  s.setCommand(base + QStringLiteral("bin/file-scan.sh"));
  s.setCommandLine(QStringLiteral("\"%FILE%\""));
  s.setHowToRun(0);
  s.setCommandTimeOut(60);
  s.setNoFileMinutes(30);
  s.setNoFileCommand(base + QStringLiteral("bin/file-scan.sh"));
  s.setExclusive(true);
  s.setRecheckExclusiveEvery(60);
  s.setPollEverySeconds(60);
  s.setLogFilename(base + QStringLiteral("tolvane-session.log"));
  s.setNotes(
      QStringLiteral("Scans arrive from the copier in the basement.\nThe command files them by date."));
  s.saveToFile(file);
}

// The screen as it shows the window and whatever popup is open over it.
void saveScreen(QWidget* window, const QString& name, int extraHeight = 0) {
  settle();
  const QRect r = window->frameGeometry();
  const QPixmap shot = window->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height() + extraHeight);
  const QString file = gOut + name + QStringLiteral(".png");
  if (!shot.save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
  ++gCount;
}

void saveRibbon(TfrmMainForm& form, const QString& base) {
  TRibbon* ribbon = form.ribbon();
  settle();
  for (TRibbonTab* tab : ribbon->tabs()) {
    if (tab->isContextual()) continue;
    ribbon->selectTab(tab);
    save(&form, QStringLiteral("ribbon-tab-") + tab->commandName());
  }
  ribbon->selectTab(ribbon->tabs().first());
  form.PageControl->setCurrentWidget(form.servicePage());
  save(&form, QStringLiteral("ribbon-context-service"));
  form.PageControl->setCurrentIndex(0);

  // Recent files, one of them pinned, and a long path.
  const QString deep = base + QStringLiteral("projects/2024/customer-archive/incoming-scans/");
  QDir().mkpath(deep);
  for (const QString& f :
       {base + QStringLiteral("scans.tvx"), base + QStringLiteral("invoices.tvx"),
        deep + QStringLiteral("customer-archive-watch.tvx"), base + QStringLiteral("photos.tvx")}) {
    writeSampleSettings(base, f);
    form.AddToRecent(f);
  }
  ribbon->recentItems()->setPinned(2, true);
  ribbon->applicationMenu()->popupUnder(ribbon->applicationButton());
  save(ribbon->applicationMenu(), QStringLiteral("ribbon-application-menu"));
  saveScreen(&form, QStringLiteral("ribbon-application-menu-over-window"));
  ribbon->applicationMenu()->hide();

  ribbon->quickAccessToolbar()->customizeMenu()->popup(
      ribbon->quickAccessToolbar()->customizeButton()->mapToGlobal(
          QPoint(0, ribbon->quickAccessToolbar()->customizeButton()->height())));
  saveScreen(&form, QStringLiteral("ribbon-quick-access-menu"));
  ribbon->quickAccessToolbar()->customizeMenu()->close();

  ribbon->setMinimized(true);
  save(&form, QStringLiteral("ribbon-minimized"));
  ribbon->tabs()[2]->tabButton()->click();
  saveScreen(&form, QStringLiteral("ribbon-minimized-tab-popup"));
  QWidget* popup = QApplication::activePopupWidget();
  if (popup) popup->close();
  settle();
  ribbon->setMinimized(false);
  form.resize(form.minimumSize());
  save(&form, QStringLiteral("ribbon-window-smallest"));
  // The widest tab at the smallest width.
  ribbon->selectTab(ribbon->tabs().first());
  save(&form, QStringLiteral("ribbon-window-smallest-home"));
  form.resize(1100, 800);
}

// A window started minimised keeps the classic menu and tool bar: restored, it shows them.
void saveClassicMenu(const QString& base) {
  TfrmMainForm form(base, desktopCommandLine({QStringLiteral("/MINIMIZED")}, base));
  form.showMinimized();
  settle();
  form.showNormal();
  form.resize(1100, 800);
  settle(500);
  tipIntoView(&form);
  save(&form, QStringLiteral("classic-window"));
  const QPoint at = form.mapToGlobal(QPoint(10, form.menuBar()->height()));
  saveMenu(form.classicMenu()->mnuFile, at, QStringLiteral("classic-menu-file"));
  saveMenu(form.classicMenu()->mnuEdit, at, QStringLiteral("classic-menu-edit"));
  saveMenu(form.classicMenu()->mnuOptions, at, QStringLiteral("classic-menu-options"));
  saveMenu(form.classicMenu()->mnuHelp, at, QStringLiteral("classic-menu-help"));
}

// "tolvane /svc ..." as a shell runs it.
bool svc(const QStringList& args) {
  QProcess p;
  p.start(ModuleFileName(), QStringList{QStringLiteral("/svc")} + args);
  const bool ok = p.waitForFinished(60000) && p.exitCode() == 0;
  if (!ok)
    std::fprintf(stderr, "tolvane /svc %s failed: %s\n", qPrintable(args.join(QLatin1Char(' '))),
                 p.readAllStandardError().constData());
  return ok;
}

bool waitUntil(const std::function<bool()>& done, int ms = 30000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) settle(100);
  return done();
}

// The Service page in each state of a real service (the built-in service manager, kept in the
// private HOME), the options dialog, the menu and the boxes of the service's settings document.
void serviceScreenshots(const QString& base) {
  qputenv("TOLVANE_SERVICE_MANAGER", "builtin");
  qputenv("TOLVANE_SERVICE_ROOT", (base + QStringLiteral("service-root")).toUtf8());
  qputenv("PUBLIC", (base + QStringLiteral("public")).toUtf8());
  QDir().mkpath(PublicDocumentsFolder());
  {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    TServiceSettings store;
    store.setPort(probe.serverPort());
    store.Save();
  }
  QDir().mkpath(base + QStringLiteral("inbox"));
  const QString document = base + QStringLiteral("inbox.tvx");
  {
    TSettings s;
    s.setFolder(base + QStringLiteral("inbox/"));
    s.setCommand(InstallFolder() + QStringLiteral("echo.sh"));
    s.setCommandLine(QStringLiteral("\"%FILE%\""));
    s.setHowToRun(0);
    s.setNewWaitSeconds(0);
    s.setWatchNew(true);
    s.saveToFile(document);
  }

  // Started with a parameter (no update check comes up) and the window's own document.
  TDesktopCommandLine started;
  started.HasParameters = true;
  TfrmMainForm form(base, started);
  form.resize(1100, 800);
  form.show();
  settle(500);
  TServiceActions& service = *form.serviceActions();
  form.PageControl->setCurrentIndex(TfrmMainForm::pgService);
  auto shoot = [&](const char* state, const QString& status) {
    waitUntil([&] { return service.page().lSrvStatus->text() == status; });
    tipIntoView(&form);
    save(&form, QStringLiteral("page-5-service-") + QString::fromLatin1(state));
  };
  shoot("not-installed", QStringLiteral("Not installed"));
  saveMenu(service.mnuService, form.mapToGlobal(QPoint(10, form.menuBar()->height())),
           QStringLiteral("menu-service"));

  TFServiceOptions options(&service.serviceSettings(), service.status(), service.commands(), &form);
  options.show();
  if (!options.chkServiceAccount->isChecked()) options.chkServiceAccount->click();
  options.edtServiceUserName->setText(QStringLiteral("CORP\\scanner"));
  emit options.edtServiceUserName->editingFinished();
  save(&options, QStringLiteral("dialog-service-options-not-installed"));
  options.hide();

  svc({QStringLiteral("/install"), QStringLiteral("/F=") + document});
  shoot("stopped", QStringLiteral("Installed, stopped"));
  form.setHasChanged(false);
  {
    TDirectMessages direct;
    saveModal(QStringLiteral("message-settings-loaded"), [&] { service.actSrvLoad->trigger(); });
    saveModal(QStringLiteral("message-settings-saved"), [&] { service.actSrvSave->trigger(); });
  }
  form.PageControl->setCurrentIndex(TfrmMainForm::pgService);

  svc({QStringLiteral("/start")});
  waitUntil([&] { return service.page().bServiceLog->isEnabled(); });
  service.page().bServiceLog->click();
  for (int i = 1; i <= 3; ++i) {
    QFile f(base + QStringLiteral("inbox/scan-%1.pdf").arg(i, 4, 10, QLatin1Char('0')));
    if (f.open(QIODevice::WriteOnly)) f.write("x");
  }
  waitUntil([&] { return service.page().logText().contains(QStringLiteral("=> Finished")); }, 10000);
  shoot("running", QStringLiteral("Installed, running"));
  {
    TFServiceOptions running(&service.serviceSettings(), service.status(), service.commands(), &form);
    running.show();
    running.RefreshStatus(true);
    save(&running, QStringLiteral("dialog-service-options-running"));
  }

  svc({QStringLiteral("/pause")});
  shoot("paused", QStringLiteral("Installed, paused"));
  form.resize(form.minimumSize());
  save(&form, QStringLiteral("page-5-service-smallest"));
  form.resize(1100, 800);

  svc({QStringLiteral("/stop")});
  waitUntil([&] { return service.page().lSrvStatus->text() == QStringLiteral("Installed, stopped"); });
  // A start that fails (the service's document is gone): the error, then the service's own
  // diagnostic log in the memo.
  QFile::remove(ServiceConfigFile());
  {
    TDirectMessages direct;
    saveNextModal(QStringLiteral("message-cannot-start-service"));
    service.actSrvStart->trigger();
    waitUntil([&] { return !service.commands().isRunning() && !service.page().logText().isEmpty(); });
  }
  shoot("start-failed", QStringLiteral("Installed, stopped"));

  svc({QStringLiteral("/uninstall")});
  waitUntil([&] { return service.page().lSrvStatus->text() == QStringLiteral("Not installed"); });
}

// The main window and what it opens in one language. The windows and boxes that always speak
// English (the log level, the task dialogs of the service, messages without a number) only in
// the English set.
// The language the next window starts with.
void useLanguage(const QString& language) {
  ApplicationStore(cvaCurrent, frftUser)->GetOrCreate<TDefaultFormData>()->setLanguage(language);
  SaveApplicationStore(cvaCurrent, frftUser);
}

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
    tipIntoView(&form);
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
