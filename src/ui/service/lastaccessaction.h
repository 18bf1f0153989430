// The window's last-access switch: the action actSystemLastAccess ("File last access enabled" or
// "... disabled", checked while the file systems of the watched folders record every access),
// which switches them as root, and CheckLastAccessFeature, which before a watch starts and when
// "Accessed (open) files" is ticked asks whether to switch them on.
//
// The folders are the window's own lines on "Folders to Watch", as they stand. The switch knows
// the window only through its context and the Folders page's values and signals.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QAction;
class TFoldersPage;
class TWindowContext;

class TLastAccessAction final : public QObject {
  Q_OBJECT
 public:
  TLastAccessAction(TWindowContext& window, const TFoldersPage& folders, QObject* parent = nullptr);

  // The update handler: caption and check mark from the mounts of the window's folders.
  void actSystemLastAccessUpdate();
  // Switches to the opposite of what the action showed (wasChecked); asks about root's rights
  // first when the program is not root.
  void actSystemLastAccessExecute(bool wasChecked);
  // Only while "Accessed (open) files" is ticked and the window is shown and not minimised.
  void CheckLastAccessFeature();

  QStringList folders() const;
  // Tests: what switching runs instead of remounting (enabled: the new state).
  void setEnableForTesting(std::function<void(bool enabled)> enable) { FEnable = std::move(enable); }

  QAction* actSystemLastAccess = nullptr;

 private:
  TWindowContext& FWindow;
  const TFoldersPage& FFolders;
  std::function<void(bool)> FEnable;
};
