// The Service page against a real service.
#include "shots.h"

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

namespace shots {
// The Service page in each state of a real service (the built-in service manager, kept in the
// private HOME), the options dialog, the menu and the boxes of the service's settings document.
void serviceScreenshots(const QString& base) {
  // Points the built-in service manager's root into the test's folder.
  qputenv("TOLVANE_SERVICE_MANAGER", "builtin");
  qputenv("TOLVANE_SERVICE_ROOT", (base + QStringLiteral("service-root")).toUtf8());
  // PUBLIC is set before PublicDocumentsFolder() is asked for its path, which is then created.
  qputenv("PUBLIC", (base + QStringLiteral("public")).toUtf8());
  QDir().mkpath(PublicDocumentsFolder());
  {
    // Listening on port 0 lets the system pick a free loopback port; the service settings are
    // given that port, and the probe is destroyed at the end of the block, which frees the port
    // for the service.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    TServiceSettings store;
    store.setPort(probe.serverPort());
    store.Save();
  }
  QDir().mkpath(base + QStringLiteral("inbox"));
  const QString document = base + QStringLiteral("inbox.tvx");
  {
    // The service's document: it watches the inbox for new files and runs echo.sh with the quoted
    // file name; the three scans written further down set it off.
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
  // Waits until the status label reads the expected text, then saves the form as "page-5-service-"
  // plus the state, e.g. "page-5-service-stopped".
  auto shoot = [&](const char* state, const QString& status) {
    waitUntil([&] { return service.page().lSrvStatus->text() == status; });
    save(&form, QStringLiteral("page-5-service-") + QString::fromLatin1(state));
  };
  shoot("not-installed", QStringLiteral("Not installed"));
  saveMenu(service.mnuService, form.mapToGlobal(QPoint(10, form.menuBar()->height())),
           QStringLiteral("menu-service"));

  TFServiceOptions options(&service.serviceSettings(), service.status(), service.commands(), &form);
  options.show();
  // click() toggles, so it is only clicked when unchecked: the box ends checked either way, and
  // the click runs the box's handlers as a user's click would.
  if (!options.chkServiceAccount->isChecked()) options.chkServiceAccount->click();
  options.edtServiceUserName->setText(QStringLiteral("CORP\\scanner"));
  // setText does not emit editingFinished, so it is emitted by hand for the dialog to take the
  // name up.
  emit options.edtServiceUserName->editingFinished();
  save(&options, QStringLiteral("dialog-service-options-not-installed"));
  options.hide();

  // Installed with the inbox document as the service's settings.
  svc({QStringLiteral("/install"), QStringLiteral("/F=") + document});
  shoot("stopped", QStringLiteral("Installed, stopped"));
  // Cleared so the load below does not first ask whether to save the window's changes.
  form.setHasChanged(false);
  {
    TDirectMessages direct;
    saveModal(QStringLiteral("message-settings-loaded"), [&] { service.actSrvLoad->trigger(); });
    saveModal(QStringLiteral("message-settings-saved"), [&] { service.actSrvSave->trigger(); });
  }
  // Loading switches the window to the Folders page, so the Service page is made current again.
  form.PageControl->setCurrentIndex(TfrmMainForm::pgService);

  svc({QStringLiteral("/start")});
  // Waits for the log button to be enabled before clicking it, so the memo follows the service's
  // log.
  waitUntil([&] { return service.page().bServiceLog->isEnabled(); });
  service.page().bServiceLog->click();
  for (int i = 1; i <= 3; ++i) {
    // arg(i, 4, 10, '0') pads to four digits: i = 1 gives "scan-0001.pdf".
    QFile f(base + QStringLiteral("inbox/scan-%1.pdf").arg(i, 4, 10, QLatin1Char('0')));
    if (f.open(QIODevice::WriteOnly)) f.write("x");
  }
  // A longer wait (10000) than the other calls use, for the service to run its command on the new
  // scans and log "=> Finished".
  waitUntil([&] { return service.page().logText().contains(QStringLiteral("=> Finished")); }, 10000);
  shoot("running", QStringLiteral("Installed, running"));
  {
    // A dialog of its own, in a block, so it is destroyed before the service is paused.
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

  // No picture here: stopping only prepares the failed start below.
  svc({QStringLiteral("/stop")});
  waitUntil([&] { return service.page().lSrvStatus->text() == QStringLiteral("Installed, stopped"); });
  // A start that fails (the service's document is gone): the error, then the service's own
  // diagnostic log in the memo.
  QFile::remove(ServiceConfigFile());
  {
    TDirectMessages direct;
    // Armed before the trigger, so the error box that the start brings up is caught.
    saveNextModal(QStringLiteral("message-cannot-start-service"));
    service.actSrvStart->trigger();
    // The start runs in the background; the wait ends once it has finished and the memo holds the
    // service's log.
    waitUntil([&] { return !service.commands().isRunning() && !service.page().logText().isEmpty(); });
  }
  shoot("start-failed", QStringLiteral("Installed, stopped"));

  // Uninstalled and waited for, so the service manager is left with no service.
  svc({QStringLiteral("/uninstall")});
  waitUntil([&] { return service.page().lSrvStatus->text() == QStringLiteral("Not installed"); });
}
}  // namespace shots
