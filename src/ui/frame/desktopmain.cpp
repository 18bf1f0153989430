// The desktop program: the application object, the message functions as boxes, the delayed
// messages, and the main window; or, when another window of this user runs and the command line
// names a document as a bare path (a file manager's "open with"), the document handed to that
// window.
#include <QApplication>
#include <QIcon>

#include "base/appfolders.h"
#include "base/appidentity.h"
#include "logging/logger.h"
#include "logging/uncaught.h"
#include "service/servicemessagepresenter.h"
#include "ui/common/delayedmessages.h"
#include "ui/common/messagepresenter.h"
#include "ui/frame/defaultformdata.h"
#include "ui/frame/desktopentry.h"
#include "ui/frame/incomingdocuments.h"
#include "ui/frame/mainform.h"

extern "C" int tolvaneDesktopMain(int* argc, char** argv, const char* startFolderUtf8,
                                  const TDesktopCommandLine* commandLine) {
  const QString startFolder = QString::fromUtf8(startFolderUtf8);
  const TDesktopCommandLine given = commandLine ? *commandLine : TDesktopCommandLine();
  TGuardedApplication<QApplication> app(*argc, argv);
  QApplication::setWindowIcon(QIcon(InstallFolder() + QStringLiteral("tolvane.svg")));
  registerDesktopClasses();
  setMessagePresenter(std::make_unique<TDesktopMessagePresenter>());
  int code = 0;
  if (!TIncomingDocuments::handToRunningWindow(given.BareDocuments)) {
    TPushedMessageProcessor delayed;
    TfrmMainForm form(startFolder, given);
    if (!form.endRequested()) {
      form.showAtStart();
      code = QApplication::exec();
    }
  }
  // Messages from here on (the engine's end) are diagnostic lines: no window remains to own a box.
  setMessagePresenter(std::make_unique<TServiceMessagePresenter>());
  return code;
}
