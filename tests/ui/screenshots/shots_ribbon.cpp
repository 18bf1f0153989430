// The ribbon and the classic menu.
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
// Captures the ribbon in turn: every non-contextual tab, the Service page's contextual view, the
// application menu with recent documents, the quick access menu, the minimized ribbon with its tab
// popup, and the smallest window. It ends with the first tab selected, page 0 current, the ribbon
// expanded and the window at 1100 by 800.
void saveRibbon(TfrmMainForm& form, const QString& base) {
  TRibbon* ribbon = form.ribbon();
  settle();
  for (TRibbonTab* tab : ribbon->tabs()) {
    // Contextual tabs are left out of this loop; the service one is captured below by making the
    // Service page current.
    if (tab->isContextual()) continue;
    ribbon->selectTab(tab);
    // Each picture is named after the tab's command name, behind the "ribbon-tab-" prefix.
    save(&form, QStringLiteral("ribbon-tab-") + tab->commandName());
  }
  ribbon->selectTab(ribbon->tabs().first());
  form.PageControl->setCurrentWidget(form.servicePage());
  save(&form, QStringLiteral("ribbon-context-service"));
  // Back to page 0 for the shots that follow.
  form.PageControl->setCurrentIndex(0);

  // Recent files, one of them pinned, and a long path.
  const QString deep = base + QStringLiteral("projects/2024/customer-archive/incoming-scans/");
  // mkpath creates every missing level of the deep folder, so the document below can be written
  // into it.
  QDir().mkpath(deep);
  for (const QString& f :
       {base + QStringLiteral("scans.tvx"), base + QStringLiteral("invoices.tvx"),
        deep + QStringLiteral("customer-archive-watch.tvx"), base + QStringLiteral("photos.tvx")}) {
    // Each document is written before it is added, so every recent entry names a file that exists.
    writeSampleSettings(base, f);
    form.AddToRecent(f);
  }
  // Pins the entry at position 2 of the recent list; which document sits there depends on the
  // order AddToRecent keeps.
  ribbon->recentItems()->setPinned(2, true);
  ribbon->applicationMenu()->popupUnder(ribbon->applicationButton());
  save(ribbon->applicationMenu(), QStringLiteral("ribbon-application-menu"));
  // A popup is a window of its own, so a grab of the form alone would miss it; the screen grab
  // shows the menu over the window.
  saveScreen(&form, QStringLiteral("ribbon-application-menu-over-window"));
  ribbon->applicationMenu()->hide();

  // Opens the menu at the customize button's bottom-left corner in global coordinates, just below
  // the button.
  ribbon->quickAccessToolbar()->customizeMenu()->popup(
      ribbon->quickAccessToolbar()->customizeButton()->mapToGlobal(
          QPoint(0, ribbon->quickAccessToolbar()->customizeButton()->height())));
  saveScreen(&form, QStringLiteral("ribbon-quick-access-menu"));
  ribbon->quickAccessToolbar()->customizeMenu()->close();

  ribbon->setMinimized(true);
  save(&form, QStringLiteral("ribbon-minimized"));
  // Needs at least three tabs; with the ribbon minimized, clicking the third tab's button opens
  // the tab as a popup.
  ribbon->tabs()[2]->tabButton()->click();
  saveScreen(&form, QStringLiteral("ribbon-minimized-tab-popup"));
  // Whatever popup is open, if any, is closed, so it does not stay over the window for the next
  // shots.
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
  save(&form, QStringLiteral("classic-window"));
  // Every menu drops down from this one point: 10 pixels in from the window's left edge, at the
  // bottom of the menu bar.
  const QPoint at = form.mapToGlobal(QPoint(10, form.menuBar()->height()));
  saveMenu(form.classicMenu()->mnuFile, at, QStringLiteral("classic-menu-file"));
  saveMenu(form.classicMenu()->mnuEdit, at, QStringLiteral("classic-menu-edit"));
  saveMenu(form.classicMenu()->mnuOptions, at, QStringLiteral("classic-menu-options"));
  saveMenu(form.classicMenu()->mnuHelp, at, QStringLiteral("classic-menu-help"));
}
}  // namespace shots
