#include "base/longpath.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <climits>

#include "base/unixfd.h"

namespace {
// Opens the folder that holds the last component of a long path, walking it in pieces shorter
// than PATH_MAX; *last is then the offset of the last component. -1 with errno on failure.
int openParentOf(const QByteArray& path, qsizetype* last) {
  qsizetype end = path.size();
  while (end > 1 && path.at(end - 1) == '/') --end;  // "a/b/" names "b"
  const qsizetype slash = path.lastIndexOf('/', end - 1);
  *last = slash + 1;
  if (slash < 0) return ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (slash == 0) return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  TFd dir(path.startsWith('/') ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                               : ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  qsizetype from = path.startsWith('/') ? 1 : 0;
  while (from < slash) {
    // The longest piece up to a "/" that the system takes in one call.
    qsizetype to = slash;
    if (to - from >= PATH_MAX) {
      to = path.lastIndexOf('/', from + PATH_MAX - 2);
      if (to <= from) {
        errno = ENAMETOOLONG;  // one component longer than any file system allows
        return -1;
      }
    }
    const QByteArray piece = path.mid(from, to - from);
    TFd next(::openat(dir.get(), piece.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (next.get() < 0) return -1;
    dir = std::move(next);
    from = to + 1;
  }
  return dir.release();
}
}  // namespace

int statPath(const QByteArray& path, struct stat* st, int flags) {
  if (path.size() < PATH_MAX) return ::fstatat(AT_FDCWD, path.constData(), st, flags);
  qsizetype last = 0;
  TFd dir(openParentOf(path, &last));
  if (dir.get() < 0) return -1;
  const QByteArray name = path.mid(last);
  return ::fstatat(dir.get(), name.isEmpty() ? "." : name.constData(), st,
                   flags | (name.isEmpty() ? AT_EMPTY_PATH : 0));
}

int openPath(const QByteArray& path, int flags, mode_t mode) {
  if (path.size() < PATH_MAX) return ::open(path.constData(), flags, mode);
  qsizetype last = 0;
  TFd dir(openParentOf(path, &last));
  if (dir.get() < 0) return -1;
  QByteArray name = path.mid(last);
  if (name.isEmpty()) name = ".";
  return ::openat(dir.get(), name.constData(), flags, mode);
}
