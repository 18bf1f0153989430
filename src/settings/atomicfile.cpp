/*
 * Writes whole files through a randomly named temporary file that is flushed and then renamed over
 * the target, reads whole files with a size limit, and numbers the backups of a file kept aside.
 * writeFileAtomically resolves a link first, creates the temporary with O_EXCL, copies owner and
 * mode from the file it replaces, and a scope guard removes the temporary on every failure.
 * readWholeFile checks the size twice: once from the opened file's status and again while reading.
 * setAsideAsBackup renames without replacing, falls back to link and unlink, then prunes the
 * oldest backups.
 */
#include "settings/atomicfile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <vector>

#include "base/exception.h"
#include "base/filename.h"
#include "base/filetrust.h"
#include "base/unixfd.h"

namespace {

// err comes from the caller, so the reason reported is the failing call's and not one left by
// building the message.
[[noreturn]] void fail(const char* what, const QByteArray& path, int err) {
  throw TException(QStringLiteral("Cannot %1 file %2: %3")
                       .arg(QLatin1String(what), displayName(path), QString::fromLocal8Bit(strerror(err))));
}

}  // namespace

void writeFileAtomically(const QByteArray& givenPath, const QByteArray& bytes, unsigned mode) {
  if (givenPath.isEmpty()) throw TException(QStringLiteral("PROGRAMMING ERROR: empty file name"));
  // A symbolic link is written through: the file it points to is replaced, the link stays.
  QByteArray path = givenPath;
  struct stat link {};
  // lstat, not stat, so the link itself is seen; when lstat fails the path is used as given.
  if (::lstat(givenPath.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // Another account's link must not decide which file is replaced.
    if (inSharedFolder(givenPath))
      throw TException(QStringLiteral("Cannot write file %1: it is a symbolic link in a folder other "
                                      "accounts can write")
                           .arg(displayName(givenPath)));
    // realpath resolves the whole chain of links, so the temporary file and the rename land in the
    // target's own folder and the link stays in place.
    char* resolved = ::realpath(givenPath.constData(), nullptr);
    if (!resolved) fail("write", givenPath, errno);
    path = resolved;
    ::free(resolved);
  }
  const qsizetype slash = path.lastIndexOf('/');
  // The folder is used only to flush the rename: "name" gives ".", "/name" gives "/", "a/b/name"
  // gives "a/b".
  const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);

  // A replacement keeps the old file's permission bits (and owner, where allowed); a new file
  // is created with mode and the kernel applies the umask.
  struct stat old {};
  const bool replacing = ::stat(path.constData(), &old) == 0;
  // A directory, fifo or device at the target is refused with EISDIR's message instead of being
  // renamed over.
  if (replacing && !S_ISREG(old.st_mode)) fail("write", path, EISDIR);

  QByteArray temp;
  int rawFd = -1;
  // Up to 100 random base-36 names are tried. O_EXCL makes open fail rather than reuse an existing
  // file, and only EEXIST moves on to another name; any other error ends the loop with errno still
  // set for the report below.
  for (int attempt = 0; attempt < 100 && rawFd < 0; ++attempt) {
    temp = path + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    rawFd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode & 07777));
    if (rawFd < 0 && errno != EEXIST) break;
  }
  TFd fd(rawFd);
  if (fd.get() < 0) fail("write", path, errno);
  bool keep = false;
  // Unlinks the temporary on every exit, each throw below included, until keep is set after the
  // rename; it holds references, so it sees the last temp name and the current keep.
  struct TRemoveTemp {
    const QByteArray& name;
    bool& keep;
    ~TRemoveTemp() {
      if (!keep) ::unlink(name.constData());
    }
  } removeTemp{temp, keep};

  if (replacing) {
    // A failed fchown is ignored, so a writer that is not root still replaces the file, which it
    // then owns; a failed fchmod is reported.
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      // Only root may give a file away; the file then belongs to the writer.
    }
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) fail("write", path, errno);
  }
  if (!writeAll(fd.get(), bytes.constData(), bytes.size())) fail("write", path, errno);
  // The data is flushed before the rename; otherwise a crash after the rename could leave an empty
  // or partial file under the target's name.
  if (::fsync(fd.get()) != 0) fail("write", path, errno);
  if (fd.close() != 0) fail("write", path, errno);
  // After a successful rename the temporary name no longer exists, so keep stops the guard's
  // unlink.
  if (::rename(temp.constData(), path.constData()) != 0) fail("write", path, errno);
  keep = true;

  // Make the rename itself durable.
  TFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder that cannot be opened or flushed is not reported, since the new content is already in
  // place.
  if (dir.get() >= 0) ::fsync(dir.get());
}

void writeFileAtomically(const QString& path, const QByteArray& bytes, unsigned mode) {
  writeFileAtomically(fileNameBytes(path), bytes, mode);
}

QByteArray readWholeFile(const QByteArray& path, qsizetype maxSize, TReadRule rule) {
  // A pipe or device could block or never end: only a regular file is read.
  struct stat st {};
  QString reason;
  // Configuration adds fkConfiguration to the regular-file and trusted-link kinds; openNamedFile
  // fills st with the status of the file actually opened.
  const unsigned kinds =
      fkRegular | fkTrustedLink | (rule == TReadRule::Configuration ? unsigned(fkConfiguration) : 0u);
  TFd fd = openNamedFile(path, O_RDONLY, kinds, &reason, &st);
  if (fd.get() < 0)
    throw TException(QStringLiteral("Cannot read file %1: %2").arg(displayName(path), reason));
  // Early refusal from the opened file's size, before memory is reserved; a file of exactly
  // maxSize bytes passes.
  if (st.st_size > maxSize)
    throw TException(
        QStringLiteral("File too large: %1 (%2 bytes)").arg(displayName(path)).arg(qint64(st.st_size)));
  QByteArray result;
  result.reserve(qsizetype(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      // An interrupted read is simply retried.
      if (errno == EINTR) continue;
      fail("read", path, errno);
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (result.size() + n > maxSize)
      throw TException(
          QStringLiteral("File too large: %1 (more than %2 bytes)").arg(displayName(path)).arg(maxSize));
    result.append(buffer, n);
  }
  return result;
}

QByteArray readWholeFile(const QString& path, qsizetype maxSize, TReadRule rule) {
  return readWholeFile(fileNameBytes(path), maxSize, rule);
}

QString setAsideAsBackup(const QString& name) {
  const QFileInfo info(name);
  // For "/d/app.cfg" the prefix is "app_Backup_", ext is ".cfg" and the folder is "/d/", giving
  // "/d/app_Backup_1.cfg" upward; a name without a suffix gets no ext.
  const QString prefix = info.completeBaseName() + QStringLiteral("_Backup_");
  const QString ext = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  const QString folder = info.path() + QLatin1Char('/');
  // The numbers in use, of regular files only.
  const auto numbers = [&] {
    std::vector<qint64> found;
    const QStringList names = QDir(info.path()).entryList({prefix + QLatin1Char('*') + ext}, QDir::Files);
    for (const QString& n : names) {
      const QString middle = n.mid(prefix.size(), n.size() - prefix.size() - ext.size());
      bool ok = false;
      const qint64 number = middle.toLongLong(&ok);
      // Only plain decimals count: "007" and "+3" parse, but they differ from QString::number's
      // form, so they are skipped; negative values are rejected.
      if (ok && number >= 0 && middle == QString::number(number)) found.push_back(number);
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  std::vector<qint64> used = numbers();
  // With backups 1, 2 and 4 present, next starts at 5, one above the highest; gaps are not reused.
  qint64 next = used.empty() ? 1 : used.back() + 1;
  const QByteArray from = QFile::encodeName(name);
  QString backup;
  for (int attempt = 0;; ++attempt, ++next) {
    backup = folder + prefix + QString::number(next) + ext;
    const QByteArray to = QFile::encodeName(backup);
    // RENAME_NOREPLACE fails with EEXIST instead of overwriting, so a number taken meanwhile moves
    // the loop on to the next one.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) break;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
      // A file system without RENAME_NOREPLACE: a hard link never replaces either.
      if (::link(from.constData(), to.constData()) == 0) {
        // When the original cannot be unlinked, the new link is removed again and that error is
        // reported.
        if (::unlink(from.constData()) == 0) break;
        err = errno;
        ::unlink(to.constData());
      } else {
        err = errno;
      }
    }
    // Any error other than EEXIST throws at once; EEXIST throws after 1001 tries (attempts 0 to
    // 1000).
    if (err != EEXIST || attempt == 1000)
      throw TException(QStringLiteral("it could not be kept aside as \"%1\": %2")
                           .arg(backup, QString::fromLocal8Bit(std::strerror(err))));
  }
  // Read again so the new backup counts; with numbers 1 to 7 and five kept, 1 and 2 are removed.
  used = numbers();
  for (size_t i = 0; i + kKeptBackups < used.size(); ++i) {
    const QByteArray old = QFile::encodeName(folder + prefix + QString::number(used[i]) + ext);
    struct stat st {};
    // Only this account's own backups go.
    if (::lstat(old.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
      ::unlink(old.constData());
  }
  return backup;
}
