#include "ui/common/filenameedit.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "ui/common/messagepresenter.h"
#include "ui/common/uihelpers.h"
#include "ui/translation/stringloader.h"

TFileNameEdit::TFileNameEdit(const QString& name, TDialogKind kind, QWidget* parent)
    : QWidget(parent), FKind(kind), FEdit(new QLineEdit(this)), FBrowse(new QToolButton(this)) {
  setObjectName(name);
  FEdit->setObjectName(name + QStringLiteral("Edit"));
  FBrowse->setObjectName(name + QStringLiteral("Browse"));
  FBrowse->setText(QStringLiteral("..."));
  TStringLoader::MakeUntranslatable(FBrowse, QStringLiteral("Caption"));
  FBrowse->setToolTip(QStringLiteral("Browse"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(FEdit, 1);
  layout->addWidget(FBrowse);
  setFocusProxy(FEdit);
  connect(FEdit, &QLineEdit::textChanged, this, &TFileNameEdit::textChanged);
  connect(FBrowse, &QToolButton::clicked, this, &TFileNameEdit::browse);
}

QString TFileNameEdit::text() const { return FEdit->text(); }
void TFileNameEdit::setText(const QString& text) { FEdit->setText(text); }

QString TFileNameEdit::qtFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // "*.*" means every file here, also those without an extension.
    patterns.replace(QLatin1String("*.*"), QLatin1String("*"));
    QString label = parts[i];
    const qsizetype open = label.indexOf(QLatin1Char('('));
    if (open >= 0) label = label.left(open).trimmed();
    out << QStringLiteral("%1 (%2)").arg(label, patterns);
  }
  return out.join(QStringLiteral(";;"));
}

void TFileNameEdit::browse() {
  QFileDialog dialog(window(), DialogTitle);
  sizeFileDialog(dialog);
  dialog.setObjectName(QStringLiteral("BrowseDialog"));
  dialog.setNameFilter(qtFilter(Filter));
  if (!DefaultExt.isEmpty())
    dialog.setDefaultSuffix(DefaultExt.mid(DefaultExt.startsWith(QLatin1Char('.')) ? 1 : 0));
  if (FKind == dkOpen) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  }
  const QFileInfo current(text());
  if (!text().isEmpty()) {
    dialog.setDirectory(current.absolutePath());
    dialog.selectFile(current.fileName());
  }
  TQueuedMessages queued;
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  FEdit->setText(dialog.selectedFiles().constFirst());
}
