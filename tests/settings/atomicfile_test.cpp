#include "settings/atomicfile.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "base/exception.h"
#include "testenv.h"

namespace {

QByteArray folder() { return testenv::testFolder().toUtf8(); }

QStringList entries() { return QDir(testenv::testFolder()).entryList(QDir::Files | QDir::Hidden); }

unsigned modeOf(const QByteArray& path) {
  struct stat st {};
  ::stat(path.constData(), &st);
  return st.st_mode & 07777;
}

QString errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const TException& e) {
    return e.message();
  }
  return {};
}

}  // namespace

TEST(AtomicFile, WritesReplacesAndLeavesNoTemporaryFile) {
  const QByteArray path = folder() + "doc \xC3\xA9.tvx";
  writeFileAtomically(path, "first");
  EXPECT_EQ(readWholeFile(path, 100), QByteArray("first"));
  ::chmod(path.constData(), 0640);
  writeFileAtomically(path, QByteArray());
  EXPECT_EQ(readWholeFile(path, 100), QByteArray());
  writeFileAtomically(QString::fromUtf8(path), "second");
  EXPECT_EQ(readWholeFile(QString::fromUtf8(path), 100), QByteArray("second"));
  EXPECT_EQ(modeOf(path), 0640u);  // the replaced file's permissions are kept
  EXPECT_EQ(entries(), QStringList{QStringLiteral("doc é.tvx")});

  // Through a symbolic link: the target changes, the link stays.
  ASSERT_EQ(::symlink(path.constData(), (folder() + "link.tvx").constData()), 0);
  writeFileAtomically(folder() + "link.tvx", "third");
  EXPECT_EQ(readWholeFile(path, 100), QByteArray("third"));
  EXPECT_EQ(QFileInfo(QString::fromUtf8(folder() + "link.tvx")).isSymLink(), true);
  ::unlink((folder() + "link.tvx").constData());

  const mode_t old = ::umask(022);
  writeFileAtomically(folder() + "store.conf", "x", 0660);
  ::umask(old);
  EXPECT_EQ(modeOf(folder() + "store.conf"), 0640u);
}

TEST(AtomicFile, FailuresNameTheFileAndKeepTheOldContent) {
  const QByteArray path = folder() + "keep.tvx";
  writeFileAtomically(path, "old");
  // A path through a regular file fails with ENOTDIR, even for root.
  const QString e1 = errorOf([&] { writeFileAtomically(path + "/sub.tvx", "new"); });
  EXPECT_TRUE(e1.startsWith(QLatin1String("Cannot write file ") + QString::fromUtf8(path) + "/sub.tvx: "))
      << e1.toStdString();
  // A folder in the way of the target.
  QDir().mkpath(QString::fromUtf8(folder() + "dir.tvx"));
  EXPECT_TRUE(errorOf([&] {
                writeFileAtomically(folder() + "dir.tvx", "new");
              }).startsWith(QLatin1String("Cannot write file ")));
  EXPECT_EQ(readWholeFile(path, 100), QByteArray("old"));
  EXPECT_EQ(entries(), QStringList{QStringLiteral("keep.tvx")});

  // A write that fails halfway (a file-size limit stands in for a full disk): the old content
  // stays and no temporary file is left behind.
  {
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    const QString e3 = errorOf([&] { writeFileAtomically(path, QByteArray(1 << 20, 'n')); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(e3.startsWith(QLatin1String("Cannot write file ") + QString::fromUtf8(path) + ": "))
        << e3.toStdString();
  }
  EXPECT_EQ(readWholeFile(path, 100), QByteArray("old"));
  EXPECT_EQ(entries(), QStringList{QStringLiteral("keep.tvx")});

  EXPECT_TRUE(errorOf([&] {
                readWholeFile(folder() + "missing", 10);
              }).startsWith(QLatin1String("Cannot read file ") + QString::fromUtf8(folder()) + "missing: "));
  EXPECT_TRUE(errorOf([&] {
                readWholeFile(path, 2);
              }).startsWith(QLatin1String("File too large: ") + QString::fromUtf8(path) + " (3 bytes)"));
  EXPECT_THROW(readWholeFile(folder(), 10), TException);
  ASSERT_EQ(::mkfifo((folder() + "fifo").constData(), 0600), 0);
  EXPECT_TRUE(errorOf([&] {
                readWholeFile(folder() + "fifo", 10);
              }).endsWith(QLatin1String("fifo: it is a FIFO, not a regular file")));
  EXPECT_TRUE(errorOf([&] {
                readWholeFile(QByteArray("/dev/zero"), 10);
              }).endsWith(QLatin1String("/dev/zero: it is a device, not a regular file")));
}
