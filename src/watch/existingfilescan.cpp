/*
 * Walks a folder tree with a visitor that turns each listed entry into callbacks. Folders go only
 * to Report. Files are tested against the filter, then go to Report, to OnMatch, or to a debug log
 * line for a mismatch. Cancellation is checked both when a folder is entered and through
 * cancelled(), which the walk consults.
 */
#include "watch/existingfilescan.h"

#include <dirent.h>
#include <sys/stat.h>
#include <cstring>

#include "base/filename.h"
#include "logging/logger.h"
#include "watch/filefilter.h"
#include "watch/treewalk.h"

namespace {
class TScanVisitor final : public TTreeVisitor {
 public:
  explicit TScanVisitor(const TExistingFileScan& scan) : S(scan) {}

  bool enterFolder(const QByteArray& path, int) override {
    if (S.Report) S.Report(path, false, true);
    // The folder is still reported before the check. The visitor returns false once Cancelled is
    // set.
    return !S.Cancelled || !*S.Cancelled;
  }
  void entry(const QByteArray& folder, const char* name, unsigned char type, int dirFd) override {
    if (type == DT_LNK) {
      // A link to a folder is not followed (it counts as neither a file nor a folder to enter);
      // a link to anything else is a file.
      struct stat st {};
      // fstatat without AT_SYMLINK_NOFOLLOW follows the link. A dangling link, or one whose stat
      // fails, is treated as a file.
      if (::fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode)) return;
    }
    // fromRawData wraps the entry's name without copying. The concatenation below makes the copy
    // that is passed on.
    const QByteArray nameBytes = QByteArray::fromRawData(name, qsizetype(strlen(name)));
    const bool matched = nameMatchesFilter(nameBytes, S.Filter);
    const QByteArray full = folder + nameBytes;
    if (S.Report) {
      S.Report(full, true, matched);
    } else if (matched) {
      if (S.OnMatch) S.OnMatch(full);
    } else {
      logDebug(QStringLiteral("does not meet file spec. skipping: %1").arg(displayName(full)));
    }
  }
  bool cancelled() const override { return S.Cancelled && *S.Cancelled; }

 private:
  const TExistingFileScan& S;
};
}  // namespace

void TExistingFileScan::scan(const QByteArray& folder) const {
  TScanVisitor visitor(*this);
  TTreeWalk(SubFolders, TTreeWalk::woAsListed).walk(withTrailingSlash(folder), visitor);
}
