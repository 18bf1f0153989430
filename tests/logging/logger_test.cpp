/*
 * Tests of the diagnostic logger, checked against the files it writes: each test drives the logger
 * through its public calls, then reads the log files back and parses every line with kEntry into
 * level, thread id and text. The default log lies under XDG_DATA_HOME and the critical log under
 * TEMP, and the path helpers rebuild both names from those variables. A `.mid(3)` on the default
 * log's entries skips its three start-up lines, and a `.mid(1)` on the critical log skips its
 * single start-up entry. Both assume the test begins with a newly set-up registry and files that
 * hold only those lines.
 */
#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <unistd.h>
#include <cerrno>
#include <thread>
#include <vector>

#include "base/appfolders.h"
#include "base/exception.h"
#include "logging/logger.h"
#include "logtest.h"
#include "testenv.h"

namespace {
using logtest::readAll;

// Lines of a log file: every line must end in CR LF.
QStringList linesOf(const QString& path) {
  // A file that cannot be opened reads as empty, and so gives an empty list rather than a failure.
  // For example, "a\r\nb\r\n" splits into "a", "b" and "", and the trailing empty element shows
  // that the last line ended in CR LF before it is dropped.
  const QByteArray data = readAll(path);
  QStringList lines = QString::fromUtf8(data).split(QStringLiteral("\r\n"));
  EXPECT_TRUE(lines.isEmpty() || lines.last().isEmpty())
      << "last line without CR LF in " << path.toStdString();
  if (!lines.isEmpty()) lines.removeLast();
  return lines;
}

// Level name, stamp, thread id, then the text; captures (level, text).
const QRegularExpression kEntry(
    QStringLiteral(R"(^(\w+) \[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3}\] :  \(ThreadID:(\d+)\) (.*)$)"));

// The helpers read the environment at each call, so a test that changes XDG_DATA_HOME gets paths
// under the new folder.
QString dataFolder() { return qEnvironmentVariable("XDG_DATA_HOME") + QLatin1Char('/'); }
QString tempFolder() { return qEnvironmentVariable("TEMP") + QLatin1Char('/'); }
QString defaultLogPath() { return dataFolder() + QStringLiteral("Carvoth/Tolvane/logs/carvoth.log"); }
QString criticalLogPath() { return tempFolder() + QStringLiteral("carvoth_logger_critical_tolvane.log"); }

// Texts of the entries (level + " " + text) after the start-up lines.
QStringList entryTexts(const QString& path) {
  // Lines that do not match kEntry are skipped, so only stamped entries are returned. Such lines
  // include system-error lines, stack frames, cycling notices and entries that carry a process id.
  // For example, "Warn [..] :  (ThreadID:5) warn" becomes "Warn warn".
  QStringList out;
  for (const QString& l : linesOf(path)) {
    const auto m = kEntry.match(l);
    if (m.hasMatch()) out << m.captured(1) + QLatin1Char(' ') + m.captured(3);
  }
  return out;
}

// This is the kernel thread id, compared with the ThreadID field that the logger writes.
quint32 tid() { return quint32(::gettid()); }
}  // namespace

// Setting up the registry gives exactly two loggers: index 0 is the default log and index 1 is the
// critical log. Any higher index throws TException.
TEST(Logger, RegistrySetUpWritesTheStartLinesInTheExactLayout) {
  TLogger* def = TLogger::GetLogger();
  EXPECT_EQ(def->LogFileName(), defaultLogPath());
  EXPECT_EQ(TLogger::GetLoggerCount(), 2);
  EXPECT_EQ(TLogger::GetLogger(0), def);
  EXPECT_EQ(TLogger::GetLogger(1)->LogFileName(), criticalLogPath());
  EXPECT_EQ(TLogger::GetLogDir(), dataFolder() + QStringLiteral("Carvoth/Tolvane/logs/"));
  EXPECT_THROW(TLogger::GetLogger(2), TException);

  const QStringList lines = linesOf(defaultLogPath());
  // All three start-up lines are at Info level and carry the id of the calling thread, so the
  // thread whose first GetLogger call sets up the registry writes them.
  ASSERT_EQ(lines.size(), 3);
  for (const QString& l : lines) {
    const auto m = kEntry.match(l);
    ASSERT_TRUE(m.hasMatch()) << l.toStdString();
    EXPECT_EQ(m.captured(1), QStringLiteral("Info"));
    EXPECT_EQ(m.captured(2).toUInt(), tid());
  }
  EXPECT_EQ(kEntry.match(lines[0]).captured(3),
            QStringLiteral("This is just an information message that the Logging system is up and running "
                           "(module: %1tolvane x64 RELEASE).")
                .arg(testenv::stageFolder()));
  EXPECT_EQ(kEntry.match(lines[1]).captured(3), QStringLiteral("Current log level is: Info"));
  EXPECT_TRUE(kEntry.match(lines[2]).captured(3).startsWith(
      QStringLiteral("Crash handler in CommonUtils package is: ")));
  // The critical log gets one start-up entry of its own, which names the application folder above
  // the logs folder.
  EXPECT_EQ(entryTexts(criticalLogPath()), QStringList{QStringLiteral("Info ProjectAppDir = ") +
                                                       dataFolder() + QStringLiteral("Carvoth/Tolvane/")});
}

TEST(Logger, LevelsFilterEntriesAndEachEntryIsOneLine) {
  TLogger* def = TLogger::GetLogger();
  errno = 0;
  logDebug(QStringLiteral("hidden debug"));
  logFullDebug(QStringLiteral("hidden full"));
  logInfo(QStringLiteral("info"));
  logWarning(QStringLiteral("warn"));
  // errno is cleared because logError adds a system-error line when errno is set (see
  // LogErrorAppendsTheSystemError).
  errno = 0;
  logError(QStringLiteral("error"));
  // The llNone level is written whatever the current level, and it is labelled "None".
  log(QStringLiteral("always"), llNone);
  // Process ids are switched off again so that later entries keep the plain "(ThreadID:n)" prefix.
  def->setLogProcessID(true);
  logInfo(QStringLiteral("with pid"));
  def->setLogProcessID(false);

  // The two debug entries are missing because the level stays at Info. The "with pid" entry is
  // also missing, because its "(ProcessID:p ThreadID:t)" prefix does not match kEntry, so it is
  // checked separately below.
  const QStringList texts = entryTexts(defaultLogPath()).mid(3);
  EXPECT_EQ(texts, (QStringList{QStringLiteral("Info info"), QStringLiteral("Warn warn"),
                                QStringLiteral("Error error"), QStringLiteral("None always")}));
  const QString last = linesOf(defaultLogPath()).last();
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral(R"(^Info \[[^\]]+\] :  \(ProcessID:%1 ThreadID:%2\) with pid$)")
                             .arg(::getpid())
                             .arg(tid()))
          .match(last)
          .hasMatch())
      << last.toStdString();
}

TEST(Logger, LevelNamesAndTheirError) {
  const struct {
    TLogLevel level;
    const char* name;
  } cases[] = {{llNone, "None"},   {llError, "Error"},         {llWarn, "Warn"},         {llInfo, "Info"},
               {llDebug, "Debug"}, {llFullDebug, "FullDebug"}, {llDisabled, "Disabled"}, {llAll, "All"}};
  for (const auto& c : cases) {
    EXPECT_EQ(LogLevelToName(c.level), QLatin1String(c.name));
    EXPECT_EQ(NameToLogLevel(QString::fromLatin1(c.name).toUpper()), c.level) << c.name;
  }
  try {
    NameToLogLevel(QStringLiteral("foo"));
    ADD_FAILURE() << "no error";
  } catch (const TException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("LogLevel name \"llfoo\" is not valid."));
  }
  EXPECT_EQ(LevelsToLogLevel(lvWarning), llWarn);
  EXPECT_EQ(LevelsToLogLevel(lvLogNothing), llDebug);
}

// Switches take a "/" or "-" prefix and any letter case. A bare "debug" and "/debugger" change
// nothing. A later /loglevel replaces an earlier one, and a /loglevel wins over /debug whatever
// their order.
TEST(Logger, StartUpSwitchesSetTheGlobalLevel) {
  const struct {
    QStringList args;
    TLogLevel expected;
  } cases[] = {
      {{QStringLiteral("/debug")}, llDebug},
      {{QStringLiteral("-DEBUG")}, llDebug},
      {{QStringLiteral("debug"), QStringLiteral("/debugger")}, llInfo},
      {{QStringLiteral("/loglevel=FullDebug")}, llFullDebug},
      {{QStringLiteral("/LogLevel=debug"), QStringLiteral("-loglevel=error")}, llError},
      {{QStringLiteral("/loglevel=none"), QStringLiteral("/debug")}, llNone},
  };
  for (const auto& c : cases) {
    // The registry is reset for each case so that the previous case's level does not carry over.
    TLogger::resetRegistryForTesting();
    applyLoggingSwitches(c.args);
    EXPECT_EQ(GetGlobalLogLevel(), c.expected) << c.args.join(QLatin1Char(' ')).toStdString();
  }

  TLogger::resetRegistryForTesting();
  // The file is removed so that, after the start-up lines written when the registry opens it
  // again, the level-change line is the only entry.
  QFile::remove(defaultLogPath());
  applyLoggingSwitches({QStringLiteral("/debug")});
  EXPECT_EQ(entryTexts(defaultLogPath()).mid(3),
            QStringList{QStringLiteral("None Changed log level from Info to Debug")});
  logDebug(QStringLiteral("now visible"));
  EXPECT_EQ(entryTexts(defaultLogPath()).last(), QStringLiteral("Debug now visible"));
  // The command line's level holds: a document asking for another is only remembered.
  SetGlobalLogLevel(llNone);
  SetGlobalLogLevel(llNone);
  EXPECT_EQ(GetGlobalLogLevel(), llDebug);
  EXPECT_EQ(GetRequestedLogLevel(), llNone);
  logDebug(QStringLiteral("still visible"));
  EXPECT_EQ(
      entryTexts(defaultLogPath()).mid(5),
      (QStringList{QStringLiteral("None Log level stays Debug as the command line set it (None asked for)"),
                   QStringLiteral("Debug still visible")}));

  try {
    // An invalid /loglevel value throws the same "ll"-prefixed message as NameToLogLevel.
    applyLoggingSwitches({QStringLiteral("/loglevel=loud")});
    ADD_FAILURE() << "no error";
  } catch (const TException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("LogLevel name \"llloud\" is not valid."));
  }
}

// The override raises the level for the worker thread only, and both changes are logged at None.
// After ClearThreadLogLevel, the worker's debug entry and the main thread's "main debug" are
// filtered out again at Info.
TEST(Logger, ThreadOverrideLetsOneThreadLogMore) {
  TLogger::GetLogger();
  std::thread worker([] {
    TLogger::SetThreadLogLevel(llFullDebug, true);
    logDebug(QStringLiteral("worker debug"));
    TLogger::ClearThreadLogLevel();
    logDebug(QStringLiteral("worker debug after clear"));
  });
  // The worker is joined before the file is read, so all of its lines are there. Its id is taken
  // from the change line, and 0 means that no such line was found.
  const quint32 workerId = [&] {
    worker.join();
    // The thread id is in the change line itself.
    for (const QString& l : linesOf(defaultLogPath())) {
      const auto m = kEntry.match(l);
      if (m.hasMatch() && m.captured(3).startsWith(QStringLiteral("Changed Thread")))
        return m.captured(2).toUInt();
    }
    return 0u;
  }();
  logDebug(QStringLiteral("main debug"));
  ASSERT_NE(workerId, 0u);
  ASSERT_NE(workerId, tid());
  const QStringList expected{
      QStringLiteral("None Changed Thread specific log level for %1 from Info to FullDebug").arg(workerId),
      QStringLiteral("Debug worker debug"), QStringLiteral("None Cleared local thread log levels.")};
  // Exactly three entries follow the start-up lines, which shows that neither "worker debug after
  // clear" nor "main debug" was written.
  EXPECT_EQ(entryTexts(defaultLogPath()).mid(3), expected);
  // Every logger of the registry got the change.
  EXPECT_EQ(entryTexts(criticalLogPath()).mid(1),
            (QStringList{expected[0], QStringLiteral("None Cleared local thread log levels.")}));
}

// A bare name is placed in the default folder with its file name lower-cased, and a later request
// that differs only in case returns the same object. An empty name returns the default logger. At
// this point the count is three: the default, critical and my.log loggers.
TEST(Logger, NamedLoggersLiveInTheDefaultFolderWithLowerCasedFileNames) {
  TLogger::GetLogger();
  const QString dir = TLogger::GetLogDir();
  TLogger* mine = TLogger::GetLogger(QStringLiteral("My.LOG"));
  EXPECT_EQ(mine->LogFileName(), dir + QStringLiteral("my.log"));
  EXPECT_EQ(TLogger::GetLogger(QStringLiteral("my.log")), mine);
  EXPECT_EQ(TLogger::GetLogger(QString()), TLogger::GetLogger(0));
  EXPECT_EQ(TLogger::GetLoggerCount(), 3);
  // Folders keep their case; a later request with another size gets the first limit.
  const QString upper = testenv::testFolder() + QStringLiteral("Upper/Logs/");
  // The limit given first, 500, stays with the logger, and the later request for 9000 returns that
  // same logger unchanged. The file already exists before any entry is written.
  TLogger* other = TLogger::GetLogger(upper + QStringLiteral("Other.Log"), 500);
  EXPECT_EQ(other->LogFileName(), upper + QStringLiteral("other.log"));
  EXPECT_EQ(TLogger::GetLogger(upper + QStringLiteral("other.log"), 9000)->LogMaxSize(), 500);
  EXPECT_TRUE(QFileInfo::exists(upper + QStringLiteral("other.log")));
}

TEST(Logger, ServiceModeNamesTheDefaultLogAfterTheService) {
  // The provider is a global hook, so it is restored straight away for the tests that follow. The
  // name it returns is used lower-cased, with ".log" added.
  const auto saved = DefaultLogNameProvider;
  DefaultLogNameProvider = [] { return QStringLiteral("Carvoth service"); };
  const QString name = TLogger::GetLogger()->LogFileName();
  DefaultLogNameProvider = saved;
  EXPECT_EQ(name, dataFolder() + QStringLiteral("Carvoth/Tolvane/logs/carvoth service.log"));
}

// A file of exactly kDefaultLogMaxSize bytes is cycled before the next entry is written. It is
// renamed to "<base> Archived yyyy-MM-dd hh-mm-ss.log" at its full size, and the new file starts
// with the notice line followed by the entry.
TEST(Logger, FullFileIsArchivedAndTheNewFileSaysSo) {
  // The default logger at its real limit: a file just at 1 MiB is moved on the next entry.
  TLogger::GetLogger();
  {
    QFile f(defaultLogPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(kDefaultLogMaxSize, 'x'));
  }
  const QDateTime before = QDateTime::currentDateTime();
  logInfo(QStringLiteral("first after cycling"));
  const QStringList lines = linesOf(defaultLogPath());
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], QStringLiteral("log file was cycled due to reaching maximum limit."));
  EXPECT_EQ(kEntry.match(lines[1]).captured(3), QStringLiteral("first after cycling"));
  const QStringList archives =
      QDir(TLogger::GetLogDir()).entryList({QStringLiteral("carvoth Archived *.log")}, QDir::Files);
  ASSERT_EQ(archives.size(), 1);
  // The prefix is 17 characters: the 7-letter base name, a space, "Archived" and a space. The next
  // 19 characters are the "yyyy-MM-dd hh-mm-ss" stamp.
  const QString stamp = archives[0].mid(17, 19);
  const QDateTime archived = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd hh-mm-ss"));
  ASSERT_TRUE(archived.isValid()) << archives[0].toStdString();
  EXPECT_LE(qAbs(archived.secsTo(before)), 2);
  EXPECT_EQ(QFileInfo(TLogger::GetLogDir() + archives[0]).size(), kDefaultLogMaxSize);
}

// With a limit of 100 bytes, the first entry of 120 characters goes into the empty file, and the
// file is then over its limit. The blockers cover this second and the next three, so the move
// still finds its name taken even if it happens a few seconds later.
TEST(Logger, FailedMoveKeepsLoggingAndIsTriedAgain) {
  const QString folder = testenv::testFolder() + QStringLiteral("small/");
  TLogger* small = TLogger::GetLogger(folder + QStringLiteral("small.log"), 100);
  small->logInfo(QString(120, QLatin1Char('a')));
  // Archive names of this second and the next few are taken: the move must not replace them.
  QStringList blockers;
  const QDateTime now = QDateTime::currentDateTime();
  for (int s = 0; s < 4; ++s) {
    blockers << folder + QStringLiteral("small Archived %1.log")
                             .arg(now.addSecs(s).toString(QStringLiteral("yyyy-MM-dd hh-mm-ss")));
    QFile f(blockers.last());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("older archive");
  }
  // The failed move leaves the 120-character entry in place and adds "ERROR - error cycling file."
  // and the new entry to the same file, with each blocker's contents left as they were.
  small->logInfo(QStringLiteral("kept"));
  QStringList lines = linesOf(small->LogFileName());
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[1], QStringLiteral("ERROR - error cycling file."));
  EXPECT_EQ(kEntry.match(lines[2]).captured(3), QStringLiteral("kept"));
  for (const QString& b : blockers) EXPECT_EQ(readAll(b), QByteArray("older archive"));

  // Once the names are free, the next entry cycles normally: the new file holds the notice and
  // "next", and exactly one archive exists.
  for (const QString& b : blockers) QFile::remove(b);
  small->logInfo(QStringLiteral("next"));
  lines = linesOf(small->LogFileName());
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], QStringLiteral("log file was cycled due to reaching maximum limit."));
  EXPECT_EQ(QDir(folder).entryList({QStringLiteral("small Archived *.log")}, QDir::Files).size(), 1);
}

TEST(Logger, LogErrorAppendsTheSystemError) {
  TLogger::GetLogger();
  // EACCES is 13. The entry is followed by a separate line "13 - Permission denied", and when
  // errno is 0 no such line is added.
  errno = EACCES;
  logError(QStringLiteral("denied"));
  errno = 0;
  logError(QStringLiteral("clean"));
  const QString text = QString::fromUtf8(readAll(defaultLogPath()));
  EXPECT_TRUE(text.contains(QStringLiteral(") denied\r\n13 - Permission denied\r\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(") clean\r\n")));
}

TEST(Logger, ExceptionsAddTheirTextAndAStackTrace) {
  TLogger::GetLogger();
  errno = 0;
  // The nested exception is logged as the message, then the outer exception's class name and text.
  // A line for the inner exception and the stack-trace lines follow. errno is cleared above so
  // that no system-error line gets in between.
  try {
    try {
      throw std::runtime_error("inner");
    } catch (...) {
      std::throw_with_nested(TException(QStringLiteral("outer"), "EOuter"));
    }
  } catch (const std::exception& e) {
    logError(QStringLiteral("failed"), &e);
  }
  const QStringList lines = linesOf(defaultLogPath()).mid(3);
  ASSERT_GE(lines.size(), 4);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral(") failed EOuter outer"))) << lines[0].toStdString();
  EXPECT_EQ(lines[1], QStringLiteral("Inner Exception:  std::runtime_error inner"));
  EXPECT_EQ(lines[2], QStringLiteral("Stack trace follows:"));
  EXPECT_EQ(lines.last(), QStringLiteral("System stack trace:"));
}

TEST(Logger, MessagesCanCarryTheCallStack) {
  TLogger::GetLogger();
  logInfoMessage(QStringLiteral("plain"));
  // The true argument adds demangled stack frames, the first of which is logMessage itself. The
  // lvDebug message is dropped at the Info level.
  logMessage(QStringLiteral("with stack"), lvWarning, true);
  logMessage(QStringLiteral("debug only"), lvDebug);
  const QStringList lines = linesOf(defaultLogPath()).mid(3);
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(kEntry.match(lines[0]).captured(3), QStringLiteral("plain"));
  EXPECT_EQ(kEntry.match(lines[1]).captured(1), QStringLiteral("Warn"));
  EXPECT_EQ(kEntry.match(lines[1]).captured(3), QStringLiteral("with stack"));
  // Frames, demangled: the first is logMessage itself.
  EXPECT_TRUE(lines[2].contains(QStringLiteral("logMessage(QString const&, TLevels, bool)")))
      << lines[2].toStdString();
  for (const QString& l : lines) EXPECT_FALSE(l.contains(QStringLiteral("debug only")));
}

TEST(Logger, FileDetailsDescribeTheFileAndItsVolume) {
  TLogger::GetLogger();
  const QString file = testenv::testFolder() + QStringLiteral("details.txt");
  QFile(file).open(QIODevice::WriteOnly);
  TLogger::GetLogger()->logFileDetails(file, llError);
  TLogger::GetLogger()->logFileDetails(testenv::testFolder() + QStringLiteral("missing/none.txt"), llError);
  TLogger::GetLogger()->logFileDetails(file, llDebug);  // filtered
  const QStringList lines = linesOf(defaultLogPath()).mid(3);
  ASSERT_EQ(lines.size(), 16);
  EXPECT_EQ(kEntry.match(lines[0]).captured(3), QStringLiteral("File details on \"%1\"").arg(file));
  EXPECT_EQ(lines[1], QStringLiteral("  File Exists? True"));
  EXPECT_EQ(lines[2], QStringLiteral("  Dir Exists? True"));
  EXPECT_EQ(lines[3], QStringLiteral("  Is readonly? False"));
  EXPECT_TRUE(lines[4].startsWith(
      QStringLiteral("  File System Attributes: [ fsCaseSensitive, fsCasePreserving, fs")))
      << lines[4].toStdString();
  EXPECT_TRUE(
      QRegularExpression(
          QStringLiteral(
              R"(^  File DateTime Info: Created: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3} \| Last Access: .+ \| Time Stamp: .+$)"))
          .match(lines[5])
          .hasMatch())
      << lines[5].toStdString();
  EXPECT_EQ(lines[6], QStringLiteral("  File Attributes: faNormal"));
  EXPECT_EQ(lines[7], QString());
  EXPECT_EQ(lines[9], QStringLiteral("  File Exists? False"));
  EXPECT_EQ(lines[10], QStringLiteral("  Dir Exists? False"));
  EXPECT_EQ(lines[13], QStringLiteral("  File DateTime Info: No such file or directory"));
  EXPECT_EQ(lines[14], QStringLiteral("  File Attributes: faInvalid"));
}

// XDG_DATA_HOME points under a regular file, so creating the logs folder fails. The default logger
// then writes to "Critical<base>.log" in TEMP, and that file begins with an Error entry naming the
// folder. The critical log gets a second entry with the error from opening the file.
TEST(Logger, UncreatableDefaultFolderRedirectsToTheTemporaryFolder) {
  // The data folder goes through a regular file: ENOTDIR even for root.
  const QString blocker = testenv::testFolder() + QStringLiteral("blocker");
  QFile(blocker).open(QIODevice::WriteOnly);
  qputenv("XDG_DATA_HOME", (blocker + QStringLiteral("/data")).toUtf8());
  const QString logDir = blocker + QStringLiteral("/data/Carvoth/Tolvane/logs/");

  TLogger* def = TLogger::GetLogger();
  EXPECT_EQ(def->LogFileName(), tempFolder() + QStringLiteral("Criticalcarvoth.log"));
  logInfo(QStringLiteral("still logged"));
  const QStringList lines = linesOf(def->LogFileName());
  ASSERT_GE(lines.size(), 6);
  const auto first = kEntry.match(lines[0]);
  EXPECT_EQ(first.captured(1), QStringLiteral("Error"));
  EXPECT_EQ(first.captured(3), QStringLiteral("Cannot create log path: ") + logDir);
  EXPECT_EQ(kEntry.match(lines.last()).captured(3), QStringLiteral("still logged"));

  const QStringList critical = entryTexts(criticalLogPath());
  ASSERT_EQ(critical.size(), 2);
  EXPECT_EQ(critical[1],
            QStringLiteral("Error   Error initializing log file: %1carvoth.log EFCreateError Cannot create "
                           "file \"%1carvoth.log\". Not a directory")
                .arg(logDir));

  // Folder functions beneath the logger report their failures to it.
  forceFolder(blocker + QStringLiteral("/other/"));
  // forceFolder's failure is logged through the default logger, so it ends up in the fallback
  // file.
  EXPECT_TRUE(entryTexts(def->LogFileName())
                  .last()
                  .startsWith(QStringLiteral("Error cannot force directories for %1/other/").arg(blocker)));
}

// After the logger is created, its folder is replaced by a regular file, so opening x.log fails.
// The entry then goes to the critical log in a different layout: a stamp with no level name,
// followed by the open error, the message, the file and the level. The folder is escaped because
// it is put into the pattern.
TEST(Logger, UnwritableFileFallsBackToTheCriticalLog) {
  const QString folder = testenv::testFolder() + QStringLiteral("gone/");
  TLogger* logger = TLogger::GetLogger(folder + QStringLiteral("x.log"));
  ASSERT_TRUE(QDir(folder).removeRecursively());
  QFile(testenv::testFolder() + QStringLiteral("gone")).open(QIODevice::WriteOnly);  // now a regular file
  logger->logWarning(QStringLiteral("lost message"));
  const QStringList lines = linesOf(criticalLogPath());
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(QRegularExpression(
                  QStringLiteral(R"(^\[\d\d/\d\d/\d{4} [\d:]+\] : critical error: <Cannot open file )"
                                 R"("%1x\.log"\. Not a directory> while logging message: <lost message> )"
                                 R"(in file: \[%1x\.log\] with log level: Warn \(\)$)")
                      .arg(QRegularExpression::escape(folder)))
                  .match(lines.last())
                  .hasMatch())
      << lines.last().toStdString();
}

// About 1600 entries of roughly 110 bytes each against a 16 KiB limit force many cycles. Every
// line in every file, apart from the two notices, must match kEntry as a whole, which shows that
// no two entries were mixed. The 1600 distinct texts show that nothing was lost or written twice
// across the cycles.
TEST(Logger, ConcurrentEntriesNeverInterleaveAcrossCycling) {
  const QString folder = testenv::testFolder() + QStringLiteral("busy/");
  TLogger* busy = TLogger::GetLogger(folder + QStringLiteral("busy.log"), 16 * 1024);
  constexpr int kThreads = 4, kEach = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([busy, t] {
      for (int i = 0; i < kEach; ++i)
        busy->logInfo(QStringLiteral("thread %1 entry %2 %3").arg(t).arg(i).arg(QString(40, 'z')));
    });
  for (auto& th : threads) th.join();

  QSet<QString> seen;
  for (const QString& name : QDir(folder).entryList(QDir::Files)) {
    for (const QString& l : linesOf(folder + name)) {
      if (l == QStringLiteral("log file was cycled due to reaching maximum limit.") ||
          l == QStringLiteral("ERROR - error cycling file."))
        continue;
      const auto m = kEntry.match(l);
      ASSERT_TRUE(m.hasMatch()) << l.toStdString();
      seen.insert(m.captured(3));
    }
  }
  EXPECT_EQ(seen.size(), kThreads * kEach);
  EXPECT_GT(QDir(folder).entryList({QStringLiteral("busy Archived *")}, QDir::Files).size(), 0);
}
