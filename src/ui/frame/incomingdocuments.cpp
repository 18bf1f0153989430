/*
 * Routes documents and requests from outside into the window. The command line's commands run in
 * order, an AppDDE server passes in macros, and an event filter on the window's dialog parent
 * takes drops of local files. Each document that opens goes through the window's document
 * controller. Macros and deferred drops run through the window's runCommand under a name.
 * startListening creates the server, which this object owns and deletes in its destructor.
 * handToRunningWindow is static and needs no instance.
 */
#include "ui/frame/incomingdocuments.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "base/appfolders.h"
#include "base/appidentity.h"
#include "base/exception.h"
#include "base/filename.h"
#include "base/namedlock.h"
#include "engine/messagefunctions.h"
#include "logging/logger.h"
#include "ui/frame/appdde.h"
#include "ui/frame/documentcontroller.h"
#include "ui/frame/windowcontext.h"
#include "ui/translation/translationtexts.h"

TIncomingDocuments::TIncomingDocuments(TWindowContext& window, QString startFolder,
                                       TDesktopCommandLine commandLine, QObject* parent)
    : QObject(parent),
      FWindow(window),
      FStartFolder(std::move(startFolder)),
      FCommandLine(std::move(commandLine)) {}

// FAppDDE stays null until startListening runs, so deleting it here is also fine when listening
// never started.
TIncomingDocuments::~TIncomingDocuments() { delete FAppDDE; }

bool TIncomingDocuments::handToRunningWindow(const QStringList& documents) {
  // Nothing is sent when there are no documents or when no running instance holds the program's
  // named lock in the user's lock folder.
  if (documents.isEmpty() || !TNamedLock::isHeld(userLockFolder(), programDisplayName())) return false;
  // Each document goes as its own FileOpen macro. On the first failure the method logs and returns
  // false, so documents already sent stay with the running window even though the caller gets
  // false.
  for (const QString& doc : documents) {
    QString error;
    if (!sendDdeMacro(QStringLiteral("[FileOpen(\"") + doc + QStringLiteral("\")]"), &error)) {
      logWarning(QStringLiteral("Cannot hand %1 to the running window: %2").arg(doc, error));
      return false;
    }
  }
  return true;
}

QString TIncomingDocuments::commandLineFile(const QString& name) const {
  // With start folder "/home/u/docs", "a.tvx" becomes "/home/u/docs/a.tvx"; an absolute name is
  // returned unchanged.
  return QDir::isRelativePath(name) ? QDir(FStartFolder).absoluteFilePath(name) : name;
}

void TIncomingDocuments::processCommandLine() {
  for (const TDesktopCommand& c : FCommandLine.Commands) {
    switch (c.Kind) {
      case TDesktopCommand::dcOpenFile:
        FWindow.documents().open(commandLineFile(c.Argument));
        break;
      case TDesktopCommand::dcEnd:
        // No command after it counts.
        emit endRequested();
        return;
      case TDesktopCommand::dcMaximize:
        emit maximizeRequested();
        break;
      // An invalid parameter only warns, and the commands after it still run.
      case TDesktopCommand::dcInvalidParameter:
        ShowWarningMessage(numberedFormat(txtInvalidParameter, {c.Argument}));
        break;
      // The throw leaves the loop, so no later command is carried out.
      case TDesktopCommand::dcError:
        throw TException(c.Argument);
      case TDesktopCommand::dcStartWatching:
        emit startWatchingRequested();
        break;
      case TDesktopCommand::dcHide:
        emit hideRequested();
        break;
    }
  }
}

void TIncomingDocuments::startListening() {
  QWidget* window = FWindow.dialogParent();
  // Drops become possible only from here on. The filter below reacts only to events of this same
  // widget.
  window->setAcceptDrops(true);
  window->installEventFilter(this);
  FAppDDE = new TAppDDEServer;
  connect(FAppDDE, &TAppDDEServer::macroReceived, this, [this](const QString& macro) {
    FWindow.runCommand("AppDDEExecuteMacro", [&] { executeMacro(macro); });
  });
  QString error;
  // A server that cannot listen is only logged; drops still work.
  if (!FAppDDE->listen(&error)) logWarning(error);
}

void TIncomingDocuments::executeMacro(const QString& macro) {
  // Only the prefix is checked here; fileOpenMacroName takes the document's name out of the macro.
  if (!macro.startsWith(QLatin1String("[FileOpen(\""))) {
    ShowInfoBox(numberedFormat(txtInvalidDdeMessage, {macro}));
    return;
  }
  FWindow.comeForward();
  FWindow.documents().open(fileOpenMacroName(macro));
}

void TIncomingDocuments::handleDroppedFiles(const QStringList& paths) {
  const QString documentExt = FWindow.documents().defaultExt();
  for (const QString& path : paths) {
    const QFileInfo info(path);
    // The suffix is upper-cased and given a dot before it is compared. For "notes.tvx" this gives
    // ".TVX", which opens only when defaultExt returns exactly that text. A folder never opens as
    // a document, even when its name ends in the extension.
    if (QLatin1Char('.') + info.suffix().toUpper() == documentExt && !info.isDir())
      FWindow.documents().open(path);
    else if (info.isDir())
      emit folderDropped(withTrailingSlash(info.absoluteFilePath()));
    else
      emit folderDropped(withTrailingSlash(info.absolutePath()));
  }
}

bool TIncomingDocuments::eventFilter(QObject* watched, QEvent* e) {
  if (watched != FWindow.dialogParent()) return false;
  // Drag-enter is accepted when any URL is a local file. The event is consumed either way, so the
  // window's own drag handling never sees it.
  if (e->type() == QEvent::DragEnter) {
    auto* enter = static_cast<QDragEnterEvent*>(e);
    for (const QUrl& url : enter->mimeData()->urls()) {
      if (url.isLocalFile()) {
        enter->acceptProposedAction();
        break;
      }
    }
    return true;
  }
  if (e->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(e);
    QStringList paths;
    for (const QUrl& url : drop->mimeData()->urls())
      if (url.isLocalFile()) paths << QFileInfo(url.toLocalFile()).absoluteFilePath();
    // A drop with no local files is consumed without being accepted.
    if (paths.isEmpty()) return true;
    drop->acceptProposedAction();
    // Handled once the drop has ended: opening a document may ask a question first.
    QTimer::singleShot(0, this, [this, paths] {
      FWindow.runCommand("handleDroppedFiles", [&] {
        handleDroppedFiles(paths);
        FWindow.comeForward();
      });
    });
    return true;
  }
  return false;
}
