// Files and folders beside other accounts: what another account ("nobody", through setpriv) puts
// into a folder every account can write never decides what the program opens, and a temporary
// folder it takes first is left to it.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/appfolders.h"
#include "base/exception.h"
#include "base/unixfd.h"
#include "otheraccount.h"
#include "testenv.h"

namespace {
using otheraccount::quoted;

// The reason the opener gives, empty when it opened the file.
QString openReason(const QString& path, int flags, unsigned kinds) {
  QString reason;
  TFd fd = openNamedFile(QFile::encodeName(path), flags, kinds, &reason);
  if (fd.get() >= 0) return QString();
  return reason.isEmpty() ? QStringLiteral("refused without a reason") : reason;
}
}  // namespace

TEST(SharedFolders, TheOpenerTakesNothingAnotherAccountPutUnderAName) {
  SKIP_WITHOUT_OTHER_ACCOUNT();
  const QString shared = otheraccount::sharedFolder();
  const QString own = testenv::testFolder() + "own/";  // this account's, nobody else can write it
  QDir().mkpath(own);
  testenv::writeFile(own + "mine.txt", "mine");
  testenv::writeFile(shared + "mine.txt", "mine");
  // nobody's steps: its own files, links to this account's file, a FIFO, in the shared folder.
  ASSERT_EQ(otheraccount::run("cd " + quoted(shared) +
                              " && echo theirs > theirs.txt && chmod 0666 theirs.txt"
                              " && ln -s " +
                              quoted(own + "mine.txt") +
                              " link.txt"
                              " && ln -s " +
                              quoted(shared + "absent.txt") +
                              " dangling.txt"
                              " && mkfifo -m 0666 fifo"),
            0);
  // A file of nobody's in this account's own folder (handed over, as a download would be).
  testenv::writeFile(own + "given.txt", "given");
  ASSERT_EQ(::chown(QFile::encodeName(own + "given.txt").constData(), 65534, 65534), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(own + "mine.txt").constData(),
                      QFile::encodeName(own + "link.txt").constData()),
            0);

  const int append = O_WRONLY | O_APPEND | O_CREAT;
  const struct {
    QString path;
    int flags;
    unsigned kinds;
    QString refusal;  // the start of the reason; empty: opened
  } cases[] = {
      {shared + "theirs.txt", O_RDONLY, fkRegular, "it belongs to another account (uid 65534 (nobody))"},
      {shared + "theirs.txt", append, fkRegular, "it belongs to another account"},
      {shared + "link.txt", O_RDONLY, fkRegular | fkTrustedLink, "it is a symbolic link in a folder other"},
      {shared + "dangling.txt", append, fkRegular | fkTrustedLink, "it is a symbolic link in a folder other"},
      {shared + "fifo", append, fkRegular, "it is a FIFO, not a regular file"},
      {shared + "fifo", O_RDONLY, fkRegular | fkPipe, "it belongs to another account"},
      {shared + "mine.txt", append, fkRegular, ""},
      {shared + "new.txt", append, fkRegular, ""},
      {own + "link.txt", O_RDONLY, fkRegular, "it is a symbolic link"},
      {own + "link.txt", O_RDONLY, fkRegular | fkTrustedLink, ""},
      {own + "given.txt", O_RDONLY, fkRegular, ""},
      {own + "given.txt", O_RDONLY, fkRegular | fkConfiguration, "it belongs to another account"},
      {own + "mine.txt", O_RDONLY, fkRegular | fkConfiguration, ""},
  };
  for (const auto& c : cases) {
    const QString reason = openReason(c.path, c.flags, c.kinds);
    if (c.refusal.isEmpty())
      EXPECT_EQ(reason, QString()) << c.path.toStdString();
    else
      EXPECT_TRUE(reason.startsWith(c.refusal)) << c.path.toStdString() << ": " << reason.toStdString();
  }
  // Nothing was written or made through another account's link.
  EXPECT_EQ(testenv::readFile(own + "mine.txt"), "mine");
  EXPECT_FALSE(QFileInfo::exists(shared + "absent.txt"));
  // Configuration that others may write is refused even in this account's folder.
  ::chmod(QFile::encodeName(own + "mine.txt").constData(), 0666);
  EXPECT_TRUE(openReason(own + "mine.txt", O_RDONLY, fkRegular | fkConfiguration)
                  .startsWith("other accounts can write it"));
}

TEST(SharedFolders, TemporaryFolderIsAlwaysPrivateAndASquattedNameIsLeftWithAWarning) {
  SKIP_WITHOUT_OTHER_ACCOUNT();
  const QString uid = QString::number(::geteuid());
  const QString data = qEnvironmentVariable("XDG_DATA_HOME");
  const QString fallback = data + "/Carvoth/Tolvane/tmp-" + uid + "/";
  const QString shared = otheraccount::sharedFolder();  // 0777, no sticky bit
  const QString sticky = otheraccount::sharedFolder("sticky");
  ::chmod(QFile::encodeName(sticky).constData(), 01777);
  const QString own = testenv::testFolder() + "own";
  const struct {
    const char* what;
    QString temp;    // TEMP and TMPDIR
    QString squat;   // run as nobody first, in the sticky folder
    QString folder;  // the temporary folder that results
    bool warned;
  } cases[] = {
      {"a private folder of this account", own, "", own + "/", false},
      {"a missing folder", own + "/new", "", own + "/new/", false},
      {"a sticky folder every account can write", sticky, "", sticky + "tolvane-" + uid + "/", false},
      {"a folder every account can write, without the sticky bit", shared, "", fallback, true},
      {"the subfolder's name taken by a folder anybody may write", sticky, "mkdir -m 0777 tolvane-" + uid,
       fallback, true},
      {"the subfolder's name taken by a private folder", sticky, "mkdir -m 0700 tolvane-" + uid, fallback,
       true},
      {"the subfolder's name taken by a link", sticky, "mkdir -m 0700 theirs && ln -s theirs tolvane-" + uid,
       fallback, true},
  };
  QDir().mkpath(own);
  ::chmod(QFile::encodeName(own).constData(), 0700);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(sticky).removeRecursively();
    otheraccount::sharedFolder("sticky");
    ::chmod(QFile::encodeName(sticky).constData(), 01777);
    QDir(data + "/Carvoth").removeRecursively();
    if (!c.squat.isEmpty()) {
      ASSERT_EQ(otheraccount::run("cd " + quoted(sticky) + " && " + c.squat), 0);
    }
    qputenv("TEMP", c.temp.toUtf8());
    qputenv("TMPDIR", c.temp.toUtf8());
    resetFolderCachesForTesting();
    QStringList warnings;
    setFolderWarningReporter([&](const QString& text) { warnings << text; });
    QString folder;
    EXPECT_NO_THROW(folder = TempFolder());
    EXPECT_EQ(folder, c.folder);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    if (folder != own + "/") {
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
    // The warning names the folder that could not be used and the one used instead; once.
    EXPECT_EQ(TempFolder(), folder);
    ASSERT_EQ(warnings.size(), c.warned ? 1 : 0) << warnings.join('\n').toStdString();
    if (c.warned) {
      EXPECT_TRUE(
          warnings[0].contains(c.squat.isEmpty() ? QDir::cleanPath(c.temp) : sticky + "tolvane-" + uid));
      EXPECT_TRUE(warnings[0].contains(fallback));
    }
    setFolderWarningReporter(nullptr);
  }
}
