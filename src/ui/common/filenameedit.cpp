/*
 * A composite widget: a line edit and a "..." button in a row with no margins, with child object
 * names derived from the widget's name. Edits in the line edit are forwarded as textChanged.
 * browse builds a file-dialog request from the public Filter, DialogTitle and DefaultExt fields
 * and the current text, then writes the first chosen name back into the edit.
 */
#include "ui/common/filenameedit.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "ui/common/filedialog.h"
#include "ui/common/uihelpers.h"
#include "ui/translation/stringloader.h"

TFileNameEdit::TFileNameEdit(const QString& name, TDialogKind kind, QWidget* parent)
    : QWidget(parent), FKind(kind), FEdit(new QLineEdit(this)), FBrowse(new QToolButton(this)) {
  setObjectName(name);
  // Example: the name "LogFile" gives "LogFileEdit" and "LogFileBrowse".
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
  // Focus given to the widget passes on to the line edit.
  setFocusProxy(FEdit);
  connect(FEdit, &QLineEdit::textChanged, this, &TFileNameEdit::textChanged);
  connect(FBrowse, &QToolButton::clicked, this, &TFileNameEdit::browse);
}

QString TFileNameEdit::text() const { return FEdit->text(); }
void TFileNameEdit::setText(const QString& text) { FEdit->setText(text); }

void TFileNameEdit::browse() {
  const QFileInfo current(text());
  const QStringList chosen = chooseFiles(
      window(), {.Kind = FKind == dkOpen ? TFileDialogRequest::fdOpenFile : TFileDialogRequest::fdSaveFile,
                 .Name = QStringLiteral("BrowseDialog"),
                 .Title = DialogTitle,
                 .Filter = Filter,
                 .DefaultSuffix = DefaultExt.mid(DefaultExt.startsWith(QLatin1Char('.')) ? 1 : 0),
                 .Folder = text().isEmpty() ? QString() : current.absolutePath(),
                 .File = text().isEmpty() ? QString() : current.fileName(),
                 .ConfirmOverwrite = false});
  // Only the first name is used; a cancel leaves the text unchanged.
  if (!chosen.isEmpty()) FEdit->setText(chosen.constFirst());
}
