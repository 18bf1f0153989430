// Log files beside other accounts ("nobody", through setpriv): a name another account put into a
// folder every account can write (a shared temporary folder, a watched drop folder) never decides
// where the program's lines go, and never holds the program up.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include "base/appfolders.h"
#include "base/exception.h"
#include "logging/livelog.h"
#include "logging/logger.h"
#include "logging/sessionlog.h"
#include "otheraccount.h"
#include "testenv.h"

using otheraccount::quoted;
using testenv::readFile;

TEST(LogFiles, FixedNamesInASharedTemporaryFolderAreNeverTakenOver) {
  SKIP_WITHOUT_OTHER_ACCOUNT();
  const QString shared = otheraccount::sharedFolder();  // TEMP, as TMPDIR=/tmp would be
  const QStringList names{"carvoth_logger_critical_tolvane.log", "carvoth.log"};
  const struct {
    const char* what;
    const char* setUp;  // run as nobody in the shared folder for each NAME
  } cases[] = {
      {"links to another account's file", "ln -s victim NAME"},
      {"dangling links", "ln -s absent-NAME NAME"},
      {"FIFOs", "mkfifo -m 0666 NAME"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TLogger::resetRegistryForTesting();
    QDir(shared).removeRecursively();
    otheraccount::sharedFolder();
    qputenv("TEMP", shared.toUtf8());
    qputenv("TMPDIR", shared.toUtf8());
    resetFolderCachesForTesting();
    QString script = "cd " + quoted(shared) + " && echo theirs > victim && chmod 0666 victim";
    for (const QString& name : names) script += " && " + QString::fromLatin1(c.setUp).replace("NAME", name);
    ASSERT_EQ(otheraccount::run(script), 0);

    EXPECT_TRUE(otheraccount::returns([] {
      logInfo(QStringLiteral("a line"));
      logToErrorFile(lvError, QStringLiteral("to the error file"));
    }));
    EXPECT_EQ(readFile(shared + "victim"), "theirs\n");
    for (const QString& name : names)
      EXPECT_FALSE(QFileInfo::exists(shared + "absent-" + name)) << name.toStdString();
    // Both went to the account's private temporary folder instead.
    const QString temp = TempFolder();
    EXPECT_FALSE(temp.startsWith(shared)) << temp.toStdString();
    EXPECT_EQ(TLogger::GetLogger(1)->LogFileName(), temp + names[0]);
    EXPECT_TRUE(readFile(temp + names[0]).contains("ProjectAppDir = "));
    EXPECT_TRUE(readFile(temp + names[1]).contains(",Error,to the error file"));
  }
}

TEST(LogFiles, SessionLogIsNeverWrittenThroughAnotherAccountsName) {
  SKIP_WITHOUT_OTHER_ACCOUNT();
  const QString watched = otheraccount::sharedFolder("watched");  // a drop folder anybody may write
  const QString log = watched + "session.log";
  const QString secret = testenv::testFolder() + "secret";  // root's alone
  const struct {
    const char* what;
    bool beforeStart;   // put there before the session starts, else swapped in while it runs
    const char* setUp;  // run as nobody in the watched folder
    const char* reason;
  } cases[] = {
      {"a link to a file of root's", true, "ln -s SECRET session.log", "It is a symbolic link"},
      {"another account's file", true, "echo theirs > session.log && chmod 0666 session.log",
       "It belongs to another account"},
      {"a FIFO", true, "mkfifo -m 0666 session.log", "It is a FIFO"},
      {"a link swapped in", false, "rm -f session.log && ln -s SECRET session.log", "It is a symbolic link"},
      {"another account's file swapped in", false,
       "rm -f session.log && echo theirs > session.log && chmod 0666 session.log",
       "It belongs to another account"},
      {"a FIFO swapped in", false, "rm -f session.log && mkfifo -m 0666 session.log", "It is a FIFO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(watched).removeRecursively();
    otheraccount::sharedFolder("watched");
    testenv::writeFile(secret, "secret\n");
    ::chmod(QFile::encodeName(secret).constData(), 0600);
    const QString script =
        "cd " + quoted(watched) + " && " + QString::fromLatin1(c.setUp).replace("SECRET", quoted(secret));
    const QString refusal = "Cannot create file \"" + log + "\". " + c.reason;
    if (c.beforeStart) {
      ASSERT_EQ(otheraccount::run(script), 0);
      try {
        TLog session(log, true);
        ADD_FAILURE() << "the session log was opened";
      } catch (const TException& e) {
        EXPECT_TRUE(e.message().startsWith(refusal)) << e.message().toStdString();
      }
    } else {
      TLiveLog live;
      TLog session(log, true);
      live.setLogFile(&session);
      live.append(QStringLiteral("first"));
      ASSERT_EQ(otheraccount::run(script), 0);
      EXPECT_TRUE(otheraccount::returns([&] {
        live.append(QStringLiteral("a line with a name nobody chose"));
        live.append(QStringLiteral("and another"));
      }));
      EXPECT_TRUE(session.loggingStopped());
      // The live log says so once, naming the file.
      EXPECT_EQ(live.lines().filter("Session log file stopped: " + refusal).size(), 1)
          << live.lines().join('\n').toStdString();
    }
    EXPECT_EQ(readFile(secret), "secret\n");
    if (QFileInfo(log).isFile()) {
      EXPECT_FALSE(readFile(log).contains("nobody chose"));
    }
  }
}

TEST(LogFiles, SessionLogStaysOpenAndFollowsItsNameWhenRotated) {
  const QString log = testenv::testFolder() + "session.log";
  TLog session(log, true);
  session.logStampedErrorToFile(lvInfo, "2023-05-01 14:03:07", "before");
  // Rotated: the old file keeps what it had, the name starts anew with its header.
  ASSERT_TRUE(QFile::rename(log, log + ".1"));
  session.logStampedErrorToFile(lvInfo, "2023-05-01 14:03:08", "after");
  EXPECT_TRUE(readFile(log + ".1").endsWith("2023-05-01 14:03:07,Info,before\r\n"));
  EXPECT_FALSE(readFile(log + ".1").contains("after"));
  EXPECT_TRUE(readFile(log).startsWith("\xEF\xBB\xBF\r\n"));
  EXPECT_TRUE(readFile(log).endsWith("2023-05-01 14:03:08,Info,after\r\n"));
  // The file stays open between lines: one descriptor of it, also after many lines.
  for (int i = 0; i < 100; ++i) session.logStampedErrorToFile(lvInfo, "2023-05-01 14:03:09", "more");
  int open = 0;
  for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::AllEntries | QDir::System))
    if (fd.symLinkTarget() == log) ++open;
  EXPECT_EQ(open, 1);
  EXPECT_FALSE(session.loggingStopped());
}
