/*
 * Tests of the session log TLog, its entry formatter sessionLogEntry, the TLogManager that shares
 * logs by path, and logToErrorFile. A new or replaced file starts with a UTF-8 byte-order mark and
 * a six-line header, and bodyAfterHeader strips both so that tests compare only the entries
 * written after them. Each entry is a "stamp,level,message" line ending in CR LF, with the message
 * written unchanged. A log whose write fails stops for good.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/exception.h"
#include "logging/sessionlog.h"
#include "logtest.h"
#include "testenv.h"

namespace {
using logtest::readAll;

// The six header lines of a new session-log file, stamps in the form "yyyy-mm-dd hh:nn:ss".
const QRegularExpression kHeader(QStringLiteral(
    "^\r\ntolvane Log File\r\n\r\ndatetime,level,message\r\n"
    "(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d),Info,Log file started\r\n\\1,Info,tolvane\r\n"));

// Body after the header (empty when the file does not start with one).
QString bodyAfterHeader(const QString& path) {
  const QByteArray data = readAll(path);
  // The header's first line is empty, so the byte-order mark is followed directly by CR LF. The
  // marker strings make a missing or malformed header show up in the failure output, instead of
  // being compared as an empty body.
  if (!data.startsWith("\xEF\xBB\xBF\r\n")) return QStringLiteral("<no header>");
  const QString text = QString::fromUtf8(data.mid(3));  // after the byte-order mark
  const auto m = kHeader.match(text);
  // The \1 back-reference requires both stamped header lines to carry the same second, and
  // capturedLength is the length of the whole header.
  return m.hasMatch() ? text.mid(m.capturedLength()) : QStringLiteral("<bad header>");
}
}  // namespace

TEST(SessionLog, NewFileGetsTheHeaderAndEntriesFollowByteForByte) {
  const QString path = testenv::testFolder() + QStringLiteral("session.log");
  TLog log(path, true);
  EXPECT_EQ(log.filename(), path);
  EXPECT_EQ(bodyAfterHeader(path), QString());

  // Messages are not escaped, so commas, quotes, an embedded CR LF and non-ASCII text all appear
  // as given. Both lvNone and lvLogNothing are written as "**". The check uses endsWith because
  // the header comes first.
  const struct {
    TLevels level;
    const char* message;
    const char* line;
  } cases[] = {
      {lvInfo, "[Main]  => Starting", "2023-05-01 14:03:07,Info,[Main]  => Starting\r\n"},
      {lvDebug, "a, b, \"c\"", "2023-05-01 14:03:07,Debug,a, b, \"c\"\r\n"},
      {lvWarning, "two\r\nlines", "2023-05-01 14:03:07,Warning,two\r\nlines\r\n"},
      {lvError, "Grüße ✓", "2023-05-01 14:03:07,Error,Grüße ✓\r\n"},
      {lvNone, "n", "2023-05-01 14:03:07,**,n\r\n"},
      {lvLogNothing, "x", "2023-05-01 14:03:07,**,x\r\n"},
  };
  QByteArray expected;
  for (const auto& c : cases) {
    log.logStampedErrorToFile(c.level, QStringLiteral("2023-05-01 14:03:07"), QString::fromUtf8(c.message));
    expected += c.line;
  }
  const QByteArray data = readAll(path);
  EXPECT_TRUE(data.endsWith(expected)) << data.toStdString();

  // The current time in the session-log form.
  log.logErrorToFile(lvInfo, QStringLiteral("now"));
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("\r\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,Info,now\r\n$"))
          .match(QString::fromUtf8(readAll(path)))
          .hasMatch());
}

TEST(SessionLog, ExistingFileIsContinuedUnlessReplaced) {
  const QString path = testenv::testFolder() + QStringLiteral("old.log");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("earlier\r\n");
  }
  // An existing file is continued without a header when append is true. With append false, the
  // file is replaced by a new one that holds only the header.
  TLog(path, true)
      .logStampedErrorToFile(lvInfo, QStringLiteral("2023-05-01 00:00:00"), QStringLiteral("more"));
  EXPECT_EQ(readAll(path), QByteArray("earlier\r\n2023-05-01 00:00:00,Info,more\r\n"));

  TLog replaced(path, false);
  EXPECT_EQ(bodyAfterHeader(path), QString());
  // A relative name resolves against the current folder.
  EXPECT_EQ(TLog(QStringLiteral("rel.log"), true).filename(),
            QDir::currentPath() + QStringLiteral("/rel.log"));
}

TEST(SessionLog, DeletedFileStartsAgainWithItsHeader) {
  const QString path = testenv::testFolder() + QStringLiteral("deleted.log");
  // A file deleted between two writes is created again, with its header, on the next write, and
  // the first entry is lost along with the old file.
  TLog log(path, true);
  log.logStampedErrorToFile(lvInfo, QStringLiteral("2023-05-01 14:03:07"), QStringLiteral("one"));
  ASSERT_TRUE(QFile::remove(path));
  log.logStampedErrorToFile(lvInfo, QStringLiteral("2023-05-01 14:03:08"), QStringLiteral("two"));
  EXPECT_EQ(bodyAfterHeader(path), QStringLiteral("2023-05-01 14:03:08,Info,two\r\n"));
}

TEST(SessionLog, FailedWriteStopsTheLogForGoodWithoutAWord) {
  const QString folder = testenv::testFolder() + QStringLiteral("sub/");
  const QString path = folder + QStringLiteral("s.log");
  QDir().mkpath(folder);
  TLog log(path, true);
  // The folder is replaced by a regular file, so the write fails. It fails quietly, without an
  // exception, and only loggingStopped reports it.
  ASSERT_TRUE(QDir(folder).removeRecursively());
  QFile(testenv::testFolder() + QStringLiteral("sub")).open(QIODevice::WriteOnly);  // ENOTDIR from now on
  EXPECT_NO_THROW(log.logErrorToFile(lvInfo, QStringLiteral("lost")));
  EXPECT_TRUE(log.loggingStopped());

  // Restoring the folder does not resume logging, because no file is created again.
  QFile::remove(testenv::testFolder() + QStringLiteral("sub"));
  QDir().mkpath(folder);
  log.logErrorToFile(lvInfo, QStringLiteral("still lost"));
  EXPECT_FALSE(QFileInfo::exists(path));

  // A file that cannot be created at all fails at once.
  EXPECT_THROW(TLog(testenv::testFolder() + QStringLiteral("sub/s.log/x"), true), TException);
  EXPECT_TRUE(TLog(QString(), true).loggingStopped());
}

TEST(SessionLog, OnlyARegularFileIsALogAndNothingWaitsForAFifo) {
  const QString folder = testenv::testFolder();
  const QString fifo = folder + QStringLiteral("fifo"), heldFifo = folder + QStringLiteral("held");
  ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
  ASSERT_EQ(::mkfifo(heldFifo.toUtf8().constData(), 0600), 0);
  // A FIFO with a reader would take the entries (and one without would block a plain open).
  const int reader = ::open(heldFifo.toUtf8().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  QDir().mkpath(folder + QStringLiteral("folder"));
  // The targets are a FIFO with no reader, a FIFO with a reader, a directory and /dev/null. Each
  // one is refused at construction in both modes, with a message that starts "Cannot create file
  // "<path>". It is ".
  for (const QString& path :
       {fifo, heldFifo, folder + QStringLiteral("folder"), QStringLiteral("/dev/null")}) {
    for (const bool append : {true, false}) {
      try {
        TLog log(path, append);
        ADD_FAILURE() << "no error for " << path.toStdString();
      } catch (const TException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot create file \"") + path +
                                           QStringLiteral("\". It is ")))
            << e.message().toStdString();
      }
    }
  }
  ::close(reader);
  // A log replaced by a FIFO while it runs stops instead of waiting.
  const QString path = folder + QStringLiteral("swapped.log");
  TLog log(path, true);
  ASSERT_TRUE(QFile::remove(path));
  // The FIFO has no reader, so the next write stops the log instead of blocking.
  ASSERT_EQ(::mkfifo(path.toUtf8().constData(), 0600), 0);
  log.logErrorToFile(lvInfo, QStringLiteral("lost"));
  EXPECT_TRUE(log.loggingStopped());
}

TEST(SessionLog, EntriesWithAnExceptionCarryItsMessageAndStacks) {
  // The exception's text follows the message after a space. Stack lines follow the first CR LF,
  // they include sessionLogEntry itself, and the entry ends with a "System stack trace:" line.
  const QString line =
      sessionLogEntry(lvError, QStringLiteral("2023-05-01 14:03:07"), QStringLiteral("failed"),
                      &static_cast<const std::exception&>(TException(QStringLiteral("boom"))));
  EXPECT_TRUE(line.startsWith(QStringLiteral("2023-05-01 14:03:07,Error,failed boom\r\n")))
      << line.toStdString();
  EXPECT_TRUE(line.endsWith(QStringLiteral("\r\nSystem stack trace:\r\n")));
  EXPECT_TRUE(line.contains(QStringLiteral("sessionLogEntry(")));
}

TEST(SessionLog, ManagerSharesLogsByNameAndCountsHolders) {
  TLogManager manager;
  const QString path = testenv::testFolder() + QStringLiteral("shared.log");
  // Asking again for the same path returns the same object with its reference count raised to 2.
  // Because the second request has append set to false, the file is started anew and the "kept?"
  // entry is lost.
  TNullLog* a = manager.createLog(path, true);
  ASSERT_NE(a, nullptr);
  a->logStampedErrorToFile(lvInfo, QStringLiteral("2023-05-01 14:03:07"), QStringLiteral("kept?"));
  TNullLog* b = manager.createLog(path, false);  // same log, started anew
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->refCount(), 2);
  EXPECT_EQ(bodyAfterHeader(path), QString());

  // A bare name goes into the default diagnostic log's folder; an empty one is a null log.
  TNullLog* bare = manager.createLog(QStringLiteral("bare.log"), true);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->filename(), TLogger::GetLogDir() + QStringLiteral("bare.log"));
  TNullLog* null1 = manager.createLog(QString(), true);
  EXPECT_EQ(manager.createLog(QString(), true), null1);
  EXPECT_EQ(null1->clear(), 0);
  EXPECT_EQ(manager.logCount(), 3);
  EXPECT_EQ(manager.createLog(testenv::testFolder() + QStringLiteral("shared.log/x.log"), true), nullptr);

  // A log the manager does not hold is ignored on release. The first release of the shared log
  // only lowers its count, and the second release removes it.
  TNullLog stranger;
  manager.releaseLog(&stranger);
  manager.releaseLog(a);
  EXPECT_EQ(manager.logCount(), 3);
  manager.releaseLog(b);
  EXPECT_EQ(manager.logCount(), 2);
}

TEST(SessionLog, ErrorFileGoesToTheTemporaryFolderAndTheDiagnosticLog) {
  errno = 0;
  // The error file in TEMP keeps both entries, including the Debug one, whereas the diagnostic log
  // gets only the Warning entry, because Debug is below its Info level.
  logToErrorFile(lvWarning, QStringLiteral("translation trouble"));
  logToErrorFile(lvDebug, QStringLiteral("below the level"));
  const QString errorFile = qEnvironmentVariable("TEMP") + QStringLiteral("/carvoth.log");
  const QString body = bodyAfterHeader(errorFile);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[\\d: -]{19},Warning,translation trouble\r\n"
                                                "[\\d: -]{19},Debug,below the level\r\n$"))
                  .match(body)
                  .hasMatch())
      << body.toStdString();
  const QString diagnostic = QString::fromUtf8(readAll(TLogger::GetLogger()->LogFileName()));
  EXPECT_TRUE(diagnostic.contains(QStringLiteral(") translation trouble\r\n")));
  EXPECT_TRUE(diagnostic.startsWith(QStringLiteral("Info")));
  EXPECT_FALSE(diagnostic.contains(QStringLiteral("below the level")));
}
