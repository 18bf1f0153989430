// The "File details on" entry: what a failed save needs to know about a file and its volume.
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include "logging/logger.h"

namespace {
// Each detail line ends in CR LF, like the logger's other entries.
const QLatin1String kCrLf("\r\n");

// f_type values tested in volumeAttributes together with the constants from linux/magic.h.
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kCifsMagic = 0xFF534D42;
constexpr long kSmb2Magic = 0xFE534D42;
constexpr long kFuseMagic = 0x65735546;
constexpr long kCephMagic = 0x00C36400;
constexpr long kNineP = 0x01021997;
constexpr long kAfsMagic = 0x5346414F;
constexpr long kNtfsMagic = 0x5346544E;

QString boolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }
QString errorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// The block device behind st_dev reports whether its medium is removable; a partition asks its
// disk.
bool isRemovable(dev_t dev) {
  // Device 8:1 reads /sys/dev/block/8:1/removable, then the same file one level up; the first file
  // that opens decides, and with neither the answer is false.
  const QString base = QStringLiteral("/sys/dev/block/%1:%2/").arg(major(dev)).arg(minor(dev));
  for (const QString& file : {base + QStringLiteral("removable"), base + QStringLiteral("../removable")}) {
    QFile f(file);
    if (f.open(QIODevice::ReadOnly)) return f.readAll().trimmed() == "1";
  }
  return false;
}

QString volumeAttributes(const QByteArray& path) {
  struct statfs fs {};
  // When statfs fails, the error text stands in place of the bracketed list.
  if (::statfs(path.constData(), &fs) != 0) return errorText(errno);
  struct stat st {};
  const long type = long(fs.f_type);
  // Case folding and network status come only from the file system type; fsCasePreserving is added
  // for every type.
  const bool foldsCase = type == MSDOS_SUPER_MAGIC || type == kExfatMagic || type == kCifsMagic ||
                         type == kSmb2Magic || type == SMB_SUPER_MAGIC;
  const bool network = type == NFS_SUPER_MAGIC || type == kCifsMagic || type == kSmb2Magic ||
                       type == SMB_SUPER_MAGIC || type == kFuseMagic || type == kCephMagic ||
                       type == kNineP || type == kAfsMagic;
  const bool symlinks = type != MSDOS_SUPER_MAGIC && type != kExfatMagic && type != kNtfsMagic;
  QString text;
  if (!foldsCase) text += QStringLiteral(", fsCaseSensitive");
  text += QStringLiteral(", fsCasePreserving");
  text += network ? QStringLiteral(", fsNetwork") : QStringLiteral(", fsLocal");
  // Only local volumes are checked for removable media; a failed stat just leaves the flag out.
  if (::stat(path.constData(), &st) == 0 && !network && isRemovable(st.st_dev))
    text += QStringLiteral(", fsRemovable");
  if (symlinks) text += QStringLiteral(", fsSymLink");
  // The list always has fsCasePreserving, so there is at least one leading comma to remove.
  text.remove(0, 1);  // the first comma
  return QLatin1Char('[') + text + QLatin1Char(']');
}

QString timeText(const struct statx_timestamp& t) {
  // Sub-millisecond parts are cut off: 999999999 ns gives 999 ms.
  return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000)
      .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz"));
}

QString dateTimeInfo(const QByteArray& path) {
  struct statx sx {};
  // Links are followed here, so the times are those of the target; fileAttributes does not follow,
  // so a link shows as faSymLink there.
  if (::statx(AT_FDCWD, path.constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return errorText(errno);
  // A file system that keeps no birth time gives the last status change instead.
  const struct statx_timestamp& created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
  return QStringLiteral("Created: %1 | Last Access: %2 | Time Stamp: %3")
      .arg(timeText(created), timeText(sx.stx_atime), timeText(sx.stx_mtime));
}

QString fileAttributes(const QByteArray& path, const QString& name) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0)
    return QStringLiteral("faInvalid");
  QStringList names;
  // Read-only means no write bit for owner, group or others.
  if ((sx.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) names << QStringLiteral("faReadOnly");
  if (name.startsWith(QLatin1Char('.'))) names << QStringLiteral("faHidden");
  if (S_ISDIR(sx.stx_mode)) names << QStringLiteral("faDirectory");
  if (S_ISLNK(sx.stx_mode)) names << QStringLiteral("faSymLink");
  if (sx.stx_attributes & STATX_ATTR_COMPRESSED) names << QStringLiteral("faCompressed");
  if (sx.stx_attributes & STATX_ATTR_ENCRYPTED) names << QStringLiteral("faEncrypted");
  // faNormal only for a regular file that got no other flag.
  if (names.isEmpty() && S_ISREG(sx.stx_mode)) names << QStringLiteral("faNormal");
  return names.join(QStringLiteral(", "));
}
}  // namespace

void TLogger::logFileDetails(const QString& fileName, TLogLevel level) {
  const QFileInfo info(fileName);
  const QByteArray path = QFile::encodeName(fileName);
  const QByteArray folder = QFile::encodeName(info.absolutePath());
  struct stat st {};
  // A missing file leaves exists false and readOnly false, and the volume is then taken from the
  // folder.
  const bool exists = ::stat(path.constData(), &st) == 0;
  const bool readOnly = exists && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  QString text = QStringLiteral("File details on \"%1\"").arg(fileName) + kCrLf;
  // A directory at this name reports False.
  text += QStringLiteral("  File Exists? %1").arg(boolText(exists && !S_ISDIR(st.st_mode))) + kCrLf;
  text += QStringLiteral("  Dir Exists? %1").arg(boolText(QFileInfo(info.absolutePath()).isDir())) + kCrLf;
  text += QStringLiteral("  Is readonly? %1").arg(boolText(readOnly)) + kCrLf;
  // With no file, the folder describes the volume the file would be created on.
  text +=
      QStringLiteral("  File System Attributes: %1").arg(volumeAttributes(exists ? path : folder)) + kCrLf;
  text += QStringLiteral("  File DateTime Info: %1").arg(dateTimeInfo(path)) + kCrLf;
  text += QStringLiteral("  File Attributes: %1").arg(fileAttributes(path, info.fileName())) + kCrLf;
  log(text, level);
}
