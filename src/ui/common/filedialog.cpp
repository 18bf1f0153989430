/*
 * Builds and runs Qt's file dialog from a TFileDialogRequest. qtFileFilter turns the
 * pipe-separated label and pattern pairs into Qt's ";;" form. The request's kind chooses the file
 * mode, accept mode and options, and the folder and proposed file are applied afterwards. The
 * result is selectedFiles, or an empty list when the dialog is not accepted.
 */
#include "ui/common/filedialog.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

#include "ui/common/messagepresenter.h"

namespace {
// Qt's own file dialog opens too small for its columns (names, sizes and dates are cut off).
void sizeFileDialog(QFileDialog& dialog) {
  // Fixed starting size in pixels, set before any folder or file is chosen.
  dialog.resize(900, 560);
  // The name takes the room left; size, type and date are as wide as what they show.
  if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < header->count(); ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  }
}
}  // namespace

QString qtFileFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  // Walks the parts in label/pattern pairs, and an unpaired last part is ignored. Example:
  // "Tolvane Files (*.tvx)|*.tvx|All files (*.*)|*.*" gives "Tolvane Files (*.tvx)" and "All files
  // (*)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    // The program's notation separates patterns with ';' and Qt uses spaces, so "*.a;*.b" becomes
    // "*.a *.b".
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // "*.*" means every file here, also those without an extension.
    patterns.replace(QLatin1String("*.*"), QLatin1String("*"));
    QString label = parts[i];
    const qsizetype open = label.indexOf(QLatin1Char('('));
    // The label's own "(...)" is dropped so the patterns are not shown twice.
    if (open >= 0) label = label.left(open).trimmed();
    out << QStringLiteral("%1 (%2)").arg(label, patterns);
  }
  return out.join(QStringLiteral(";;"));
}

QStringList chooseFiles(QWidget* parent, const TFileDialogRequest& r) {
  QFileDialog dialog(parent, r.Title);
  sizeFileDialog(dialog);
  dialog.setObjectName(r.Name);
  if (!r.Filter.isEmpty()) dialog.setNameFilter(qtFileFilter(r.Filter));
  if (!r.DefaultSuffix.isEmpty()) dialog.setDefaultSuffix(r.DefaultSuffix);
  switch (r.Kind) {
    case TFileDialogRequest::fdOpenFile:
      dialog.setFileMode(QFileDialog::ExistingFile);
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      if (r.ReadOnly) dialog.setOption(QFileDialog::ReadOnly);
      break;
    case TFileDialogRequest::fdOpenFiles:
      dialog.setFileMode(QFileDialog::ExistingFiles);
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      break;
    case TFileDialogRequest::fdSaveFile:
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setFileMode(QFileDialog::AnyFile);
      // The overwrite question is Qt's default; it is switched off only on request.
      if (!r.ConfirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
      break;
    case TFileDialogRequest::fdFolder:
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly);
      // Hidden folders are listed, while "." and ".." are left out.
      dialog.setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
      break;
  }
  // The folder and file are applied after the mode and options are set.
  if (!r.Folder.isEmpty()) dialog.setDirectory(r.Folder);
  if (!r.File.isEmpty()) dialog.selectFile(r.File);
  TQueuedMessages queued;
  // Any result other than Accepted, such as a cancel, gives an empty list.
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}
