#include "engine/existingfilescan.h"

#include <QFile>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "base/filename.h"
#include "logging/logger.h"
#include "watch/filefilter.h"

namespace {
// Device numbers of the pseudo file systems mounted now.
QSet<dev_t> pseudoFileSystems() {
  static const QSet<QByteArray> kinds{"proc",    "sysfs",   "devtmpfs", "devpts",    "cgroup",
                                      "cgroup2", "debugfs", "tracefs",  "securityfs"};
  QSet<dev_t> result;
  QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
  if (!mountInfo.open(QIODevice::ReadOnly)) return result;
  // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the device is field 3,
  // the file system type the first field after " - ".
  for (const QByteArray& line : mountInfo.readAll().split('\n')) {
    const qsizetype dash = line.indexOf(" - ");
    if (dash < 0) continue;
    const QByteArrayList fields = line.left(dash).split(' ');
    const QByteArray type = line.mid(dash + 3).split(' ').value(0);
    if (fields.size() < 3 || !kinds.contains(type)) continue;
    const QByteArrayList mm = fields[2].split(':');
    if (mm.size() == 2) result.insert(makedev(mm[0].toUInt(), mm[1].toUInt()));
  }
  return result;
}
}  // namespace

void TExistingFileScan::scan(const QByteArray& folder) const { scanFolder(withTrailingSlash(folder), true); }

void TExistingFileScan::scanFolder(const QByteArray& folder, bool isRoot) const {
  static thread_local QSet<dev_t> pseudo;
  if (isRoot) pseudo = pseudoFileSystems();
  if (Report) Report(folder, false, true);
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return;
  const int dirFd = ::dirfd(dir);
  while (dirent* d = ::readdir(dir)) {
    const QByteArray name(d->d_name);
    if (name == "." || name == "..") continue;
    bool isFolder = d->d_type == DT_DIR;
    if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) {
      struct stat st {};
      // A link to a folder is not followed (it counts as neither a file nor a folder to enter);
      // a link to anything else is a file.
      if (::fstatat(dirFd, d->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
        if (d->d_type == DT_LNK) continue;
        isFolder = true;
      }
    }
    const QByteArray full = folder + name;
    if (isFolder) {
      if (!SubFolders) continue;
      struct stat st {};
      if (::fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
      if (pseudo.contains(st.st_dev)) continue;
      scanFolder(full + '/', false);
      continue;
    }
    const bool matched = nameMatchesFilter(name, Filter);
    if (Report) {
      Report(full, true, matched);
    } else if (matched) {
      if (OnMatch) OnMatch(full);
    } else {
      logDebug(QStringLiteral("does not meet file spec. skipping: %1").arg(displayName(full)));
    }
  }
  ::closedir(dir);
}
