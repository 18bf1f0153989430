// "tolvane /console" end to end: real documents, folders, inotify and commands; short real waits.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "otheraccount.h"
#include "settings/settings.h"
#include "testenv.h"

namespace {

using testenv::readFile;
using testenv::writeFile;

// Creates a file under a name given as bytes.
void createFile(const QByteArray& name, const QByteArray& data = "x") {
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << name.toStdString();
  if (!data.isEmpty()) {
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
  }
  ::close(fd);
}

// Whether a process has a handler of its own for the signal (SigCgt in /proc/PID/status).
bool catchesSignal(qint64 pid, int signo) {
  const QByteArray status = testenv::readFile(QStringLiteral("/proc/%1/status").arg(pid));
  for (const QByteArray& line : status.split('\n'))
    if (line.startsWith("SigCgt:"))
      return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signo - 1)) & 1;
  return false;
}

// One running "tolvane /console"; a launcher (such as nohup, or setpriv with its arguments)
// starts it when given, with this environment when one is given.
class Console {
 public:
  Console(const QStringList& args, const QString& workDir, const QStringList& launcher = {},
          const QProcessEnvironment& environment = QProcessEnvironment()) {
    FProcess.setWorkingDirectory(workDir);
    if (!environment.isEmpty()) FProcess.setProcessEnvironment(environment);
    QObject::connect(&FProcess, &QProcess::readyReadStandardOutput,
                     [this] { FOut += FProcess.readAllStandardOutput(); });
    QObject::connect(&FProcess, &QProcess::readyReadStandardError,
                     [this] { FErr += FProcess.readAllStandardError(); });
    const QStringList full = QStringList{"/console"} + args;
    if (launcher.isEmpty())
      FProcess.start(QStringLiteral(TOLVANE_EXE), full);
    else
      FProcess.start(launcher.first(), launcher.mid(1) + QStringList{QStringLiteral(TOLVANE_EXE)} + full);
    EXPECT_TRUE(FProcess.waitForStarted(5000));
  }
  ~Console() {
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.kill();
      FProcess.waitForFinished(5000);
    }
  }
  // Live-log messages without their time stamps.
  QStringList lines() {
    // A message with a line feed (a file name may hold one) continues on the next line.
    static const QRegularExpression stamp("^\\d{8} \\d\\d:\\d\\d:\\d\\d ");
    QStringList out;
    for (const QString& l : QString::fromUtf8(FOut).split('\n', Qt::SkipEmptyParts)) {
      if (stamp.match(l).hasMatch() || out.isEmpty())
        out << l.mid(18);
      else
        out.last() += '\n' + l;
    }
    return out;
  }
  QString output() const { return QString::fromUtf8(FOut); }
  QString errors() const { return QString::fromUtf8(FErr); }
  bool waitLine(const QString& text, int ms = 8000) {
    return testenv::waitFor([&] { return lines().contains(text); }, ms);
  }
  bool waitOutput(const QString& text, int ms = 8000) {
    return testenv::waitFor([&] { return output().contains(text); }, ms);
  }
  // Exit code, or -1 when it did not end in time (or crashed).
  int waitExit(int ms = 8000) {
    testenv::waitFor([&] { return FProcess.state() == QProcess::NotRunning; }, ms);
    if (FProcess.state() != QProcess::NotRunning || FProcess.exitStatus() != QProcess::NormalExit) return -1;
    FOut += FProcess.readAllStandardOutput();
    FErr += FProcess.readAllStandardError();
    return FProcess.exitCode();
  }
  int terminate(int signo = SIGTERM) {
    ::kill(pid_t(FProcess.processId()), signo);
    return waitExit();
  }
  QProcess& process() { return FProcess; }

 private:
  QProcess FProcess;
  QByteArray FOut, FErr;
};

class ConsoleFront : public testing::Test {
 protected:
  void SetUp() override {
    base = testenv::testFolder();
    watched = base + "watched";
    QDir().mkpath(watched);
    record = base + "record.sh";
    testenv::writeRecorder(record, base + "calls");
  }

  // A settings document for the watched folder; change adjusts the defaults of these tests.
  QString document(const std::function<void(TSettings&)>& change = nullptr,
                   const QString& name = "watch.tvx") {
    TSettings s;
    s.setFolder(watched);
    s.setCommand(record);
    s.setCommandLine("%FILE%");
    s.setHowToRun(0);
    s.setNewWaitSeconds(0);
    s.setDisableWatchWhileRunning(false);
    s.setSubFolders(true);
    s.setLogLevel(llInfo);
    if (change) change(s);
    const QString path = base + name;
    s.saveToFile(path);
    return path;
  }

  // The runs recorded so far: each the list of its arguments.
  std::vector<QByteArrayList> runs() { return testenv::runs(base + "calls"); }

  // Every diagnostic log's text.
  QString diagnosticLogs() {
    QString text;
    QDirIterator it(base + "data", {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) text += QString::fromUtf8(readFile(it.next()));
    return text;
  }

  QString base, watched, record;
};

// The desktop's widgets live in a module that only the desktop loads: a watching console maps
// no GUI library of Qt.
TEST_F(ConsoleFront, WatchingConsoleMapsNoQtGuiLibrary) {
  Console c({"/F=" + document(), "/G"}, base);
  ASSERT_TRUE(c.waitOutput("Starting watch"));
  const QByteArray maps = readFile(QStringLiteral("/proc/%1/maps").arg(c.process().processId()));
  ASSERT_TRUE(maps.contains("libQt6Core")) << "no maps read";
  EXPECT_FALSE(maps.contains("libQt6Gui"));
  EXPECT_FALSE(maps.contains("libQt6Widgets"));
  EXPECT_FALSE(maps.contains("tolvane-ui.so"));
  EXPECT_EQ(c.terminate(), 0);
}

TEST_F(ConsoleFront, HostileFileNameReachesTheCommandAsOneArgumentOnce) {
  Console c({"/F=" + document(), "/G"}, base);
  ASSERT_TRUE(c.waitOutput("Starting watch"));
  const QByteArray name = watched.toUtf8() +
                          "/-lead 'single' \"double\" $(touch pwned) ; `touch pwned2` semi "
                          "\xc3\xbcn\xc3\xaf \xff\xfe bad\nsecond line.txt";
  createFile(name);
  ASSERT_TRUE(c.waitLine("[1]  => Finished")) << c.output().toStdString();
  // A file made afterwards is handed on after anything the name could still have caused.
  const QByteArray sentinel = watched.toUtf8() + "/sentinel";
  createFile(sentinel);
  ASSERT_TRUE(c.waitLine("[2]  => Finished")) << c.output().toStdString();
  const auto got = runs();
  ASSERT_EQ(got.size(), 2u) << c.output().toStdString();
  EXPECT_EQ(got[0], QByteArrayList{name});
  EXPECT_EQ(got[1], QByteArrayList{sentinel});
  EXPECT_FALSE(QFile::exists(base + "pwned"));
  EXPECT_FALSE(QFile::exists(watched + "/pwned"));
  EXPECT_FALSE(QFile::exists(base + "pwned2"));
  // The log shows the bytes that are not UTF-8 and the line feed escaped: the name stays on one
  // line, so it cannot forge a line of its own.
  EXPECT_TRUE(c.output().contains("\\xff\\xfe bad\\x0asecond line.txt")) << c.output().toStdString();
  EXPECT_FALSE(c.output().contains("\nsecond line.txt")) << c.output().toStdString();
  EXPECT_EQ(c.terminate(), 0);
  ::unlink(name.constData());  // Qt cannot remove a name that is not UTF-8
}

TEST_F(ConsoleFront, RunModesGiveTheirArgumentVectorsAndLogLines) {
  testenv::writeRecorder(base + "list.sh", base + "calls",
                         "cat \"$1\" > \"" + (base + "list-copy").toUtf8() + "\"\n");
  const QString a = watched + "/a.txt", b = watched + "/b c.txt";
  for (int mode : {0, 1, 2, -1}) {
    SCOPED_TRACE(mode);
    QFile::remove(base + "calls");
    QFile::remove(a);
    QFile::remove(b);
    const QString cmd = mode == 2 ? base + "list.sh" : record;
    const QString doc = document([&](TSettings& s) {
      s.setHowToRun(mode);
      s.setNewWaitSeconds(1);
      s.setCommand(cmd);
      // Without a run mode the parameters go as they stand (a placeholder would be refused).
      if (mode == -1) s.setCommandLine("--all fixed");
    });
    Console c({"/F=" + doc, "/G"}, base);
    ASSERT_TRUE(c.waitOutput("Starting watch"));
    createFile(a.toUtf8());
    createFile(b.toUtf8());
    const QString last = mode == 0 ? "[2]  => Finished" : "[1]  => Finished";
    ASSERT_TRUE(c.waitLine(last)) << c.output().toStdString();
    const QStringList log = c.lines();
    const auto got = runs();
    switch (mode) {
      case 0:
        EXPECT_EQ(got, (std::vector<QByteArrayList>{{a.toUtf8()}, {b.toUtf8()}}));
        EXPECT_TRUE(log.contains("[1]  => Running once per file \"" + cmd + "\" " + a));
        EXPECT_TRUE(log.contains("[2]  => Running once per file \"" + cmd + "\" " + b));
        break;
      case 1:
        EXPECT_EQ(got, (std::vector<QByteArrayList>{{a.toUtf8(), b.toUtf8()}}));
        EXPECT_TRUE(log.contains("[Main]  => Running list \"" + cmd + "\" \"" + a + "\" \"" + b + "\""))
            << c.output().toStdString();
        break;
      case 2: {
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(got[0].size(), 1);
        const QString list = QString::fromUtf8(got[0][0]);
        EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(base) + "temp/LIS[0-9A-F]+\\.tmp$")
                        .match(list)
                        .hasMatch())
            << list.toStdString();
        EXPECT_EQ(readFile(base + "list-copy"), (a + "\n" + b + "\n").toUtf8());
        EXPECT_TRUE(log.contains("[Main]  => Running as filelist \"" + cmd + "\" " + list));
        EXPECT_TRUE(log.contains("[1]  => List file is " + list + " with 2 files"));
        EXPECT_TRUE(log.contains("[1]  => Removing temporary list file " + list));
        EXPECT_FALSE(QFile::exists(list));
        break;
      }
      case -1:
        EXPECT_EQ(got, (std::vector<QByteArrayList>{{"--all", "fixed"}}));
        EXPECT_TRUE(log.contains("[Main]  => Running as-is \"" + cmd + "\" --all fixed"));
        break;
    }
    EXPECT_EQ(c.terminate(), 0);
    EXPECT_EQ(c.lines().last(), "[Main]  => Ending watch");
  }
}

TEST_F(ConsoleFront, CommandPastItsTimeOutIsKilledWithItsChild) {
  writeFile(base + "slow.sh",
            "#!/bin/sh\nsleep 300 &\necho $! > \"" + (base + "child.pid").toUtf8() + "\"\nsleep 300\n", true);
  Console c({"/F=" + document([&](TSettings& s) {
               s.setCommand(base + "slow.sh");
               s.setCommandTimeOut(1);
             }),
             "/G"},
            base);
  ASSERT_TRUE(c.waitOutput("Starting watch"));
  createFile((watched + "/slow.txt").toUtf8());
  ASSERT_TRUE(c.waitLine("[1]  => Finished", 10000)) << c.output().toStdString();
  const QStringList log = c.lines();
  const auto at = [&](const QString& l) { return log.indexOf(l); };
  EXPECT_GE(at("[1]  =>  Command timeout of 1 seconds exceeded. Killing process."), 0)
      << c.output().toStdString();
  EXPECT_GT(at("[1]  =>  Command timeout occurred. Killed process."),
            at("[1]  =>  Command timeout of 1 seconds exceeded. Killing process."));
  EXPECT_GT(at("[1]  => Action Exit code:1 Hex $0001"),
            at("[1]  =>  Command timeout occurred. Killed process."));
  const QByteArray child = readFile(base + "child.pid").trimmed();
  ASSERT_FALSE(child.isEmpty());
  // The child died with the command: gone, or a zombie waiting for its new parent.
  EXPECT_TRUE(testenv::waitFor([&] {
    const QByteArray stat = readFile("/proc/" + child + "/stat");
    return stat.isEmpty() || stat.contains(") Z ");
  }));
  EXPECT_EQ(c.terminate(), 0);
}

TEST_F(ConsoleFront, DisableWatchWhileRunningHoldsTheNextFileUntilTheTriggerIsBack) {
  // Commands run in the folder of the loaded document.
  writeFile(base + "pause.sh", "#!/bin/sh\npwd >> \"" + (base + "cwd").toUtf8() + "\"\nsleep 1.5\n", true);
  Console c({"/F=" + document([&](TSettings& s) {
               s.setCommand(base + "pause.sh");
               s.setDisableWatchWhileRunning(true);
             }),
             "/G"},
            base);
  ASSERT_TRUE(c.waitOutput("Starting watch"));
  createFile((watched + "/first.txt").toUtf8());
  ASSERT_TRUE(c.waitOutput("[1]  => Running once per file"));
  createFile((watched + "/second.txt").toUtf8());
  ASSERT_TRUE(c.waitLine("[2]  => Finished", 10000)) << c.output().toStdString();
  const QStringList log = c.lines();
  const int disabling = log.indexOf("[Main]  => Disabling trigger while Action runs");
  const int first =
      log.indexOf("[1]  => Running once per file \"" + base + "pause.sh\" " + watched + "/first.txt");
  const int enabling = log.indexOf("[1]  => Enabling trigger");
  const int second =
      log.indexOf("[2]  => Running once per file \"" + base + "pause.sh\" " + watched + "/second.txt");
  EXPECT_GE(disabling, 0);
  EXPECT_GT(first, disabling);
  EXPECT_GT(log.indexOf("New file: " + watched + "/second.txt"), first);
  EXPECT_GT(enabling, first);
  EXPECT_GT(second, enabling) << c.output().toStdString();
  EXPECT_EQ(readFile(base + "cwd"), (base.chopped(1) + "\n" + base.chopped(1) + "\n").toUtf8());
  EXPECT_EQ(c.terminate(), 0);
}

TEST_F(ConsoleFront, HandleExistingProcessesFilesPresentAtStart) {
  QDir().mkpath(watched + "/sub");
  createFile((watched + "/old.txt").toUtf8());
  createFile((watched + "/sub/older.txt").toUtf8());
  Console c({"/F=" + document([](TSettings& s) {
               s.setHandleExisting(true);
               s.setHowToRun(1);
               s.setNewWaitSeconds(30);
             }),
             "/G"},
            base);
  ASSERT_TRUE(c.waitLine("[1]  => Finished")) << c.output().toStdString();
  const QStringList log = c.lines();
  EXPECT_LT(log.indexOf("Checking for existing files..."), log.indexOf("Done."));
  const auto got = runs();
  ASSERT_EQ(got.size(), 1u);
  QByteArrayList args = got[0];
  std::sort(args.begin(), args.end());
  EXPECT_EQ(args, (QByteArrayList{(watched + "/old.txt").toUtf8(), (watched + "/sub/older.txt").toUtf8()}));
  EXPECT_EQ(c.terminate(), 0);
}

TEST_F(ConsoleFront, DeletedWatchedFolderIsALostConnection) {
  Console c({"/F=" + document(), "/G"}, base);
  ASSERT_TRUE(c.waitOutput("Starting watch"));
  ASSERT_TRUE(QDir(watched).removeRecursively());
  ASSERT_TRUE(c.waitLine("Attempting automatic restart in 60 seconds")) << c.output().toStdString();
  const QStringList log = c.lines();
  const int ending = log.indexOf("[Main]  => Ending watch");
  const int lost =
      int(std::find_if(log.begin(), log.end(),
                       [](const QString& l) { return l.startsWith("Lost connection - ") && l.size() > 18; }) -
          log.begin());
  EXPECT_GE(ending, 0);
  EXPECT_EQ(lost, ending + 1) << c.output().toStdString();
  EXPECT_EQ(log.last(), "Attempting automatic restart in 60 seconds");
  EXPECT_EQ(c.terminate(), 0);
}

TEST_F(ConsoleFront, CommandThatDoesNotExistReportsTheSystemsReason) {
  const QString gone = base + "gone.sh";
  writeFile(gone, "#!/bin/sh\n", true);
  Console c({"/F=" + document([&](TSettings& s) { s.setCommand(gone); }), "/G"}, base);
  ASSERT_TRUE(c.waitOutput("Starting watch"));
  QFile::remove(gone);
  createFile((watched + "/any.txt").toUtf8());
  ASSERT_TRUE(c.waitLine("[1]  => Finished")) << c.output().toStdString();
  const QStringList log = c.lines();
  const int error = log.indexOf("[1]  => **Error running: \"" + gone + "\" " + watched + "/any.txt");
  EXPECT_GE(error, 0) << c.output().toStdString();
  EXPECT_EQ(log.value(error + 1), "[1]  => **System reports: No such file or directory");
  EXPECT_TRUE(log.contains("[1]  => Unable to get exit code"));
  EXPECT_EQ(c.terminate(), 0);
}

TEST_F(ConsoleFront, KernelQueueOverflowIsAWarningInBothLogs) {
  const int queue = readFile("/proc/sys/fs/inotify/max_queued_events").trimmed().toInt();
  ASSERT_GT(queue, 0);
  Console c({"/F=" + document([](TSettings& s) { s.setFileTypes("*.none"); }), "/G"}, base);
  ASSERT_TRUE(c.waitOutput("Starting watch"));
  // While the program is stopped the kernel queues the events; two per file overflow it.
  const pid_t pid = pid_t(c.process().processId());
  ::kill(pid, SIGSTOP);
  for (int i = 0; i < queue; ++i) createFile((watched + "/f" + QString::number(i)).toUtf8(), {});
  ::kill(pid, SIGCONT);
  ASSERT_TRUE(c.waitOutput("Warning: too many changes at once in \"" + watched)) << c.output().toStdString();
  bool inDiagnosticLog = false;
  QDirIterator it(base + "data", {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    if (readFile(it.next()).contains("Warning: too many changes at once")) inDiagnosticLog = true;
  EXPECT_TRUE(inDiagnosticLog);
  EXPECT_EQ(c.terminate(), 0);
}

// Stopped while more files arrive than the kernel's queue holds, the program hands every file on
// exactly once when it continues: those handed on before the stop only when they changed while
// it was stopped, one that was waiting once, and one unchanged since long before not at all.
TEST_F(ConsoleFront, FilesWrittenWhileStoppedPastTheKernelQueueAreHandedOnOnce) {
  const int queue = readFile("/proc/sys/fs/inotify/max_queued_events").trimmed().toInt();
  ASSERT_GT(queue, 0);
  if (queue > 200000)
    GTEST_SKIP() << "the kernel queue holds " << queue << " events: too many files to write";
  const QByteArray dir = watched.toUtf8() + '/';
  QElapsedTimer sinceOld;
  createFile(dir + "old.txt");
  sinceOld.start();
  Console c({"/F=" + document([](TSettings& s) {
               s.setHowToRun(1);
               s.setExclusive(true);
               s.setRecheckExclusiveEvery(0);
               s.setWatchModify(true);
             }),
             "/G"},
            base);
  ASSERT_TRUE(c.waitOutput("Starting watch"));
  // How often each name was handed on.
  const auto handedOn = [&] {
    QHash<QByteArray, int> count;
    for (const QByteArrayList& run : runs())
      for (const QByteArray& name : run) ++count[name];
    return count;
  };
  createFile(dir + "handed.txt");
  createFile(dir + "rewritten.txt");
  ASSERT_TRUE(testenv::waitFor([&] { return handedOn().size() == 2; }));
  // Held open, this one waits for its exclusive-access test while the program is stopped; the
  // last events before the stop come well after old.txt was made.
  QThread::msleep(quint64(std::max<qint64>(0, 2500 - sinceOld.elapsed())));
  createFile(dir + "waiting.txt");
  // Open for reading only: its closing is no change.
  const int held = ::open((dir + "waiting.txt").constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_TRUE(c.waitLine("New file: " + watched + "/waiting.txt"));
  QThread::msleep(1200);  // a tick that finds it held

  const pid_t pid = pid_t(c.process().processId());
  ::kill(pid, SIGSTOP);
  createFile(dir + "rewritten.txt", "changed while stopped");
  // Two events a file: the queue overflows.
  for (int i = 0; i < queue; ++i) createFile(dir + "new" + QByteArray::number(i));
  ::kill(pid, SIGCONT);
  ::close(held);

  const int expected = queue + 4;  // every file once, rewritten.txt twice, old.txt never
  const auto total = [&] {
    int n = 0;
    for (int k : handedOn()) n += k;
    return n;
  };
  ASSERT_TRUE(testenv::waitFor([&] { return total() >= expected; }, 120000))
      << total() << " of " << expected << " handed on";
  ASSERT_TRUE(c.waitOutput("Warning: too many changes at once in \"" + watched));
  ASSERT_TRUE(c.waitOutput(" files recovered after the overflow in \"" + watched + "\""));
  // A file made afterwards is handed on after anything handed on twice would have been.
  createFile(dir + "sentinel");
  ASSERT_TRUE(testenv::waitFor([&] { return handedOn().contains(dir + "sentinel"); }, 20000));
  const QHash<QByteArray, int> count = handedOn();
  const struct {
    QByteArray name;
    int times;
  } cases[] = {{"old.txt", 0}, {"handed.txt", 1}, {"rewritten.txt", 2}, {"waiting.txt", 1}};
  for (const auto& t : cases) EXPECT_EQ(count.value(dir + t.name), t.times) << t.name.constData();
  int wrong = 0;
  for (int i = 0; i < queue; ++i)
    if (count.value(dir + "new" + QByteArray::number(i)) != 1) ++wrong;
  EXPECT_EQ(wrong, 0) << "of " << queue << " new files";
  EXPECT_EQ(count.value(dir + "sentinel"), 1);
  EXPECT_EQ(total(), expected + 1);  // with the sentinel
  EXPECT_EQ(c.terminate(), 0);
}

// A temporary folder that is full (a small tmpfs of the console's own, in a mount namespace of
// its own that goes with it): the list file of run mode 2 cannot be written. The live log names
// it and the reason, once; the files wait and the trigger works on; once there is room again
// every file is handed on once.
TEST_F(ConsoleFront, ListFileInAFullTemporaryFolderLosesNoFile) {
  if (QProcess::execute("unshare", {"-m", "true"}) != 0)
    GTEST_SKIP() << "no mount namespace can be made here";
  const QString temp = qEnvironmentVariable("TEMP");
  writeFile(base + "list.sh", "#!/bin/sh\ncat \"$1\" >> \"" + (base + "listed").toUtf8() + "\"\n", true);
  // The tmpfs holds 16 KiB, all taken by the filler.
  const QStringList launcher{"unshare",
                             "-m",
                             "--propagation",
                             "private",
                             "sh",
                             "-c",
                             "mount -t tmpfs -o size=16k,mode=0700 tolvane-full \"$TEMP\" && "
                             "head -c 16384 /dev/zero > \"$TEMP/filler\"; exec \"$@\"",
                             "sh"};
  Console c({"/F=" + document([&](TSettings& s) {
               s.setHowToRun(2);
               s.setCommand(base + "list.sh");
               s.setDisableWatchWhileRunning(true);
               s.setExclusive(false);
             }),
             "/G"},
            base, launcher);
  ASSERT_TRUE(c.waitOutput("Starting watch")) << c.errors().toStdString();
  createFile((watched + "/a.txt").toUtf8());
  ASSERT_TRUE(c.waitOutput("[Main]  => Enabling trigger")) << c.output().toStdString();
  const QString error = c.lines().filter("Error initiating command").value(0);
  EXPECT_TRUE(
      error.startsWith("[Main]  => Error initiating command: Cannot write the list file " + temp + "/LIS"))
      << error.toStdString();
  EXPECT_TRUE(error.contains(": No space left on device - 1 files wait and are tried again"))
      << error.toStdString();
  createFile((watched + "/b.txt").toUtf8());
  ASSERT_TRUE(c.waitLine("New file: " + watched + "/b.txt"));
  QThread::msleep(2500);  // two tries more, said nowhere
  EXPECT_EQ(c.lines().filter("Error initiating command").size(), 1);
  EXPECT_TRUE(readFile(base + "listed").isEmpty());

  // Room again.
  ASSERT_EQ(QProcess::execute("nsenter",
                              {"-t", QString::number(c.process().processId()), "-m", "rm", temp + "/filler"}),
            0);
  ASSERT_TRUE(testenv::waitFor([&] { return readFile(base + "listed").count('\n') >= 2; }));
  ASSERT_TRUE(c.waitLine("[1]  => Finished"));
  EXPECT_EQ(readFile(base + "listed"), (watched + "/a.txt\n" + watched + "/b.txt\n").toUtf8());
  EXPECT_TRUE(c.lines().contains("[Main]  => The command could be started again"));
  EXPECT_EQ(c.terminate(), 0);
  EXPECT_FALSE(c.errors().contains("not handed on")) << c.errors().toStdString();
}

TEST_F(ConsoleFront, StartFailuresGoToStandardErrorAndExitOne) {
  writeFile(base + "broken.tvx", "this is no settings document");
  const struct {
    QStringList args;
    QString error;
  } cases[] = {
      {{"/F=broken.tvx", "/G"}, "Not implemented: "},
      {{"/F=" + document([&](TSettings& s) { s.setFolder(base + "nowhere"); }, "missing.tvx"), "/G"},
       "Folder " + base + "nowhere does not exist"},
      {{"/F=" + document([](TSettings& s) { s.setCommand(" "); }, "blank.tvx"), "/G"},
       "Action tab\\Command is blank"},
      // The defaults of a first start: a placeholder and no run mode.
      {{"/F=" + document([](TSettings& s) { s.setHowToRun(-1); }, "no-run-mode.tvx"), "/G"},
       "Choose how to run the command: the parameters hold %FILE%, and \"How to Run the Command\" on the "
       "Options tab has no choice\n"},
      {{"/F=broken.tvx", "/G"},
       base + "broken.tvx is not a Tolvane settings document\nCannot load settings from \"" + base +
           "broken.tvx\": Not implemented: t = 116\n"},
      {{"/F=" + document([](TSettings& s) { s.setFileTypes("*.[x"); }, "filter.tvx"), "/G"}, "at offset"},
      {{"/Z=no-such-params.txt"}, "Cannot open file \"" + base + "no-such-params.txt\""},
      // A document the console is told to open must exist: it is not created.
      {{"/F=absent.tvx", "/G"}, base + "absent.tvx"},
      {{"/F=broken.tvx", "/G"}, base + "broken.tvx"},
  };
  for (const auto& t : cases) {
    Console c(t.args, base);
    EXPECT_EQ(c.waitExit(), 1) << t.error.toStdString();
    EXPECT_TRUE(c.errors().contains(t.error)) << c.errors().toStdString();
  }
  EXPECT_FALSE(QFile::exists(base + "absent.tvx"));
}

// Only "/G" starts a watch: without it the console says so and ends with exit code 2 instead of
// waiting for nothing.
TEST_F(ConsoleFront, WithoutGoNothingIsWatchedAndItEndsAtOnce) {
  writeFile(base + "params.txt", ("/F=" + document() + "\n").toUtf8());
  const struct {
    QStringList args;
  } cases[] = {{{"/F=" + document()}}, {{}}, {{"/Z=params.txt", "/debug"}}, {{"/F=" + document(), "/bogus"}}};
  for (const auto& t : cases) {
    Console c(t.args, base);
    EXPECT_EQ(c.waitExit(), 2) << t.args.join(' ').toStdString();
    EXPECT_TRUE(c.errors().contains("Nothing is watched: the console watches only when \"/G\" is given"))
        << c.errors().toStdString();
    EXPECT_FALSE(c.output().contains("Starting watch"));
  }
}

TEST_F(ConsoleFront, RelativeDocumentResolvesAgainstTheStartFolderOnTheFirstRun) {
  const QString start = base + "start";
  QDir().mkpath(start);
  QFile::rename(document(), start + "/relative.tvx");
  writeFile(start + "/params.txt", "/bogus\n/G\n");
  Console c({"/F=relative.tvx", "/Z=params.txt"}, start);
  ASSERT_TRUE(c.waitOutput("Starting watch")) << c.errors().toStdString();
  EXPECT_TRUE(c.errors().contains("Invalid command line parameter /bogus"));
  // The user folder was made on this first run, and the untitled document was not saved over.
  EXPECT_TRUE(QDir(base + "home/Documents/Carvoth/Tolvane").exists());
  createFile((watched + "/x.txt").toUtf8());
  ASSERT_TRUE(c.waitLine("[1]  => Finished"));
  EXPECT_EQ(c.terminate(), 0);
  EXPECT_EQ(c.lines().last(), "[Main]  => Ending watch");
}

TEST_F(ConsoleFront, ClosedStandardOutputIsReportedAndStopsWithExitOne) {
  // head takes the first line and goes; the next line meets a closed pipe. With pipefail the
  // program's exit code (or 141 for a death by SIGPIPE) is the pipeline's status.
  QProcess p;
  p.setWorkingDirectory(base);
  p.start("bash", {"-c", "set -o pipefail; \"$0\" /console \"/F=$1\" /G | head -n 1",
                   QStringLiteral(TOLVANE_EXE), document()});
  ASSERT_TRUE(p.waitForStarted());
  ASSERT_TRUE(testenv::waitFor([&] { return p.bytesAvailable() > 0 || p.state() == QProcess::NotRunning; }));
  createFile((watched + "/y.txt").toUtf8());
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(p.readAllStandardOutput().contains("Starting watch"));
  const QByteArray errors = p.readAllStandardError();
  EXPECT_TRUE(errors.contains("Standard output was closed: ending the watch")) << errors.toStdString();
  // The file that was still waiting is named, not dropped without a word.
  EXPECT_TRUE(errors.contains(("not handed on: " + watched + "/y.txt").toUtf8())) << errors.toStdString();
  EXPECT_TRUE(QFile::exists(base + "calls") == false);
}

// A standard output nobody reads (a pipe whose reader stalls) holds up nothing: new files are
// handed on, a command past its time-out is killed, SIGTERM ends the program; the lines that were
// never written are counted on standard error.
TEST_F(ConsoleFront, OutputNobodyReadsHoldsUpNeitherFilesNorTimeOutsNorSignals) {
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ::fcntl(out[1], F_SETPIPE_SZ, 4096);  // full after a few dozen lines
  testenv::writeRecorder(
      record, base + "calls",
      "case \"$1\" in *slow*) echo $$ > \"" + (base + "slow.pid").toUtf8() + "\"; exec sleep 300;; esac\n");
  const QString session = base + "session.log";
  QProcess p;
  p.setWorkingDirectory(base);
  p.setProgram(QStringLiteral(TOLVANE_EXE));
  p.setArguments({"/console", "/F=" + document([&](TSettings& s) {
                                s.setHowToRun(1);  // the files of a tick in one run
                                s.setCommandTimeOut(1);
                                s.setLogFilename(session);
                              }),
                  "/G"});
  const int writeEnd = out[1];
  p.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
  p.start();
  ASSERT_TRUE(p.waitForStarted());
  ::close(out[1]);
  ASSERT_TRUE(testenv::waitFor([&] { return readFile(session).contains("Log file started"); }))
      << readFile(session).toStdString() << p.readAllStandardError().toStdString();

  const auto handedOn = [&] {
    int files = 0;
    for (const QByteArrayList& run : runs()) files += int(run.size());
    return files;
  };
  constexpr int kFiles = 60;  // their lines fill the pipe many times over
  for (int i = 0; i < kFiles; ++i) createFile((watched + QStringLiteral("/fill-%1.txt").arg(i)).toUtf8());
  EXPECT_TRUE(testenv::waitFor([&] { return handedOn() == kFiles; }, 10000)) << handedOn();
  createFile((watched + "/slow.txt").toUtf8());
  EXPECT_TRUE(testenv::waitFor(
      [&] { return readFile(session).contains("Command timeout occurred. Killed process."); }, 15000));
  const QByteArray slow = readFile(base + "slow.pid").trimmed();
  EXPECT_FALSE(slow.isEmpty());
  EXPECT_TRUE(testenv::waitFor([&] {
    const QByteArray stat = readFile("/proc/" + slow + "/stat");
    return stat.isEmpty() || stat.contains(") Z ");
  }));
  createFile((watched + "/after.txt").toUtf8());
  EXPECT_TRUE(testenv::waitFor([&] { return handedOn() == kFiles + 2; }, 10000)) << handedOn();

  ::kill(pid_t(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  const QString errors = QString::fromUtf8(p.readAllStandardError());
  EXPECT_TRUE(
      QRegularExpression("Standard output was not read: \\d+ lines were dropped").match(errors).hasMatch())
      << errors.toStdString();
  ::close(out[0]);
}

TEST_F(ConsoleFront, NamedFilesOfTheWrongKindAreRefusedWithTheirName) {
  const QString fifo = base + "fifo", folder = base + "folder", socket = base + "socket",
                big = base + "big.txt";
  ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
  QDir().mkpath(folder);
  {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = socket.toUtf8();
    ASSERT_LT(size_t(path.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(s);
  }
  writeFile(big, QByteArray(1024 * 1024, '\n') + "/G\n");
  const auto withLog = [&](const QString& log, const QString& name) {
    return QStringList{"/F=" + document([&](TSettings& s) { s.setLogFilename(log); }, name), "/G"};
  };
  const struct {
    QStringList args;
    QString named;
  } cases[] = {
      {{"/F=" + fifo, "/G"}, fifo},
      {{"/F=" + folder, "/G"}, folder},
      {{"/F=/dev/zero", "/G"}, "/dev/zero"},
      {{"/F=" + socket, "/G"}, socket},
      {{"/Z=/dev/zero"}, "/dev/zero"},
      {{"/Z=" + folder}, folder},
      {{"/Z=" + socket}, socket},
      {{"/Z=" + big}, big},
      {withLog(fifo, "fifo-log.tvx"), fifo},
      {withLog(folder, "folder-log.tvx"), folder},
      {withLog("/dev/null", "null-log.tvx"), "/dev/null"},
      {withLog(socket, "socket-log.tvx"), socket},
  };
  for (const auto& t : cases) {
    Console c(t.args, base);
    EXPECT_EQ(c.waitExit(), 1) << t.args.join(' ').toStdString();
    EXPECT_TRUE(c.errors().contains(t.named))
        << t.args.join(' ').toStdString() << ": " << c.errors().toStdString();
  }
  // A session log that does not exist yet is created; a parameter pipe is read to its end.
  QProcess p;
  p.setWorkingDirectory(base);
  p.start("bash",
          {"-c", "exec \"$0\" /console /Z=<(printf '/F=%s\\n/G\\n' \"$1\")", QStringLiteral(TOLVANE_EXE),
           document([&](TSettings& s) { s.setLogFilename(base + "new.log"); })});
  ASSERT_TRUE(p.waitForStarted());
  ASSERT_TRUE(testenv::waitFor([&] { return QFile::exists(base + "new.log"); }, 8000))
      << p.readAllStandardError().toStdString();
  ::kill(pid_t(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(8000));
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_TRUE(p.readAllStandardOutput().contains("Starting watch"));
}

TEST_F(ConsoleFront, SignalsAreAnsweredWhileTheStartWaits) {
  // A FIFO whose writer never ends: the start waits for its parameters until a signal comes.
  const QString fifo = base + "params";
  ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
  const int writer = ::open(fifo.toUtf8().constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
    Console c({"/Z=" + fifo}, base);
    // Once the program catches the signal (its first step), it waits for the pipe.
    ASSERT_TRUE(testenv::waitFor([&] { return catchesSignal(c.process().processId(), signo); })) << signo;
    QThread::msleep(200);
    ASSERT_EQ(c.process().state(), QProcess::Running) << signo;
    EXPECT_EQ(c.terminate(signo), 0) << signo << c.errors().toStdString();
  }
  ::close(writer);
}

TEST_F(ConsoleFront, HangUpStopsAsTerminateUnlessIgnoredAtStart) {
  const struct {
    int signo;
    QStringList launcher;
    bool ends;
  } cases[] = {
      {SIGTERM, {}, true},
      {SIGINT, {}, true},
      {SIGHUP, {}, true},
      {SIGHUP, {"nohup"}, false},
  };
  for (const auto& t : cases) {
    Console c({"/F=" + document(), "/G"}, base, t.launcher);
    ASSERT_TRUE(c.waitOutput("Starting watch")) << c.errors().toStdString();
    ::kill(pid_t(c.process().processId()), t.signo);
    if (t.ends) {
      EXPECT_EQ(c.waitExit(), 0) << t.signo;
    } else {
      // A file made after the signal is handed on: the signal, had it come, was answered first.
      const QByteArray sentinel = watched.toUtf8() + "/sentinel";
      createFile(sentinel);
      ASSERT_TRUE(testenv::waitFor([&] { return !runs().empty(); })) << t.signo;
      EXPECT_EQ(runs().front(), QByteArrayList{sentinel}) << t.signo;
      // Its command has ended before the stop, so the stop's line comes last.
      ASSERT_TRUE(c.waitOutput("=> Finished")) << t.signo;
      EXPECT_EQ(c.process().state(), QProcess::Running) << t.signo;
      EXPECT_EQ(c.terminate(), 0) << t.signo;
    }
    EXPECT_EQ(c.lines().value(c.lines().size() - 1).toStdString(), "[Main]  => Ending watch") << t.signo;
  }
}

TEST_F(ConsoleFront, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  createFile((watched + "/waiting.txt").toUtf8());
  // Nothing to read on standard output: the session log shows how far the watch got.
  const QString session = base + "session.log";
  const QString doc = document([&](TSettings& s) {
    s.setHandleExisting(true);
    s.setLogFilename(session);
  });
  QProcess p;
  p.setWorkingDirectory(base);
  p.start("bash", {"-c", "exec \"$0\" /console \"/F=$1\" /G <&- >&- 2>&-", QStringLiteral(TOLVANE_EXE), doc});
  ASSERT_TRUE(p.waitForStarted());
  ASSERT_TRUE(testenv::waitFor([&] { return readFile(session).contains("[1]  => Finished"); }, 8000));
  const QString proc = QStringLiteral("/proc/%1/fd/").arg(p.processId());
  for (int fd = 0; fd <= 2; ++fd)
    EXPECT_EQ(QFile::symLinkTarget(proc + QString::number(fd)), "/dev/null") << fd;
  EXPECT_EQ(p.state(), QProcess::Running);
  ::kill(pid_t(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(8000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(runs(), (std::vector<QByteArrayList>{{(watched + "/waiting.txt").toUtf8()}}));
}

TEST_F(ConsoleFront, BrokenDefaultsDocumentIsSetAsideWhenADocumentIsNamed) {
  const QString folder = base + "home/Documents/Carvoth/Tolvane/";
  const QString defaults = folder + "settings.tvx";
  QDir().mkpath(folder);
  const QString doc = document();
  const struct {
    const char* what;
    bool unreadable;  // a folder in its place: it cannot be read, and stays
    QStringList args;
    int code;
    QString backup;  // the name it is kept aside under, empty for none
  } cases[] = {
      {"junk without /F=", false, {}, 1, {}},
      {"junk with /F=", false, {"/F=" + doc, "/G"}, 0, "settings_Backup_2.tvx"},
      {"unreadable without /F=", true, {}, 1, {}},
      {"unreadable with /F=", true, {"-F=" + doc, "/G"}, 0, {}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    writeFile(folder + "settings_Backup_1.tvx", "an earlier backup");
    if (t.unreadable)
      QDir().mkpath(defaults);
    else
      writeFile(defaults, "garbage that is no settings document");
    Console c(t.args, base);
    if (t.code == 0) {
      ASSERT_TRUE(c.waitOutput("Starting watch")) << c.errors().toStdString();
      EXPECT_EQ(c.terminate(), 0);
    } else {
      EXPECT_EQ(c.waitExit(), t.code);
      EXPECT_FALSE(c.output().contains("Starting watch"));
    }
    EXPECT_TRUE(c.errors().contains(defaults)) << c.errors().toStdString();
    EXPECT_EQ(readFile(folder + "settings_Backup_1.tvx"), "an earlier backup");
    if (!t.backup.isEmpty()) {
      EXPECT_TRUE(c.errors().contains(folder + t.backup)) << c.errors().toStdString();
      EXPECT_EQ(readFile(folder + t.backup), "garbage that is no settings document");
      EXPECT_FALSE(QFile::exists(defaults));
    } else {
      EXPECT_FALSE(QFile::exists(folder + "settings_Backup_2.tvx"));
      EXPECT_TRUE(QFileInfo(defaults).isDir() || readFile(defaults).startsWith("garbage"));
    }
  }
}

TEST_F(ConsoleFront, Utf16DocumentWithoutByteOrderMarkStartsTheWatch) {
  // The session log named only in this document shows that the document was read.
  QByteArray utf8 = readFile(document([&](TSettings& s) { s.setLogFilename(base + "utf16.log"); }));
  utf8.replace("encoding=\"utf-8\"", "encoding=\"utf-16\"");
  QByteArray utf16;
  for (const QChar ch : QString::fromUtf8(utf8))
    utf16.append(char(ch.unicode() & 0xFF)).append(char(ch.unicode() >> 8));
  writeFile(base + "utf16.tvx", utf16);
  Console c({"/F=utf16.tvx", "/G"}, base);
  ASSERT_TRUE(c.waitOutput("Starting watch")) << c.errors().toStdString();
  EXPECT_TRUE(testenv::waitFor([&] { return QFile::exists(base + "utf16.log"); }));
  EXPECT_EQ(c.terminate(), 0);
}

TEST_F(ConsoleFront, SwitchesTakeAHyphenAsTheyTakeASlash) {
  writeFile(base + "params.txt", ("-f=" + document() + "\n-g\n").toUtf8());
  const struct {
    QStringList args;
  } cases[] = {
      {{"-F=" + document(), "-G"}},
      {{"-Z=params.txt"}},
      {{"-F=" + document(), "-X", "-g"}},
  };
  for (const auto& t : cases) {
    Console c(t.args, base);
    ASSERT_TRUE(c.waitOutput("Starting watch")) << t.args.join(' ').toStdString();
    EXPECT_EQ(c.terminate(), 0);
    EXPECT_EQ(c.errors().contains("Invalid command line parameter -X"), t.args.contains("-X"))
        << c.errors().toStdString();
  }
}

TEST_F(ConsoleFront, LogLevelFromTheCommandLineHoldsForTheWholeRun) {
  const QString doc = document([](TSettings& s) { s.setLogLevel(llNone); });
  for (const QString level : {"/debug", "-LOGLEVEL=Debug"}) {
    QDir(base + "data").removeRecursively();
    Console c({level, "/F=" + doc, "/G"}, base);
    ASSERT_TRUE(c.waitOutput("Starting watch"));
    EXPECT_EQ(c.terminate(), 0);
    const QString log = diagnosticLogs();
    EXPECT_TRUE(log.contains("Signal 15 received: ending")) << level.toStdString();
    EXPECT_FALSE(log.contains("Changed log level from Debug to None")) << level.toStdString();
  }
}

// Runs of the console as another account: the account "nobody", with a home and temporary
// folder of its own, and the way to them opened for it. Skipped where the tests do not run as
// root (only root can change account).
class ConsoleAsNobody : public ConsoleFront {
 protected:
  void SetUp() override {
    ConsoleFront::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "only root can run a step as nobody";
    // The way down to the test's folder (a private temporary folder) opened for passing through.
    // (Only the folders the tests made: the first one not made by them is /tmp.)
    for (QString dir = QDir::cleanPath(base); dir.startsWith(QStringLiteral("/tmp/"));
         dir = QFileInfo(dir).path())
      ::chmod(QFile::encodeName(dir).constData(), 0711);
    own = base + "nobody/";
    for (const char* sub : {"home", "temp", "data"}) {
      QDir().mkpath(own + sub);
      ::chmod(QFile::encodeName(own + sub).constData(), 0777);
    }
    ::chmod(QFile::encodeName(own).constData(), 0777);
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", own + "home");
    environment.insert("TEMP", own + "temp");
    environment.insert("TMPDIR", own + "temp");
    environment.insert("XDG_DATA_HOME", own + "data");
    environment.insert("XDG_CONFIG_HOME", own + "home");
    // What the commands write, somewhere nobody may.
    writeFile(own + "record.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" +
                                     (own + "calls").toUtf8() + "\"\n");
    ::chmod(QFile::encodeName(own + "record.sh").constData(), 0755);
  }
  QStringList nobody() const {
    return {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
  }
  QString nobodyDocument(const std::function<void(TSettings&)>& change) {
    const QString doc = document([&](TSettings& s) {
      s.setCommand(own + "record.sh");
      if (change) change(s);
    });
    ::chmod(QFile::encodeName(doc).constData(), 0644);
    return doc;
  }

  QString own;
  QProcessEnvironment environment;
};

TEST_F(ConsoleAsNobody, FolderTheAccountCannotReadFailsTheStartWithTheFolderNamed) {
  const QString closed = base + "closed";
  QDir().mkpath(closed);
  ::chmod(QFile::encodeName(closed).constData(), 0700);
  Console c({"/F=" + nobodyDocument([&](TSettings& s) { s.setFolder(closed); }), "/G"}, base, nobody(),
            environment);
  EXPECT_EQ(c.waitExit(), 1) << c.errors().toStdString();
  const QString reason = "Cannot watch \"" + closed + "\": Permission denied";
  EXPECT_TRUE(c.lines().contains(reason)) << c.output().toStdString();
  EXPECT_TRUE(c.errors().contains(reason)) << c.errors().toStdString();
}

TEST_F(ConsoleAsNobody, AnotherUsersUnchangedFileIsHandedOnAtTheFirstTick) {
  // The lease on root's file is refused for rights: the file's own time tells it was not written
  // after its event, so it need not wait RecheckExclusiveEvery seconds for a second look.
  Console c({"/F=" + nobodyDocument([](TSettings& s) {
               s.setExclusive(true);
               s.setRecheckExclusiveEvery(60);
             }),
             "/G"},
            base, nobody(), environment);
  ASSERT_TRUE(c.waitOutput("Starting watch")) << c.errors().toStdString();
  createFile((watched + "/theirs.txt").toUtf8());  // root's
  ASSERT_TRUE(c.waitLine("[1]  => Finished", 8000)) << c.output().toStdString();
  EXPECT_FALSE(c.output().contains("could not be opened exclusive")) << c.output().toStdString();
  EXPECT_EQ(readFile(own + "calls"), (watched + "/theirs.txt\n").toUtf8());
  EXPECT_EQ(c.terminate(), 0);
}

TEST_F(ConsoleFront, ListFileOfACommandStillRunningAtTheEndStaysUntilALaterStartFindsItEnded) {
  writeFile(base + "late.sh", "#!/bin/sh\nsleep 2\ncat \"$1\" > \"" + (base + "copy").toUtf8() + "\"\n",
            true);
  const QString doc = document([&](TSettings& s) {
    s.setHowToRun(2);
    s.setCommand(base + "late.sh");
  });
  const QString stranger = base + "temp/LISFFFF.tmp";  // not made by a run: never removed
  QByteArray listFile;
  {
    Console c({"/F=" + doc, "/G"}, base);
    ASSERT_TRUE(c.waitOutput("Starting watch"));
    writeFile(stranger, "x");
    createFile((watched + "/a.txt").toUtf8());
    ASSERT_TRUE(testenv::waitFor([&] { return !c.lines().filter("List file is ").isEmpty(); }));
    listFile = c.lines().filter("List file is ").first().section(" is ", 1).section(" with ", 0, 0).toUtf8();
    // The program ends while the command still reads its list.
    EXPECT_EQ(c.terminate(), 0);
    EXPECT_TRUE(c.lines().contains("[1]  => Temporary list file " + QString::fromUtf8(listFile) +
                                   " is removed when the command ends"))
        << c.output().toStdString();
  }
  ASSERT_TRUE(QFile::exists(QString::fromUtf8(listFile)));
  ASSERT_TRUE(
      testenv::waitFor([&] { return readFile(base + "copy") == (watched + "/a.txt\n").toUtf8(); }, 8000));
  // The command has ended, the program is gone: the next start removes what it recorded, and only that.
  EXPECT_TRUE(QFile::exists(QString::fromUtf8(listFile)));
  Console again({"/F=" + doc, "/G"}, base);
  ASSERT_TRUE(again.waitOutput("Starting watch"));
  EXPECT_FALSE(QFile::exists(QString::fromUtf8(listFile)));
  EXPECT_TRUE(QFile::exists(stranger));
  EXPECT_EQ(again.terminate(), 0);
}

TEST_F(ConsoleFront, SettingsDocumentInTheStartFolderIsNeverTaken) {
  SKIP_WITHOUT_OTHER_ACCOUNT();
  // A drop folder every account can write (sticky, as such folders are): nobody puts a settings
  // document there, and root starts the console in it.
  const QString drop = otheraccount::sharedFolder("drop");
  ::chmod(QFile::encodeName(drop).constData(), 01777);
  TSettings planted;
  planted.setNotes("planted by nobody");
  planted.setNoFileCommand(drop + "theirs.sh");
  planted.saveToFile(base + "planted.tvx");
  ASSERT_EQ(otheraccount::run("cp " + otheraccount::quoted(base + "planted.tvx") + " " +
                              otheraccount::quoted(drop + "settings.tvx")),
            0);
  Console c({"/F=" + document(), "/G"}, drop);
  ASSERT_TRUE(c.waitOutput("Starting watch")) << c.errors().toStdString();
  EXPECT_EQ(c.terminate(), 0);
  const QByteArray defaults = readFile(base + "home/Documents/Carvoth/Tolvane/settings.tvx");
  EXPECT_FALSE(defaults.isEmpty());
  EXPECT_FALSE(defaults.contains("planted by nobody") || defaults.contains("theirs.sh"))
      << defaults.toStdString();
}

TEST_F(ConsoleFront, TemporaryFolderTakenByAnotherAccountIsAWarningNeverAStop) {
  SKIP_WITHOUT_OTHER_ACCOUNT();
  // The real /tmp is needed: a private one in a mount namespace of its own, where nobody takes
  // this account's name /tmp/tolvane-<uid> first; then the service's status and a console start.
  const QString uid = QString::number(::geteuid());
  const struct {
    const char* what;
    QString squat;
  } cases[] = {
      {"a folder anybody may write", "mkdir -m 0777 /tmp/tolvane-" + uid},
      {"a private folder of nobody's", "mkdir -m 0700 /tmp/tolvane-" + uid},
      {"a link to nobody's folder", "mkdir -m 0700 /tmp/theirs && ln -s /tmp/theirs /tmp/tolvane-" + uid},
  };
  // What to watch, written inside the private /tmp: the home folder, once per file.
  TSettings watch;
  watch.setFolder("/tmp/home/");
  watch.setHowToRun(0);
  const QString document = QString::fromUtf8(watch.documentBytes());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString script =
        "mount -t tmpfs -o mode=1777 tmpfs /tmp || exit 99\n"
        "setpriv --reuid=nobody --regid=nogroup --clear-groups -- /bin/sh -c " +
        otheraccount::quoted(c.squat) +
        " || exit 98\n"
        "mkdir -p /tmp/home /tmp/data\n"
        "cat > /tmp/home/watch.tvx <<'TVX'\n" +
        document +
        "\nTVX\n"
        "export HOME=/tmp/home XDG_DATA_HOME=/tmp/data XDG_CONFIG_HOME=/tmp/home\n"
        "unset TEMP TMPDIR LOCALAPPDATA APPDATA XDG_RUNTIME_DIR\n"
        "TOLVANE_SERVICE_MANAGER=builtin TOLVANE_SERVICE_ROOT=/tmp/svc " TOLVANE_EXE
        " /svc /status\n"
        "echo \"status=$?\"\n" TOLVANE_EXE
        " /console /F=/tmp/home/watch.tvx /G > /tmp/out 2>&1 &\n"
        "pid=$!; i=0\n"
        "while ! grep -q 'Starting watch' /tmp/out && [ $i -lt 600 ]; do i=$((i+1)); sleep 0.05; done\n"
        "kill -TERM $pid; wait $pid; echo \"console=$?\"\n"
        "cat /tmp/out /tmp/data/Carvoth/Tolvane/logs/*.log\n";
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("unshare", {"-m", "/bin/sh", "-c", script});
    ASSERT_TRUE(p.waitForFinished(90000));
    const QString out = QString::fromUtf8(p.readAll());
    if (p.exitCode() == 99) GTEST_SKIP() << "no private /tmp can be mounted here: " << out.toStdString();
    ASSERT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("status=4\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("Starting watch")) << out.toStdString();
    EXPECT_TRUE(out.contains("console=0\n")) << out.toStdString();
    EXPECT_FALSE(out.contains("terminate called")) << out.toStdString();
    EXPECT_TRUE(
        out.contains("Warn") &&
        out.contains("The temporary folder /tmp/tolvane-" + uid + " is not private to this account") &&
        out.contains("using /tmp/data/Carvoth/Tolvane/tmp-" + uid + "/ instead"))
        << out.toStdString();
  }
}

TEST(ConsoleEntry, ModesThatCannotRunFailAndHelpAndVersionPrint) {
  // "/svc" runs the service, which does not start without its settings document (exit 1); only that
  // exact form runs it ("-SVC" is an invalid parameter, exit 2); the desktop without a display
  // exits 2.
  const struct {
    QStringList args;
    int code;
    QString out;
    QByteArray err;
  } cases[] = {
      {{}, 2, "", "no display"},
      {{"/svc"}, 1, "", ""},
      {{"-SVC", "/console"}, 2, "", "Invalid command line parameter -SVC"},
      {{"/UNINSTALL", "-CONSOLE"}, 0, "", ""},
      {{"--version"}, 0, "Tolvane ", ""},
      {{"--help"}, 0, "Usage: tolvane /console", ""},
  };
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  for (const auto& t : cases) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TOLVANE_EXE), t.args);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), t.code) << t.args.join(' ').toStdString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (!t.out.isEmpty()) {
      EXPECT_TRUE(out.startsWith(t.out)) << t.args.join(' ').toStdString();
    }
    if (!t.err.isEmpty()) {
      EXPECT_TRUE(p.readAllStandardError().contains(t.err)) << t.args.join(' ').toStdString();
    }
    if (t.args == QStringList{"--help"}) {
      EXPECT_TRUE(out.contains("/svc /status")) << out.toStdString();
    }
  }
}

}  // namespace
