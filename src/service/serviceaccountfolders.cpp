#include "service/serviceaccountfolders.h"

#include <QFile>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/appidentity.h"
#include "base/unixfd.h"
#include "service/servicepaths.h"

namespace {
constexpr int kMaxDepth = 16;

QString errnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

struct TWalk {
  uid_t Uid;
  gid_t Gid;
  QStringList Errors;

  void fail(const QString& path, int code) { Errors << QStringLiteral("%1: %2").arg(path, errnoText(code)); }

  // Gives the entry name of the folder dirFd to the account: a file, or a folder with all in it.
  // A link (or anything but a file or a folder) is left alone.
  void give(int dirFd, const QByteArray& name, const QString& path, int depth) {
    struct stat st {};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) fail(path, errno);
      return;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return;
    if (::fchownat(dirFd, name.constData(), Uid, Gid, AT_SYMLINK_NOFOLLOW) != 0) fail(path, errno);
    if (!S_ISDIR(st.st_mode) || depth >= kMaxDepth) return;
    TFd sub(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.get() < 0) {
      fail(path, errno);
      return;
    }
    // The listing reads its own descriptor; the walk goes on from sub.
    const int listFd = ::dup(sub.get());
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
      if (listFd >= 0) ::close(listFd);
      fail(path, errno);
      return;
    }
    while (const dirent* e = ::readdir(dir)) {
      const QByteArray child(e->d_name);
      if (child == "." || child == "..") continue;
      give(sub.get(), child, path + QLatin1Char('/') + QFile::decodeName(child), depth + 1);
    }
    ::closedir(dir);
  }
};

// The folder path (relative to the home, by descriptor, no link followed), or -1.
TFd openBelow(int homeFd, const QStringList& parts) {
  TFd fd(::dup(homeFd));
  for (const QString& part : parts) {
    if (fd.get() < 0) break;
    fd.reset(::openat(fd.get(), QFile::encodeName(part).constData(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return fd;
}
}  // namespace

QString giveServiceFoldersTo(uid_t uid, gid_t gid) {
  const QString home = serviceHomeFolder();
  TFd homeFd(::open(QFile::encodeName(home).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (homeFd.get() < 0) return QStringLiteral("%1: %2").arg(home, errnoText(errno));
  TWalk walk{uid, gid, {}};
  walk.give(homeFd.get(), "tmp", home + QStringLiteral("tmp"), 0);
  const QStringList data{CompanyNameProvider(), ApplicationNameProvider()};
  const TFd dataFd = openBelow(homeFd.get(), data);
  const QString dataPath = home + data.join(QLatin1Char('/')) + QLatin1Char('/');
  if (dataFd.get() >= 0) {
    walk.give(dataFd.get(), "logs", dataPath + QStringLiteral("logs"), 0);
    walk.give(dataFd.get(), "tolvane-list-files", dataPath + QStringLiteral("tolvane-list-files"), 0);
  } else if (errno != ENOENT) {
    walk.fail(dataPath, errno);
  }
  return walk.Errors.join(QStringLiteral("; "));
}

QString giveServiceFoldersTo(const QString& account) {
  // Groups stay as they are (the home's group, tolvane, passes down to what is in it).
  if (account.isEmpty() || account == QLatin1String("root")) return giveServiceFoldersTo(0, gid_t(-1));
  errno = 0;
  const passwd* pw = ::getpwnam(account.toLocal8Bit().constData());
  if (!pw) return QStringLiteral("There is no account \"%1\" on this system").arg(account);
  return giveServiceFoldersTo(pw->pw_uid, gid_t(-1));
}
