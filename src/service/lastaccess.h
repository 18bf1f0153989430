// The last-access switch: whether the file systems holding the watched folders record every
// access, and switching that. On Linux this is the atime behaviour of the mounts that hold the
// folders (from /proc/self/mountinfo): a mount without "relatime" and without "noatime" records
// every access and counts as enabled (0x80000000); anything else as disabled. Switching remounts
// those mounts with "strictatime" or "relatime" (through pkexec unless root); the change lasts
// until the next boot. "Administrator" means effective user id 0.
//
// The desktop's action and questions use the logic at the end of this header; the dialogs
// themselves belong to the desktop.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "watch/mounttable.h"

class LastAccess final {
 public:
  static constexpr quint32 kEnabled = 0x80000000;
  static constexpr quint32 kEnabledSystem = 0x80000002;
  static constexpr quint32 kDisabled = 0x80000001;

  // The mount that holds an existing path (the last mounted of the longest mount points above
  // its real path), or null.
  static const TMount* mountOf(const TMountTable& mounts, const QString& path);
  // kEnabled when every mount holding one of the local folders records every access, kDisabled
  // otherwise; 0 when the mount table cannot be read or no folder exists.
  static quint32 statusOf(const TMountTable& mounts, const QStringList& folders);
  static quint32 GetStatus(const QStringList& folders);
  // The mount points holding the local folders, each once.
  static QStringList mountPointsOf(const TMountTable& mounts, const QStringList& folders);
  // One command per mount point: mount -o remount,strictatime|relatime <mount point>, behind
  // pkexec when not admin.
  static QList<QStringList> enableCommands(bool enabled, const QStringList& mountPoints, bool admin);
  // Starts the commands for the mounts holding the folders and does not wait for them.
  static void Enable(bool enabled, const QStringList& folders);
  static bool IsSystemAdmin();
};

bool LastAccessUpdatesEnabled(const QStringList& folders);

// A question the desktop asks as a task dialog (buttons: command links, id 100 and up).
struct TLastAccessQuestion {
  QString Title;
  QString Text;
  QStringList Buttons;
  QString Footer;
  int Width;
};
const TLastAccessQuestion& administratorAccessQuestion();
const TLastAccessQuestion& enableLastAccessQuestion();
// The answer "Yes" (the first button) or anything else.
using TAskQuestion = std::function<bool(const TLastAccessQuestion&)>;

// The action "File last access": its caption and check mark.
struct TLastAccessActionState {
  bool Checked;
  QString Caption;
};
TLastAccessActionState lastAccessActionUpdate(const QStringList& folders);
// Switches to the opposite of checked: at once as administrator, else after the administrator
// question. Returns whether the switch was started.
bool lastAccessActionExecute(bool checked, const QStringList& folders, const TAskQuestion& ask,
                             const std::function<void(bool enabled)>& enable = nullptr);
// Before a watch starts (and when "Accessed (open) files" is checked): when accesses are
// watched, not recorded, and the window is shown and not minimised, asks whether to switch them
// on and runs the action on "Yes". The watch starts whatever the answer.
void CheckLastAccessFeature(bool watchAccess, bool windowShown, const QStringList& folders,
                            const TAskQuestion& ask, const std::function<void()>& executeAction);
