/*
 * Keeps the window's settings document and its changed state, and runs opening and saving through
 * the TDocumentView the window supplies. Opening loads into a fresh object and copies it into the
 * existing one. Saving first moves the window's controls into the document, then writes. Each
 * success puts the file first in the recent files and signals titleChanged.
 */
#include "ui/frame/documentcontroller.h"

#include <QFileInfo>
#include <QMessageBox>

#include "base/appfolders.h"
#include "base/exception.h"
#include "settings/settingsbase.h"
#include "ui/common/dialogstrings.h"
#include "ui/common/filedialog.h"
#include "ui/frame/recentfiles.h"
#include "ui/translation/translationtexts.h"

TDocumentController::TDocumentController(TDocumentView& view, QWidget* window,
                                         const TDialogStrings& openDialog, const TDialogStrings& saveDialog)
    : QObject(window),
      FView(view),
      FWindow(window),
      FOpenDialog(openDialog),
      FSaveDialog(saveDialog),
      FRecentFiles(new TRecentFiles(window)) {}

TDocumentController::~TDocumentController() = default;

void TDocumentController::createDocument() {
  FDocument = FView.createDocument();
  // Checked once the document is made: defaultExt strips one leading '*' and upper-cases, so
  // "*.tvx" gives ".TVX" and passes, while "tvx" raises.
  if (!defaultExt().startsWith(QLatin1Char('.')))
    throw TException(QStringLiteral("PROGRAMMING ERROR: defaultExt must begin with \".\""));
}

QString TDocumentController::fileName() const {
  return FDocument ? FDocument->current_filename() : QString();
}

QString TDocumentController::defaultExt() const {
  QString ext = FDocument ? FDocument->defaultExt() : QStringLiteral(".tvx");
  if (ext.startsWith(QLatin1Char('*'))) ext.remove(0, 1);
  return ext.toUpper();
}

void TDocumentController::setHasChanged(bool value) {
  // Emitting only on a real change keeps every edit from redrawing the title.
  if (FChanged == value) return;
  FChanged = value;
  emit titleChanged();
}

QString TDocumentController::title() const {
  const QString file = fileName();
  // Only the name part of the path shows: "/data/a.tvx" with pending edits gives "a.tvx" followed
  // by the modified text.
  QString title = file.isEmpty() ? numberedText(txtUntitled) : QFileInfo(file).fileName();
  if (FChanged) title += numberedText(txtModified);
  return title;
}

void TDocumentController::open(const QString& fileName) {
  if (FChanged) {
    // Cancel abandons the opening; No discards the pending edits.
    switch (FView.askSaveCurrentSettings(txtSaveCurrentSettings)) {
      case QMessageBox::Cancel:
        return;
      case QMessageBox::Yes:
        save();  // a cancelled save dialog does not stop the opening
        break;
      default:
        break;
    }
  }
  // Read into a document of its own first: a file that cannot be loaded leaves the window as it was.
  std::unique_ptr<TSettingsBase> loaded = FView.createDocument();
  loaded->loadFromFile(fileName);
  // Copying into the existing object, rather than replacing it, keeps references obtained through
  // document() valid; the file name is set on its own afterwards.
  FDocument->CopyFrom(*loaded);
  FDocument->setCurrentFileName(loaded->current_filename());
  emit titleChanged();
  FView.loadSettings();
  addToRecent(FDocument->current_filename());
}

void TDocumentController::openRecent(const QString& fileName) {
  try {
    open(fileName);
  } catch (...) {
    // The failing entry leaves the list, and recentRemoved lets the window rebuild its menu;
    // rethrowing lets the caller report the error.
    FRecentFiles->remove(fileName);
    emit recentRemoved();
    throw;
  }
}

void TDocumentController::saveTo(const QString& fileName) {
  // The changed state before the transfer, restored if writing fails.
  const bool changed = FChanged;
  FView.saveSettings(*FDocument);
  try {
    FDocument->saveToFile(fileName);
  } catch (...) {
    // Nothing was saved: the edits still are pending.
    setHasChanged(changed);
    throw;
  }
  addToRecent(FDocument->current_filename());
  // setHasChanged emits only when the state flips, so this signal covers a save under a new name
  // when no edits were pending.
  emit titleChanged();
  setHasChanged(false);
}

void TDocumentController::chooseAndOpen() {
  const QStringList chosen = chooseFiles(FWindow, {.Kind = TFileDialogRequest::fdOpenFile,
                                                   .Name = QStringLiteral("OpenDialog"),
                                                   .Title = FOpenDialog.Title,
                                                   .Filter = FOpenDialog.Filter,
                                                   .DefaultSuffix = QStringLiteral("tvx"),
                                                   .ReadOnly = true});
  if (!chosen.isEmpty()) open(chosen.constFirst());
}

bool TDocumentController::save() {
  // An untitled document goes through the Save as dialog, whose cancel gives false.
  if (!fileName().isEmpty()) {
    saveTo(fileName());
    return true;
  }
  return saveAs();
}

bool TDocumentController::saveAs() {
  const QString current = fileName();
  // For an untitled document the dialog opens in the user folder; otherwise it opens in the
  // document's folder with its name filled in.
  const QStringList chosen =
      chooseFiles(FWindow, {.Kind = TFileDialogRequest::fdSaveFile,
                            .Name = QStringLiteral("SaveDialog"),
                            .Title = FSaveDialog.Title,
                            .Filter = FSaveDialog.Filter,
                            .DefaultSuffix = QStringLiteral("tvx"),
                            .Folder = current.isEmpty() ? userFolder() : QFileInfo(current).absolutePath(),
                            .File = current.isEmpty() ? QString() : QFileInfo(current).fileName()});
  if (chosen.isEmpty()) return false;
  saveTo(chosen.constFirst());
  return true;
}

void TDocumentController::saveAsDefaults() {
  FView.saveSettings(*FDocument);
  // The recent files, the title and the changed state stay as they are.
  FDocument->saveToFile(QString());
}

void TDocumentController::addToRecent(const QString& fileName) {
  FRecentFiles->add(fileName);
  emit recentAdded(fileName);
}
