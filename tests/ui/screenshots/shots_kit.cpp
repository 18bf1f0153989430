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
QString gOut;
QString gManual;  // the manual's picture folder; empty: none written
int gCount = 0;

void settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The tip of the day started again and scrolled until it stands near the strip's left edge.
void tipIntoView(TfrmMainForm* form) {
  TTipStrip* strip = form->helpCommands()->tipStrip();
  if (!strip || !strip->isVisible()) return;
  strip->btnPreviousTip->click();
  strip->btnNextTip->click();
  while (strip->textPosition() > 16) strip->scrollStep();
}

void save(QWidget* w, const QString& name) {
  // A window's tip of the day stands in view, not somewhere in its scroll.
  if (auto* form = dynamic_cast<TfrmMainForm*>(w)) tipIntoView(form);
  settle();
  const QPixmap shot = w->grab();
  const QString file = gOut + name + QStringLiteral(".png");
  if (!shot.save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
  ++gCount;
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
void saveModal(const QString& name, const std::function<void()>& run, int delayMs) {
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
void saveNextModal(const QString& name, int triesLeft) {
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
void saveScreen(QWidget* window, const QString& name, int extraHeight) {
  settle();
  const QRect r = window->frameGeometry();
  const QPixmap shot = window->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height() + extraHeight);
  const QString file = gOut + name + QStringLiteral(".png");
  if (!shot.save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
  ++gCount;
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

bool waitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) settle(100);
  return done();
}
}  // namespace shots
