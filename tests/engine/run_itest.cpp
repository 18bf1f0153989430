// Runners against real processes: what a started command actually receives (arguments, file
// variables, descriptors, signals, process group, folder), exit codes, start failures, the
// watchdog's kill of a whole process group, list files and batches.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "base/appfolders.h"
#include "base/unixfd.h"
#include "engine/commandcomposer.h"
#include "engine/listfilerecord.h"
#include "engine/run.h"
#include "otheraccount.h"
#include "testenv.h"
#include "testrunhost.h"

static void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }
static void PrintTo(const QByteArray& s, std::ostream* os) { *os << s.toStdString(); }

namespace {
QString folder() { return testenv::testFolder(); }

QString writeScript(const QString& name, const QString& body) {
  const QString path = folder() + name;
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("#!/bin/sh\n" + body.toUtf8() + "\n");
  f.close();
  ::chmod(path.toUtf8().constData(), 0755);
  return path;
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The argument vectors the runs received: one file per run, arguments ended by a zero byte.
QList<QByteArrayList> receivedArguments(const QString& dir) {
  QList<QByteArrayList> runs;
  for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Files, QDir::Name)) {
    QByteArray data = readAll(fi.absoluteFilePath());
    QByteArrayList args = data.split('\0');
    args.removeLast();
    runs << args;
  }
  return runs;
}

const char* kArgsScript =
    "mkdir -p \"$OUTDIR\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$OUTDIR/$$\"";

// Starts one runner as the composer does.
TRun* startRun(TTestRunHost& host, const QString& label, const QByteArrayList& argv) {
  TRunCommand command;
  command.Arguments = argv;
  command.Environment = TEnvironment::current().block();
  command.CommandLine = QStringLiteral("\"%1\"").arg(QString::fromUtf8(argv.first()));
  command.DisableWatchWhileRunning = host.settings.DisableWatchWhileRunning();
  auto made = std::make_unique<TRun>(host, label, command);
  TRun* run = made.get();
  host.addRun(std::move(made), label);
  return run;
}

bool allEnded(TTestRunHost& host) { return TRun::waitForAll(20000) && host.runCount() == 0; }

class RunTest : public testing::Test {
 protected:
  void SetUp() override {
    qputenv("OUTDIR", (folder() + "out").toUtf8());
    host.settings.setCommand(writeScript("args.sh", QString::fromLatin1(kArgsScript)));
    host.settings.setDisableWatchWhileRunning(false);
    host.settings.setHowToRun(0);
    host.settings.setMinimized(false);
  }
  void TearDown() override {
    EXPECT_TRUE(allEnded(host));
    EXPECT_FALSE(host.addLogOffMainThread);
  }
  TTestRunHost host;
  TCommandComposer composer;
};
}  // namespace

TEST_F(RunTest, HostileNamesReachTheCommandAsOneArgumentEach) {
  const QByteArrayList names{"/in/a b.txt",
                             "/in/quo\"te.txt",
                             "/in/$(touch pwned).txt",
                             "/in/a;b&c|d.txt",
                             "-rf",
                             "/in/\xc3\xbc.txt",
                             "/in/bad\xff\xfe.txt",
                             "/in/line\nfeed.txt",
                             "/in/%HOME%.txt",
                             "/in/`id` 'q' *.txt"};
  host.settings.setCommandLine(QStringLiteral("--file \"%FILE%\""));
  host.settings.setHowToRun(0);
  composer.Launch(host, host.config(), QString(), names);
  ASSERT_TRUE(allEnded(host));
  QList<QByteArrayList> got = receivedArguments(folder() + "out");
  ASSERT_EQ(got.size(), names.size());
  QList<QByteArray> fileArgs;
  for (const QByteArrayList& args : got) {
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[0], "--file");
    fileArgs << args[1];
  }
  std::sort(fileArgs.begin(), fileArgs.end());
  QByteArrayList expected = names;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(fileArgs, expected);
  EXPECT_FALSE(QFile::exists(folder() + "pwned"));
  EXPECT_FALSE(QFile::exists(QDir::currentPath() + "/pwned"));
  // One label per run, counted from 1, each with its log line first.
  const QStringList runLines = host.linesStartingWith(QStringLiteral("[1]  => "));
  ASSERT_FALSE(runLines.isEmpty());
  EXPECT_TRUE(runLines.first().startsWith(QStringLiteral("[1]  => Running once per file \"") +
                                          host.settings.Command() +
                                          QStringLiteral("\" --file \"/in/a b.txt\"")));
  EXPECT_EQ(host.linesStartingWith(QStringLiteral("[10]  => Finished")).size(), 1);
}

TEST_F(RunTest, ListModeSplitsLargeBatchesAndHandsOnEveryFileOnce) {
  QByteArrayList names;
  for (int i = 0; i < 120; ++i) names << "/in/file-" + QByteArray::number(i) + "-padding-padding-padding.dat";
  host.settings.setCommandLine(QStringLiteral("%FILE%"));
  host.settings.setHowToRun(1);
  composer.setLimits(TCommandLimits{1500, 400000});
  composer.Launch(host, host.config(), QStringLiteral("TEST"), names);
  ASSERT_TRUE(allEnded(host));
  QByteArrayList all;
  const QList<QByteArrayList> got = receivedArguments(folder() + "out");
  EXPECT_GT(got.size(), 1);
  for (const QByteArrayList& args : got) all += args;
  std::sort(all.begin(), all.end());
  QByteArrayList expected = names;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
  EXPECT_EQ(host.linesStartingWith(QStringLiteral("[TEST-Main]  => Running list \"")).size(), got.size());
  EXPECT_EQ(host.linesStartingWith(QStringLiteral("[TEST-1]  => Finished")).size(), 1);
}

TEST_F(RunTest, ListFileModeWritesExcludesAndDeletesTheListFile) {
  writeScript("list.sh", QStringLiteral("cp \"$1\" \"%1copy\"; sleep 0.3").arg(folder()));
  host.settings.setCommand(folder() + "list.sh");
  host.settings.setCommandLine(QStringLiteral("%FILELIST%"));
  host.settings.setHowToRun(2);
  composer.Launch(host, host.config(), QString(), {"/in/a b.txt", "/in/two\nlines.txt", "/in/\xc3\xa9.txt"});
  const QSet<QByteArray> excluded = host.exclusions();
  ASSERT_EQ(excluded.size(), 1);
  const QByteArray listFile = *excluded.begin();
  EXPECT_TRUE(listFile.startsWith((folder() + "temp/LIS").toUtf8())) << listFile.constData();
  EXPECT_TRUE(QFile::exists(QString::fromUtf8(listFile)));
  ASSERT_TRUE(allEnded(host));
  EXPECT_EQ(readAll(folder() + "copy"), QByteArray("/in/a b.txt\n/in/\xc3\xa9.txt\n"));
  EXPECT_FALSE(QFile::exists(QString::fromUtf8(listFile)));
  EXPECT_TRUE(host.exclusions().isEmpty());
  const QString list = QString::fromUtf8(listFile);
  const QStringList lines = host.logLines();
  EXPECT_TRUE(lines.contains(
      QStringLiteral("[Main]  => File name with a line break cannot be listed: /in/two\\x0alines.txt")));
  EXPECT_TRUE(lines.contains(
      QStringLiteral("[Main]  => Running as filelist \"%1\" %2").arg(host.settings.Command(), list)));
  EXPECT_TRUE(lines.contains(QStringLiteral("[1]  => List file is %1 with 2 files").arg(list)));
  EXPECT_TRUE(lines.contains(QStringLiteral("[1]  => Removing temporary list file %1").arg(list)));
  EXPECT_EQ(host.runTexts(), QStringList());
}

TEST_F(RunTest, ChildGetsOnlyWhatItShould) {
  const QString d = folder();
  writeScript(
      "probe.sh",
      // The signal masks first and without a child process: a shell blocks its signals
      // for a moment whenever it starts one.
      QStringLiteral("while read -r key value; do case $key in SigBlk:|SigIgn:) "
                     "printf '%s\\t%s\\n' \"$key\" \"$value\";; esac; done < /proc/self/status > '%1sig'\n"
                     "ls -1 /proc/self/fd > '%1fds'\n"
                     "readlink /proc/$$/fd/0 > '%1stdin'\n"
                     "echo $(cut -d' ' -f5 /proc/$$/stat) $$ > '%1pgid'\n"
                     "printf '%s|%s|%s|%s|%s' \"$FILE\" \"$FILEPATH\" \"$FILENAME\" \"$NAME\" "
                     "\"$EXT\" > '%1env'\n"
                     "pwd > '%1pwd'")
          .arg(d));
  host.settings.setCommand(d + "probe.sh");
  host.settings.setCommandLine(QStringLiteral("x"));
  host.settings.setHowToRun(0);
  QDir().mkpath(d + "doc");
  host.docFolder = d + "doc/";
  // A descriptor without close-on-exec and a blocked signal must not reach the command.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GT(leaked, 3);
  sigset_t block;
  sigset_t old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  composer.Launch(host, host.config(), QString(), {"/data/sub dir/Report.v2.PDF"});
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(leaked);
  ASSERT_TRUE(allEnded(host));
  EXPECT_EQ(readAll(d + "fds"), QByteArray("0\n1\n2\n3\n"));
  EXPECT_EQ(readAll(d + "stdin"), QByteArray("/dev/null\n"));
  // Nothing blocked, nothing ignored (the C library's own two real-time signals aside: it keeps
  // them ignored across the start, and every program that uses them sets them up itself).
  const QByteArrayList sig = readAll(d + "sig").split('\n');
  ASSERT_GE(sig.size(), 2);
  EXPECT_EQ(sig[0], "SigBlk:\t0000000000000000");
  ASSERT_TRUE(sig[1].startsWith("SigIgn:\t"));
  EXPECT_EQ(sig[1].mid(8).toULongLong(nullptr, 16) & ~0x180000000ULL, 0u) << sig[1].constData();
  const QList<QByteArray> pg = readAll(d + "pgid").trimmed().split(' ');
  ASSERT_EQ(pg.size(), 2);
  EXPECT_EQ(pg[0], pg[1]);  // leader of its own process group
  EXPECT_EQ(readAll(d + "env"),
            QByteArray("/data/sub dir/Report.v2.PDF|/data/sub dir/|Report.v2.PDF|Report.v2|.PDF"));
  EXPECT_EQ(readAll(d + "pwd"), (d + "doc\n").toUtf8());
  EXPECT_TRUE(qgetenv("FILE").isEmpty());  // the program's own environment is untouched

  // Without a settings document the command runs in the program's current folder.
  host.docFolder.clear();
  composer.Launch(host, host.config(), QString(), {"/x"});
  ASSERT_TRUE(allEnded(host));
  EXPECT_EQ(readAll(d + "pwd"), (QDir::currentPath() + "\n").toUtf8());
}

TEST_F(RunTest, StandardOutputAndErrorGoWhereTheFrontWantsThem) {
  const QString d = folder();
  writeScript("out.sh",
              QStringLiteral("echo $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2) > '%1links'").arg(d));
  auto link = [](int fd) {
    char buf[4096];
    const ssize_t n =
        ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), buf, sizeof buf);
    return n > 0 ? QByteArray(buf, n) : QByteArray();
  };
  const QByteArray ownOut = link(1);
  const QByteArray ownErr = link(2);
  struct Case {
    TChildOutput output;
    QByteArray expected;
  } cases[] = {
      {TChildOutput::coNull, "/dev/null /dev/null"},
      {TChildOutput::coInherit, ownOut + " " + ownErr},
      {TChildOutput::coStderr, ownErr + " " + ownErr},
  };
  for (const Case& c : cases) {
    host.output = c.output;
    startRun(host, QStringLiteral("[o]"), {(d + "out.sh").toUtf8()});
    ASSERT_TRUE(allEnded(host));
    EXPECT_EQ(readAll(d + "links").trimmed(), c.expected) << int(c.output);
  }
}

TEST_F(RunTest, ExitCodesAreReportedAsTheCommandEnded) {
  struct Case {
    const char* body;
    const char* line;
  } cases[] = {
      {"exit 0", "Action Exit code:0 Hex $0000"},
      {"exit 1", "Action Exit code:1 Hex $0001"},
      {"exit 255", "Action Exit code:255 Hex $00FF"},
      {"kill -TERM $$", "Action Exit code:143 Hex $008F"},
      {"kill -KILL $$", "Action Exit code:137 Hex $0089"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString label = QStringLiteral("[%1]").arg(++n);
    startRun(host, label,
             {writeScript(QStringLiteral("exit%1.sh").arg(n), QString::fromLatin1(c.body)).toUtf8()});
    ASSERT_TRUE(allEnded(host));
    const QStringList lines = host.linesStartingWith(label + "  => ");
    EXPECT_EQ(lines, QStringList({label + "  => " + c.line, label + "  => Finished"})) << c.body;
  }
}

TEST_F(RunTest, CommandThatCannotStartIsReportedWithTheSystemsReason) {
  host.settings.setCommand(QStringLiteral("/nonexistent/tool"));
  host.settings.setCommandLine(QStringLiteral("\"%FILE%\""));
  composer.Launch(host, host.config(), QString(), {"/in/a.txt"});
  ASSERT_TRUE(allEnded(host));
  EXPECT_EQ(host.logLines(), QStringList({"[1]  => Running once per file \"/nonexistent/tool\" \"/in/a.txt\"",
                                          "[1]  => **Error running: \"/nonexistent/tool\" \"/in/a.txt\"",
                                          "[1]  => **System reports: No such file or directory",
                                          "[1]  => Unable to get exit code", "[1]  => Finished"}));

  // Searched along PATH when it has no folder; a file that is not executable.
  const QString plain = folder() + "plain.txt";
  QFile(plain).open(QIODevice::WriteOnly);
  struct Case {
    QString command;
    QString reason;
  } cases[] = {{QStringLiteral("no-such-tool-here"), QStringLiteral("No such file or directory")},
               {plain, QStringLiteral("Permission denied")}};
  for (const Case& c : cases) {
    startRun(host, QStringLiteral("[x]"), {c.command.toUtf8()});
    ASSERT_TRUE(allEnded(host));
    EXPECT_TRUE(host.logLines().contains(QStringLiteral("[x]  => **System reports: ") + c.reason))
        << c.command.toStdString();
  }
}

TEST_F(RunTest, WatchdogKillsTheWholeProcessGroup) {
  const QString d = folder();
  const QString script =
      writeScript("tree.sh", QStringLiteral("sleep 1000 & echo $! > '%1grandchild'; wait").arg(d));
  TRun* run = startRun(host, QStringLiteral("[7]"), {script.toUtf8()});
  ASSERT_TRUE(testenv::waitFor([&] { return readAll(d + "grandchild").endsWith('\n'); }));
  const pid_t grandchild = readAll(d + "grandchild").trimmed().toInt();
  ASSERT_GT(grandchild, 0);
  QString error;
  EXPECT_TRUE(run->KillProcess(&error)) << error.toStdString();
  ASSERT_TRUE(allEnded(host));
  EXPECT_EQ(host.logLines(), QStringList({"[7]  => Action Exit code:1 Hex $0001", "[7]  => Finished"}));
  // The grandchild died with the group (it may linger as a zombie of its new parent).
  auto gone = [&] {
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(grandchild));
    return stat == "<missing>" || stat.contains(") Z ");
  };
  EXPECT_TRUE(testenv::waitFor(gone));
}

TEST_F(RunTest, RunnerAskedToStopReportsTheStillActiveCode) {
  TRun* run = startRun(host, QStringLiteral("[s]"), {"sleep", "30"});
  const pid_t pid = run->pid();
  ASSERT_GT(pid, 0);
  run->Terminate();
  ASSERT_TRUE(allEnded(host));
  EXPECT_EQ(host.logLines(), QStringList({"[s]  => Action Exit code:259 Hex $0103", "[s]  => Finished"}));
  ::kill(pid, SIGKILL);
}

TEST_F(RunTest, LastRunToEndEnablesTheTrigger) {
  host.settings.setDisableWatchWhileRunning(true);
  startRun(host, QStringLiteral("[1]"), {"true"});
  ASSERT_TRUE(testenv::waitFor([&] { return host.runCount() == 0; }));
  startRun(host, QStringLiteral("[2]"), {"sleep", "0.2"});
  startRun(host, QStringLiteral("[3]"), {"true"});
  ASSERT_TRUE(allEnded(host));
  const QStringList lines = host.logLines();
  EXPECT_TRUE(lines.contains(
      QStringLiteral("[3]  => Trigger cannot be enabled yet - 1 other processes still running")));
  EXPECT_EQ(lines.filter(QStringLiteral("Enabling trigger")),
            QStringList({"[1]  => Enabling trigger", "[2]  => Enabling trigger"}));
  EXPECT_EQ(host.triggerEnabled, 2);
  EXPECT_EQ(lines.last(), QStringLiteral("[2]  => Finished"));
}

TEST_F(RunTest, NoFileCommandRunsAsItStands) {
  const QString d = folder();
  host.settings.setNoFileCommand(writeScript("nofile.sh", QStringLiteral("echo ran $# > '%1nofile'").arg(d)));
  composer.runNoFileCommand(host, host.config());
  ASSERT_EQ(host.runCount(), 1);
  ASSERT_TRUE(allEnded(host));
  EXPECT_EQ(readAll(d + "nofile"), QByteArray("ran 0\n"));
  EXPECT_EQ(host.logLines(),
            QStringList({"[NoFiles]  => Action Exit code:0 Hex $0000", "[NoFiles]  => Finished"}));
  // The command line it shows is the program alone, in quotes.
  host.settings.setNoFileCommand(d + QStringLiteral("missing command"));
  composer.runNoFileCommand(host, host.config());
  ASSERT_TRUE(allEnded(host));
  EXPECT_TRUE(
      host.logLines().contains(QStringLiteral("[NoFiles]  => **Error running: \"%1missing command\"").arg(d)))
      << host.logLines().join('\n').toStdString();
}

TEST_F(RunTest, ListFileThatCannotBeCreatedFailsTheLaunch) {
  const QString blocker = folder() + "blocker";
  QFile(blocker).open(QIODevice::WriteOnly);
  // Neither the temporary folder nor the private folder it falls back to can be made.
  qputenv("TEMP", (blocker + "/temp").toUtf8());
  const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", (blocker + "/data").toUtf8());
  host.settings.setHowToRun(2);
  EXPECT_ANY_THROW(composer.Launch(host, host.config(), QStringLiteral("TEST"), {"/in/a.txt"}));
  qputenv("XDG_DATA_HOME", dataHome);
  EXPECT_EQ(host.runCount(), 0);
  EXPECT_EQ(host.runProcessId, 0);
  EXPECT_TRUE(host.exclusions().isEmpty());
  // Nothing of the failed launch stays behind: a later launch works.
  qputenv("TEMP", (folder() + "temp").toUtf8());
  host.settings.setHowToRun(0);
  composer.Launch(host, host.config(), QString(), {"/in/a.txt"});
  EXPECT_TRUE(allEnded(host));
}

TEST_F(RunTest, ListFileOfACommandThatOutlivesItsRunnerStaysUntilTheCommandEnds) {
  // The runner is told to stop (as at the program's end) while the command still reads its list.
  writeScript("late.sh", QStringLiteral("sleep 1; cp \"$1\" \"%1copy\"").arg(folder()));
  host.settings.setCommand(folder() + "late.sh");
  host.settings.setCommandLine(QStringLiteral("%FILE%"));
  host.settings.setHowToRun(2);
  composer.Launch(host, host.config(), QString(), {"/in/a.txt"});
  ASSERT_EQ(host.runCount(), 1);
  const QByteArray listFile = *host.exclusions().begin();
  for (TRun* run : host.runs()) run->Terminate();
  ASSERT_TRUE(allEnded(host));
  EXPECT_TRUE(host.logLines().contains(
      QStringLiteral("[1]  => Temporary list file %1 is removed when the command ends")
          .arg(QString::fromUtf8(listFile))));
  EXPECT_TRUE(QFile::exists(QString::fromUtf8(listFile)));
  // The record lies in the application data folder, not in the temporary folder.
  EXPECT_EQ(listfiles::recordFileName(), userDataFolder() + "tolvane-list-files");
  EXPECT_TRUE(readAll(listfiles::recordFileName()).contains(listFile.toHex()));
  EXPECT_FALSE(QFile::exists(TempFolder() + "tolvane-list-files"));
  // The command read its list whole; then the file and its record went.
  ASSERT_TRUE(testenv::waitFor([&] { return !QFile::exists(QString::fromUtf8(listFile)); }, 5000));
  EXPECT_EQ(readAll(folder() + "copy"), QByteArray("/in/a.txt\n"));
  EXPECT_TRUE(
      testenv::waitFor([&] { return !readAll(listfiles::recordFileName()).contains(listFile.toHex()); }));
}

TEST_F(RunTest, LaterStartRemovesOnlyRecordedListFilesWhoseCommandIsGone) {
  const QString temp = TempFolder();
  auto make = [&](const char* name) {
    testenv::writeFile(temp + name, "x");
    return (temp + name).toUtf8();
  };
  auto idOf = [](const QByteArray& name) {
    struct stat st {};
    EXPECT_EQ(::stat(name.constData(), &st), 0) << name.constData();
    return listfiles::TFileId{st.st_dev, st.st_ino};
  };
  const QByteArray ended = make("LIS1A.tmp");
  const QByteArray running = make("LIS2B.tmp");
  const QByteArray unrecorded = make("LIS3C.tmp");
  const QByteArray notAListFile = make("precious.txt");
  const QByteArray replaced = make("LIS4D.tmp");
  // A command that has ended (a process that is gone), one that still runs (this test), a record
  // that names a file that is no list file, and one whose file was replaced by another file of
  // the same name after it was recorded (a later list file, say).
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  listfiles::keepWhileRunning(ended, idOf(ended), gone);
  listfiles::keepWhileRunning(running, idOf(running), ::getpid());
  listfiles::keepWhileRunning(notAListFile, idOf(notAListFile), gone);
  const listfiles::TFileId replacedId = idOf(replaced);
  QFile::remove(QString::fromUtf8(replaced));
  const QByteArray keep = make("keep-inode-busy");  // the new file must not get the old inode back
  make("LIS4D.tmp");
  ASSERT_FALSE(idOf(replaced).Inode == replacedId.Inode && idOf(replaced).Device == replacedId.Device);
  listfiles::keepWhileRunning(replaced, replacedId, gone);
  EXPECT_EQ(listfiles::removeFinished(), QByteArrayList{ended});
  EXPECT_FALSE(QFile::exists(QString::fromUtf8(ended)));
  for (const QByteArray& kept : {running, unrecorded, notAListFile, replaced, keep})
    EXPECT_TRUE(QFile::exists(QString::fromUtf8(kept))) << kept.constData();
  // Only the entry of the running command is left in the record.
  const QByteArray record = readAll(listfiles::recordFileName());
  EXPECT_TRUE(record.contains(running.toHex()));
  EXPECT_FALSE(record.contains(ended.toHex()) || record.contains(notAListFile.toHex()) ||
               record.contains(replaced.toHex()));
}

TEST_F(RunTest, RecordOfKeptListFilesTakesNothingFromAnotherAccount) {
  SKIP_WITHOUT_OTHER_ACCOUNT();
  // The temporary folder (TEMP, as TMPDIR=/tmp would be) and, in the second round, the
  // application data folder too are folders every account can write. There nobody puts, under
  // the record's name, what a start must neither trust nor wait for, naming a list file of its own.
  const QString shared = otheraccount::sharedFolder();
  const QString victim = shared + "LIS1234.tmp";
  const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
  const struct {
    const char* what;
    QString setUp;   // run as nobody in the folder that holds the record's name
    bool holdsLock;  // the set-up keeps running, holding a lock on the record
  } cases[] = {
      {"a record naming another account's list file",
       "printf '1 0 %HEX%\\n1 0 %DEV% %INO% %HEX%\\n' > tolvane-list-files; chmod 0666 tolvane-list-files",
       false},
      {"a FIFO", "mkfifo -m 0666 tolvane-list-files", false},
      {"a sparse 3 GiB record", "truncate -s 3G tolvane-list-files; chmod 0666 tolvane-list-files", false},
      {"a record with a lock held on it",
       "exec 9>>tolvane-list-files; chmod 0666 tolvane-list-files; flock -x 9; exec sleep 120", true},
      {"a link to another account's file", "ln -s %VICTIM% tolvane-list-files", false},
  };
  for (const bool appDataShared : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (appDataShared ? " (application data shared)" : ""));
      QDir(shared).removeRecursively();
      otheraccount::sharedFolder();
      qputenv("TEMP", shared.toUtf8());
      qputenv("TMPDIR", shared.toUtf8());
      QString where = shared;
      if (appDataShared) {
        // Another account made the program's data folder first.
        qputenv("XDG_DATA_HOME", shared.toUtf8());
        where = shared + "Carvoth/Tolvane/";
        ASSERT_EQ(otheraccount::run("mkdir -m 0777 -p " + otheraccount::quoted(where)), 0);
      }
      ASSERT_EQ(otheraccount::run("echo precious > " + otheraccount::quoted(victim)), 0);
      struct stat st {};
      ASSERT_EQ(::stat(victim.toUtf8().constData(), &st), 0);
      QString setUp = c.setUp;
      setUp.replace("%HEX%", QString::fromLatin1(victim.toUtf8().toHex()))
          .replace("%DEV%", QString::number(st.st_dev))
          .replace("%INO%", QString::number(st.st_ino))
          .replace("%VICTIM%", otheraccount::quoted(victim));
      const QString record = where + "tolvane-list-files";
      const QString script = "cd " + otheraccount::quoted(where) + " && " + setUp;
      std::unique_ptr<otheraccount::TBackground> holder;
      if (c.holdsLock) {
        holder = otheraccount::start(script);
        ASSERT_TRUE(testenv::waitFor([&] {
          TFd fd(::open(record.toUtf8().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
          return fd.get() >= 0 && ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0;
        }));
      } else {
        ASSERT_EQ(otheraccount::run(script), 0);
      }
      QByteArrayList removed{"not returned"};
      EXPECT_TRUE(otheraccount::returns([&] { removed = listfiles::removeFinished(); }));
      EXPECT_EQ(removed, QByteArrayList());
      EXPECT_EQ(readAll(victim), QByteArray("precious\n"));
      if (appDataShared) continue;  // no private folder is left to keep a list file in
      // A kept list file of this account's own still gets its record and goes when it is done.
      listfiles::TFileId id;
      const QByteArray own = createListFile(TempFolder().toUtf8(), &id);
      EXPECT_FALSE(own.startsWith(shared.toUtf8())) << own.constData();
      pid_t gone = ::fork();
      if (gone == 0) ::_exit(0);
      ::waitpid(gone, nullptr, 0);
      EXPECT_TRUE(otheraccount::returns([&] { listfiles::keepWhileRunning(own, id, gone); }));
      EXPECT_TRUE(otheraccount::returns([&] { removed = listfiles::removeFinished(); }));
      EXPECT_EQ(removed, QByteArrayList{own});
    }
  }
  qputenv("XDG_DATA_HOME", dataHome);
}
