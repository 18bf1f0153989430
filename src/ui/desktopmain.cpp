// The desktop program: the application object, the message functions as boxes, the delayed
// messages, and the main window; or, when another window of this user runs and the command line
// names a document as a bare path (a file manager's "open with"), the document handed to that
// window.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QSystemTrayIcon>

#include "base/appfolders.h"
#include "base/appidentity.h"
#include "base/namedlock.h"
#include "base/runmode.h"
#include "logging/logger.h"
#include "logging/uncaught.h"
#include "service/servicemessagepresenter.h"
#include "ui/appdde.h"
#include "ui/defaultformdata.h"
#include "ui/delayedmessages.h"
#include "ui/desktopentry.h"
#include "ui/mainform.h"
#include "ui/messagepresenter.h"

namespace {
// The documents the command line names as bare paths (existing ".tvx" files), absolute.
QStringList bareDocuments(const QStringList& params, const QString& startFolder) {
  QStringList docs;
  for (const QString& p : params) {
    const QFileInfo file(QDir(startFolder).absoluteFilePath(p));
    if (file.isFile() && file.suffix().compare(QLatin1String("tvx"), Qt::CaseInsensitive) == 0 &&
        (!p.startsWith(QLatin1Char('/')) || QFileInfo(p).isFile()))
      docs << file.absoluteFilePath();
  }
  return docs;
}

// True when the documents went to the window that holds the program's lock.
bool handedToRunningWindow(const QStringList& documents) {
  if (documents.isEmpty() || !TNamedLock::isHeld(userLockFolder(), programDisplayName())) return false;
  for (const QString& doc : documents) {
    QString error;
    if (!sendDdeMacro(QStringLiteral("[FileOpen(\"") + doc + QStringLiteral("\")]"), &error)) {
      logWarning(QStringLiteral("Cannot hand %1 to the running window: %2").arg(doc, error));
      return false;
    }
  }
  return true;
}

bool startsHidden(const QStringList& params) {
  for (const QString& p : params)
    if (p.toUpper().startsWith(QLatin1String("/HIDDEN"))) return QSystemTrayIcon::isSystemTrayAvailable();
  return false;
}
}  // namespace

extern "C" int tolvaneDesktopMain(int* argc, char** argv, const char* startFolderUtf8,
                                  const TDesktopCommands* commands) {
  const QString startFolder = QString::fromUtf8(startFolderUtf8);
  TGuardedApplication<QApplication> app(*argc, argv);
  QApplication::setWindowIcon(QIcon(InstallFolder() + QStringLiteral("tolvane.svg")));
  registerDesktopClasses();
  setMessagePresenter(std::make_unique<TDesktopMessagePresenter>());
  const QStringList params = programArguments();
  int code = 0;
  if (!handedToRunningWindow(bareDocuments(params, startFolder))) {
    TPushedMessageProcessor delayed;
    TfrmMainForm form(startFolder, params, commands ? *commands : TDesktopCommands());
    if (!form.endRequested()) {
      if (startsHidden(params))
        ;  // only the tray icon, once the command line has been handled
      else if (form.windowState() & Qt::WindowMinimized)
        form.showMinimized();
      else if (form.windowState() & Qt::WindowMaximized)
        form.showMaximized();
      else
        form.show();
      code = QApplication::exec();
    }
  }
  // Messages from here on (the engine's end) are diagnostic lines: no window remains to own a box.
  setMessagePresenter(std::make_unique<TServiceMessagePresenter>());
  return code;
}
