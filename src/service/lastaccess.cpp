#include "service/lastaccess.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

#include "logging/logger.h"

namespace {
// mountinfo escapes blanks, tabs, line feeds and backslashes as octal ("\040").
QString unescapeMountField(const QByteArray& field) {
  QByteArray out;
  for (qsizetype i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      bool ok = false;
      const int value = field.mid(i + 1, 3).toInt(&ok, 8);
      if (ok) {
        out += char(value);
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return QFile::decodeName(out);
}

bool isLocalFolder(const QString& folder) {
  return !folder.isEmpty() && !folder.contains(QLatin1String("://"));
}
}  // namespace

std::vector<TMountInfo> LastAccess::parseMountInfo(const QByteArray& text) {
  std::vector<TMountInfo> mounts;
  for (const QByteArray& line : text.split('\n')) {
    const QList<QByteArray> f = line.split(' ');
    // id parent major:minor root mount-point options [optional fields...] - type source super
    if (f.size() < 10) continue;
    const qsizetype dash = f.indexOf("-", 6);
    if (dash < 0 || dash + 1 >= f.size()) continue;
    mounts.push_back({unescapeMountField(f[4]), QString::fromLatin1(f[5]), QString::fromLatin1(f[dash + 1])});
  }
  return mounts;
}

std::optional<TMountInfo> LastAccess::mountOf(const std::vector<TMountInfo>& mounts, const QString& path) {
  const QString real = QFileInfo(path).canonicalFilePath();
  if (real.isEmpty()) return std::nullopt;
  std::optional<TMountInfo> best;
  for (const TMountInfo& m : mounts) {
    const bool holds = m.MountPoint == QLatin1String("/") || real == m.MountPoint ||
                       real.startsWith(m.MountPoint + QLatin1Char('/'));
    if (holds && (!best || m.MountPoint.size() >= best->MountPoint.size())) best = m;
  }
  return best;
}

bool LastAccess::recordsEveryAccess(const TMountInfo& mount) {
  const QStringList options = mount.Options.split(QLatin1Char(','));
  return !options.contains(QLatin1String("relatime")) && !options.contains(QLatin1String("noatime"));
}

QStringList LastAccess::mountPointsOf(const std::vector<TMountInfo>& mounts, const QStringList& folders) {
  QStringList points;
  for (const QString& folder : folders) {
    if (!isLocalFolder(folder)) continue;
    if (const auto m = mountOf(mounts, folder); m && !points.contains(m->MountPoint)) points << m->MountPoint;
  }
  return points;
}

quint32 LastAccess::statusOf(const std::vector<TMountInfo>& mounts, const QStringList& folders) {
  bool any = false;
  for (const QString& folder : folders) {
    if (!isLocalFolder(folder)) continue;
    const auto m = mountOf(mounts, folder);
    if (!m) continue;
    any = true;
    if (!recordsEveryAccess(*m)) return kDisabled;
  }
  return any ? kEnabled : 0;
}

quint32 LastAccess::GetStatus(const QStringList& folders) {
  QFile f(QStringLiteral("/proc/self/mountinfo"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return statusOf(parseMountInfo(f.readAll()), folders);
}

QList<QStringList> LastAccess::enableCommands(bool enabled, const QStringList& mountPoints, bool admin) {
  QString mount = QStandardPaths::findExecutable(QStringLiteral("mount"));
  if (mount.isEmpty()) mount = QStringLiteral("/usr/bin/mount");
  const QString option = enabled ? QStringLiteral("remount,strictatime") : QStringLiteral("remount,relatime");
  QList<QStringList> commands;
  for (const QString& point : mountPoints) {
    QStringList c{mount, QStringLiteral("-o"), option, QStringLiteral("--"), point};
    if (!admin) c.prepend(QStringLiteral("pkexec"));
    commands << c;
  }
  return commands;
}

void LastAccess::Enable(bool enabled, const QStringList& folders) {
  QFile f(QStringLiteral("/proc/self/mountinfo"));
  if (!f.open(QIODevice::ReadOnly)) return;
  const QStringList points = mountPointsOf(parseMountInfo(f.readAll()), folders);
  for (const QStringList& c : enableCommands(enabled, points, IsSystemAdmin())) {
    logInfo(QStringLiteral("Switching last-access updates: ") + c.join(QLatin1Char(' ')));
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
  if (!LastAccess::IsSystemAdmin() && !(ask && ask(administratorAccessQuestion()))) return false;
  if (enable)
    enable(!checked);
  else
    LastAccess::Enable(!checked, folders);
  return true;
}

void CheckLastAccessFeature(bool watchAccess, bool windowShown, const QStringList& folders,
                            const TAskQuestion& ask, const std::function<void()>& executeAction) {
  if (!watchAccess || !windowShown || LastAccessUpdatesEnabled(folders)) return;
  if (ask && ask(enableLastAccessQuestion()) && executeAction) executeAction();
}
