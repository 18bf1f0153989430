// The desktop program: the application object, the message presenter and the main window.
#include <QApplication>

#include "ui/desktopentry.h"
#include "ui/mainform.h"

extern "C" int tolvaneDesktopMain(int* argc, char** argv, const char* startFolder) {
  QApplication app(*argc, argv);
  TfrmMainForm form(QString::fromUtf8(startFolder));
  form.show();
  return QApplication::exec();
}
