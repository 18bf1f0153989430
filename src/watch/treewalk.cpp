#include "watch/treewalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/longpath.h"
#include "base/unixfd.h"

TTreeWalk::TTreeWalk(bool recursive, TOrder order, const TMountTable* mounts)
    : FRecursive(recursive), FOrder(order), FMounts(mounts) {
  if (!FMounts && recursive) {
    FOwnMounts = TMountTable::read();
    FMounts = &FOwnMounts;
  }
}

bool TTreeWalk::walk(const QByteArray& root, TTreeVisitor& visitor, bool followRoot) {
  FIoError = false;
  const QByteArray path = root.endsWith('/') ? root : root + '/';
  // Without following, the name itself (no trailing "/", which would follow a link) is opened.
  TFd fd(followRoot ? openPath(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                    : openPath(path.chopped(1), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    visitor.failed(path, errno);
    return false;
  }
  return walkFolder(fd.release(), path, visitor) && !FIoError;
}

// Reads one folder (fd is taken over and closed) and, when recursive, walks its subfolders.
bool TTreeWalk::walkFolder(int ownedFd, const QByteArray& path, TTreeVisitor& visitor) {
  TFd fd(ownedFd);
  if (!visitor.enterFolder(path, fd.get())) return true;
  DIR* dir = ::fdopendir(::dup(fd.get()));
  if (!dir) {
    visitor.failed(path, errno);
    return false;
  }
  struct TLater {
    size_t Offset;  // of the name in laterNames
    unsigned char Type;
  };
  std::vector<QByteArray> subfolders;
  // woSubfoldersFirst: entries reported after the subfolders, their names one after another
  // (each ended by a zero) in one store.
  std::vector<TLater> later;
  std::string laterNames;
  struct stat self {};
  bool haveSelf = false;
  int listError = 0;
  for (;;) {
    if (visitor.cancelled()) break;
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) {
      listError = errno;
      break;
    }
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
      type = S_ISDIR(st.st_mode)   ? DT_DIR
             : S_ISREG(st.st_mode) ? DT_REG
             : S_ISLNK(st.st_mode) ? DT_LNK
                                   : DT_FIFO;  // any other kind: never opened by a walk
    }
    if (type != DT_DIR) {
      if (FOrder == woSubfoldersFirst && FRecursive) {
        later.push_back({laterNames.size(), type});
        laterNames.append(name, strlen(name) + 1);
      } else
        visitor.entry(path, name, type, fd.get());
      continue;
    }
    if (!FRecursive || !visitor.subfolder(path, name)) continue;
    if (FOrder == woSubfoldersFirst) {
      subfolders.emplace_back(name);
      continue;
    }
    if (!haveSelf) haveSelf = ::fstat(fd.get(), &self) == 0;
    struct stat st {};
    if (::fstatat(fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (haveSelf && st.st_dev != self.st_dev && FMounts->isPseudoDevice(st.st_dev)) continue;
    const int child = ::openat(fd.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      visitor.failed(path + name + '/', errno);
      continue;
    }
    walkFolder(child, path + name + '/', visitor);
  }
  ::closedir(dir);
  if (listError != 0) {
    // A listing that broke off (an I/O error on a network share) says nothing about what it did
    // not reach.
    FIoError = true;
    visitor.failed(path, listError);
    return false;
  }
  for (const QByteArray& name : subfolders) {
    if (visitor.cancelled()) return true;
    if (!haveSelf) haveSelf = ::fstat(fd.get(), &self) == 0;
    struct stat st {};
    if (::fstatat(fd.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
      continue;
    if (haveSelf && st.st_dev != self.st_dev && FMounts->isPseudoDevice(st.st_dev)) continue;
    const int child = ::openat(fd.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      visitor.failed(path + name + '/', errno);
      continue;
    }
    walkFolder(child, path + name + '/', visitor);
  }
  for (const TLater& e : later) {
    if (visitor.cancelled()) return true;
    visitor.entry(path, laterNames.data() + e.Offset, e.Type, fd.get());
  }
  return true;
}
