/*
 * Wires the window's last-access action to the free functions that compute its state and switch
 * the file systems of the watched folders. The triggered handler runs actSystemLastAccessExecute
 * through the window's runCommand, the update handler refreshes caption and check mark from the
 * current folder list, and the Folders page's watchAccessToggled signal runs
 * CheckLastAccessFeature when the box gets ticked. Every question goes to askQuestion, with the
 * dialog's first button read as yes.
 */
#include "ui/service/lastaccessaction.h"

#include "ui/translation/stringloader.h"

#include <QAction>
#include <QWidget>

#include "service/lastaccess.h"
#include "ui/common/uihelpers.h"
#include "ui/frame/windowcontext.h"
#include "ui/pages/folderspage.h"
#include "ui/service/servicequestions.h"
#include "ui/translation/translationtexts.h"

namespace {
bool askedYes(const TLastAccessQuestion& q, QWidget* parent) {
  return askQuestion(lastAccessQuestion(q), parent) == kTaskDialogFirstButton;
}
}  // namespace

TLastAccessAction::TLastAccessAction(TWindowContext& window, const TFoldersPage& folders, QObject* parent)
    : QObject(parent), FWindow(window), FFolders(folders) {
  actSystemLastAccess = new QAction(QStringLiteral("File last access"), window.dialogParent());
  actSystemLastAccess->setObjectName(QStringLiteral("actSystemLastAccess"));
  // Its caption follows the state: not translated by name.
  TStringLoader::MakeUntranslatable(actSystemLastAccess, QStringLiteral("Caption"));
  const QString hint = QStringLiteral(
      "The \"file last access\" update for the file systems of the watched folders. Must be enabled to "
      "monitor \"last access change\"");
  setHint(actSystemLastAccess, hint);
  actSystemLastAccess->setCheckable(true);
  window.addWindowAction(actSystemLastAccess);
  // A checkable action has already changed its check mark when it triggers.
  connect(actSystemLastAccess, &QAction::triggered, this, [this](bool checked) {
    // Qt has already flipped the mark, so checked is the new state: the mark goes back to what the
    // action showed, and execution gets that old state. Clicking an unchecked action gives checked
    // true, the mark returns to false and actSystemLastAccessExecute(false) runs.
    actSystemLastAccess->setChecked(!checked);
    FWindow.runCommand("actSystemLastAccess", [this, checked] { actSystemLastAccessExecute(!checked); });
  });
  connect(&folders, &TFoldersPage::watchAccessToggled, this, [this](bool checked) {
    if (checked) FWindow.runCommand("CheckLastAccessFeature", [this] { CheckLastAccessFeature(); });
  });
}

QStringList TLastAccessAction::folders() const {
  QStringList out;
  for (const QString& line : FFolders.folderLines()) {
    // Blank lines and surrounding spaces are dropped; duplicate folders are kept.
    const QString folder = line.trimmed();
    if (!folder.isEmpty()) out << folder;
  }
  return out;
}

void TLastAccessAction::actSystemLastAccessUpdate() {
  const TLastAccessActionState state = lastAccessActionUpdate(folders());
  const QString caption = translatedStateText(state.Caption);
  if (actSystemLastAccess->text() != caption) actSystemLastAccess->setText(caption);
  actSystemLastAccess->setChecked(state.Checked);
}

void TLastAccessAction::actSystemLastAccessExecute(bool wasChecked) {
  lastAccessActionExecute(
      wasChecked, folders(),
      [this](const TLastAccessQuestion& q) { return askedYes(q, FWindow.dialogParent()); }, FEnable);
}

void TLastAccessAction::CheckLastAccessFeature() {
  const bool shown = FWindow.dialogParent()->isVisible() && !FWindow.dialogParent()->isMinimized();
  ::CheckLastAccessFeature(
      FFolders.watchAccessChecked(), shown, folders(),
      [this](const TLastAccessQuestion& q) { return askedYes(q, FWindow.dialogParent()); },
      [this] {
        actSystemLastAccessUpdate();
        // After the update the check mark reflects the mounts, so the switch starts from their
        // current state.
        actSystemLastAccessExecute(actSystemLastAccess->isChecked());
      });
}
