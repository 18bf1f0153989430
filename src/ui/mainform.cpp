#include "ui/mainform.h"

TfrmMainForm::TfrmMainForm(const QString&, QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Untitled - Tolvane"));
}
