#include "watch/locallisting.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include "watch/filefilter.h"
#include "watch/treewalk.h"

namespace {
std::int64_t nanoseconds(const struct timespec& t) { return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

class TPollVisitor final : public TTreeVisitor {
 public:
  TPollVisitor(const TFileFilter* filter, TListingVisitor& visitor) : FFilter(filter), FVisitor(visitor) {}

  bool enterFolder(const QByteArray& path, int) override {
    // The root's line comes before the walk, also when the root cannot be opened.
    if (FEntered++ > 0) FVisitor.folderListed(path);
    return true;
  }
  void entry(const QByteArray& folder, const char* name, unsigned char type, int dirFd) override {
    if (type != DT_REG && type != DT_LNK) return;
    const auto size = qsizetype(strlen(name));
    if (FFilter && !FFilter->matches(QByteArray::fromRawData(name, size))) return;
    struct stat st {};
    // A link counts when it leads to a regular file; a link to a folder is never followed.
    if (::fstatat(dirFd, name, &st, type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      return;
    FVisitor.file(folder, name, size, nanoseconds(st.st_mtim));
  }
  void failed(const QByteArray& path, int error) override {
    // A subfolder that is gone or closed to us is skipped; any other failure (an I/O error on a
    // network share) fails the whole pass.
    if (error != ENOENT && error != ENOTDIR && error != EACCES && error != EPERM && error != ELOOP)
      FFailed = true;
    (void)path;
  }
  bool cancelled() const override { return FVisitor.cancelled(); }

  bool FFailed = false;

 private:
  int FEntered = 0;
  const TFileFilter* FFilter;
  TListingVisitor& FVisitor;
};
}  // namespace

bool TLocalListing::list(bool recursive, const TFileFilter* filter, TListingVisitor& visitor) {
  TPollVisitor poll(filter, visitor);
  TTreeWalk walk(recursive, TTreeWalk::woSubfoldersFirst);
  visitor.folderListed(FFolder);
  const bool listed = walk.walk(FFolder, poll);
  return listed && !poll.FFailed;
}
