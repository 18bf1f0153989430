/*
 * Decides from stat results whether anyone besides this account, root or a trusted group can
 * change a file or folder. ownedByUsOrRoot and changeableByOthers are the base tests, and the
 * folder and configuration checks build on them. Membership of the service group is looked up once
 * per process.
 */
#include "base/filetrust.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {
// The service group, when this process belongs to it; (gid_t)-1 otherwise.
gid_t serviceGroupOfThisProcess() {
  // Worked out on first use only, so later group changes of the process are not seen. A failed
  // lookup, including a group entry too big for the buffer, counts as not a member.
  static const gid_t gid = [] {
    struct group entry {};
    struct group* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getgrnam_r("tolvane", &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
      return gid_t(-1);
    const gid_t service = found->gr_gid;
    if (::getegid() == service) return service;
    // getgroups(0) only returns the count. The loop uses the number actually filled in.
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return gid_t(-1);
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
      if (groups[size_t(i)] == service) return service;
    return gid_t(-1);
  }();
  return gid;
}

bool trustedGroup(gid_t gid) { return gid == ::getegid() || gid == serviceGroupOfThisProcess(); }

// "a/b/" gives "a", "b" gives ".", and "/b" gives "/".
QByteArray folderOf(const QByteArray& path) {
  QByteArray p = path;
  while (p.size() > 1 && p.endsWith('/')) p.chop(1);
  const qsizetype slash = p.lastIndexOf('/');
  if (slash < 0) return QByteArrayLiteral(".");
  if (slash == 0) return QByteArrayLiteral("/");
  return p.left(slash);
}
}  // namespace

bool ownedByUsOrRoot(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

bool changeableByOthers(const struct stat& st) {
  if (!ownedByUsOrRoot(st)) return true;
  if (st.st_mode & S_IWOTH) return true;
  // Group write counts only for an untrusted group. Mode 0775 of this account's own group is not
  // changeable by others; the same mode with any other group is.
  return (st.st_mode & S_IWGRP) && !trustedGroup(st.st_gid);
}

bool inSharedFolder(const QByteArray& path) {
  struct stat st {};
  // A failed stat counts as shared, so it never loosens the check.
  if (::stat(folderOf(path).constData(), &st) != 0) return true;
  return changeableByOthers(st);
}

bool isPrivateFolder(const QByteArray& path) {
  QByteArray p = path;
  while (p.size() > 1 && p.endsWith('/')) p.chop(1);
  struct stat st {};
  // lstat refuses a link even when it points to a private folder.
  return ::lstat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

QString configurationRefusal(const struct stat& st) {
  // The owner is tested first, so a foreign file is reported for its owner even when its mode is
  // open as well.
  if (!ownedByUsOrRoot(st))
    return QStringLiteral(
               "it belongs to another account (%1), and configuration is only read from "
               "files of this account or root")
        .arg(fileOwnerText(st.st_uid));
  if (changeableByOthers(st))
    return QStringLiteral(
               "other accounts can write it (mode %1), and configuration is only read from "
               "files no other account can change")
        .arg(QString::number(st.st_mode & 07777, 8));
  return QString();
}

QString fileOwnerText(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // Falls back to the bare uid when no account has that number or the lookup fails.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return QStringLiteral("uid %1 (%2)").arg(uid).arg(QString::fromLocal8Bit(found->pw_name));
  return QStringLiteral("uid %1").arg(uid);
}
