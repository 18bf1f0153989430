/*
 * Creates a new, unused list file under a random hexadecimal name and writes the run's names into
 * it, one per line. createListFile has to come first, because writeListFile only opens an existing
 * file (no O_CREAT) and truncates it.
 */
#include "engine/listfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

#include "base/appfolders.h"
#include "base/exception.h"
#include "base/filename.h"
#include "base/unixfd.h"

// Returns the full name with its folder; *id is left untouched when fstat fails or id is null.
QByteArray createListFile(const QByteArray& folder, listfiles::TFileId* id) {
  forceFolder(QString::fromUtf8(folder));
  const QByteArray dir = withTrailingSlash(folder);
  // Hexadecimal numbers from a random start, as unique temporary names are made; an existing
  // file is never reused (O_EXCL).
  quint32 number = QRandomGenerator::global()->bounded(0x10000u);
  // At most 65536 tries, one per 16-bit number, wrapping from 0xFFFF back to 0, so a folder with
  // no free name ends in the error below instead of looping.
  for (int attempt = 0; attempt < 0x10000; ++attempt, number = (number + 1) & 0xFFFF) {
    // Number 0 is written as 1, so "LIS1.tmp" can be tried twice in one round; for example 0x2a
    // gives "LIS2A.tmp", uppercase as the record's name check expects.
    const QByteArray name = dir + "LIS" + QByteArray::number(number ? number : 1, 16).toUpper() + ".tmp";
    const TFd fd(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() >= 0) {
      struct stat st {};
      if (id && ::fstat(fd.get(), &st) == 0) *id = {st.st_dev, st.st_ino};
      return name;
    }
    // Only a taken name moves on to the next number; any other failure, such as a missing
    // permission, ends the search at once.
    if (errno != EEXIST)
      throw TException(QStringLiteral("Cannot create the list file %1: %2")
                           .arg(displayName(name), QString::fromLocal8Bit(std::strerror(errno))));
  }
  throw TException(QStringLiteral("Cannot create a list file in %1: no free name").arg(displayName(dir)));
}

void writeListFile(const QByteArray& listFile, const TNameList& files, QByteArrayList* skipped) {
  QByteArray text;
  text.reserve(files.byteSize() + files.size());
  for (const QByteArrayView f : files) {
    // A line break inside a name would split it into two lines of the file, so such names are left
    // out.
    if (f.contains('\n') || f.contains('\r')) {
      if (skipped) *skipped << f.toByteArray();
      continue;
    }
    text += f;
    text += '\n';
  }
  // Without O_CREAT the file must already exist, and O_NOFOLLOW refuses a link at its name.
  TFd fd(::open(listFile.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
  bool ok = fd.get() >= 0 && writeAll(fd.get(), text);
  int err = errno;
  // A failed close, which can report a late write error, counts only when the write itself
  // succeeded, so err keeps the first failure.
  if (fd.get() >= 0 && fd.close() != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok)
    throw TException(QStringLiteral("Cannot write the list file %1: %2")
                         .arg(displayName(listFile), QString::fromLocal8Bit(std::strerror(err))));
}
