/*
 * Decides whether the mounts that hold the watched local folders record every access, and switches
 * them by remounting. Folders resolve to their real paths, and then to a mount from the mount
 * table. statusOf combines the mounts into one status, and mountPointsOf gives each mount point
 * once. enableCommands builds one detached mount command per point, with pkexec when the process
 * is not root. The desktop-facing functions wrap this in two fixed questions and an action whose
 * check mark follows the current status.
 */
#include "service/lastaccess.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

#include "logging/logger.h"

namespace {
bool isLocalFolder(const QString& folder) {
  // Entries containing "://" are taken as URLs and skipped, as are empty ones.
  return !folder.isEmpty() && !folder.contains(QLatin1String("://"));
}
}  // namespace

const TMount* LastAccess::mountOf(const TMountTable& mounts, const QString& path) {
  // canonicalFilePath is empty for a path that does not exist, so such folders count for nothing;
  // symlinks resolve, so the lookup uses the real location.
  const QString real = QFileInfo(path).canonicalFilePath();
  if (real.isEmpty()) return nullptr;
  return mounts.mountOf(QFile::encodeName(real));
}

QStringList LastAccess::mountPointsOf(const TMountTable& mounts, const QStringList& folders) {
  QStringList points;
  for (const QString& folder : folders) {
    if (!isLocalFolder(folder)) continue;
    if (const TMount* m = mountOf(mounts, folder)) {
      const QString point = QFile::decodeName(m->Point);
      // Two folders on the same mount yield one point, and so one remount command.
      if (!points.contains(point)) points << point;
    }
  }
  return points;
}

quint32 LastAccess::statusOf(const TMountTable& mounts, const QStringList& folders) {
  bool any = false;
  for (const QString& folder : folders) {
    if (!isLocalFolder(folder)) continue;
    const TMount* m = mountOf(mounts, folder);
    if (!m) continue;
    any = true;
    // One mount that does not record every access makes the whole status kDisabled. For example,
    // /home with strictatime and /data with relatime gives kDisabled.
    if (!TMountTable::recordsEveryAccess(*m)) return kDisabled;
  }
  return any ? kEnabled : 0;
}

quint32 LastAccess::GetStatus(const QStringList& folders) { return statusOf(TMountTable::read(), folders); }

QList<QStringList> LastAccess::enableCommands(bool enabled, const QStringList& mountPoints, bool admin) {
  QString mount = QStandardPaths::findExecutable(QStringLiteral("mount"));
  // The fixed path is used when mount is not found in PATH.
  if (mount.isEmpty()) mount = QStringLiteral("/usr/bin/mount");
  const QString option = enabled ? QStringLiteral("remount,strictatime") : QStringLiteral("remount,relatime");
  QList<QStringList> commands;
  for (const QString& point : mountPoints) {
    // "--" keeps a mount point that starts with '-' from being read as an option.
    QStringList c{mount, QStringLiteral("-o"), option, QStringLiteral("--"), point};
    if (!admin) c.prepend(QStringLiteral("pkexec"));
    commands << c;
  }
  return commands;
}

void LastAccess::Enable(bool enabled, const QStringList& folders) {
  const QStringList points = mountPointsOf(TMountTable::read(), folders);
  for (const QStringList& c : enableCommands(enabled, points, IsSystemAdmin())) {
    logInfo(QStringLiteral("Switching last-access updates: ") + c.join(QLatin1Char(' ')));
    // The command is started and not waited for; a status read right after may still show the old
    // setting.
    QProcess::startDetached(c.first(), c.mid(1));
  }
}

bool LastAccess::IsSystemAdmin() { return ::geteuid() == 0; }

bool LastAccessUpdatesEnabled(const QStringList& folders) {
  const quint32 status = LastAccess::GetStatus(folders);
  return status == LastAccess::kEnabled || status == LastAccess::kEnabledSystem;
}

const TLastAccessQuestion& administratorAccessQuestion() {
  static const TLastAccessQuestion q{
      QStringLiteral("Administrator access required!"),
      QStringLiteral(
          "Administrator Access is required to change the \"Last Access Update\" setting.\r\rDo you "
          "want to continue?"),
      {QStringLiteral("Yes\\nContinue and change settings"), QStringLiteral("Cancel")},
      QStringLiteral("Prepare administrator user password"),
      240};
  return q;
}

const TLastAccessQuestion& enableLastAccessQuestion() {
  static const TLastAccessQuestion q{
      QStringLiteral("Enable last access update?"),
      QStringLiteral(
          "Monitoring of Last Access date is enabled, but this Linux feature is not enabled.\r\rEnable "
          "it now?"),
      {QStringLiteral("Yes\\nEnable last access update in the system"),
       QStringLiteral("No\\nDo not change it")},
      QStringLiteral("The change lasts until the next boot."),
      180};
  return q;
}

TLastAccessActionState lastAccessActionUpdate(const QStringList& folders) {
  const bool enabled = LastAccessUpdatesEnabled(folders);
  return {enabled, QStringLiteral("File last access ") +
                       (enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"))};
}

bool lastAccessActionExecute(bool checked, const QStringList& folders, const TAskQuestion& ask,
                             const std::function<void(bool enabled)>& enable) {
  // A caller that is not admin goes on only when ask is set and answers yes; otherwise nothing is
  // switched and false is returned.
  if (!LastAccess::IsSystemAdmin() && !(ask && ask(administratorAccessQuestion()))) return false;
  // A supplied enable callback replaces the direct remount.
  if (enable)
    enable(!checked);
  else
    LastAccess::Enable(!checked, folders);
  return true;
}

void CheckLastAccessFeature(bool watchAccess, bool windowShown, const QStringList& folders,
                            const TAskQuestion& ask, const std::function<void()>& executeAction) {
  // Asks only while accesses are watched, the window is shown and updates are off; the action runs
  // only on yes.
  if (!watchAccess || !windowShown || LastAccessUpdatesEnabled(folders)) return;
  if (ask && ask(enableLastAccessQuestion()) && executeAction) executeAction();
}
