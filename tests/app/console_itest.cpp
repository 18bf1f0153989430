// "tolvane /console" end to end: real documents, folders, inotify and commands; short real waits.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <functional>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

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

// One running "tolvane /console".
class Console {
 public:
  Console(const QStringList& args, const QString& workDir) {
    FProcess.setWorkingDirectory(workDir);
    QObject::connect(&FProcess, &QProcess::readyReadStandardOutput,
                     [this] { FOut += FProcess.readAllStandardOutput(); });
    QObject::connect(&FProcess, &QProcess::readyReadStandardError,
                     [this] { FErr += FProcess.readAllStandardError(); });
    FProcess.start(QStringLiteral(TOLVANE_EXE), QStringList{"/console"} + args);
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
  int terminate() {
    ::kill(pid_t(FProcess.processId()), SIGTERM);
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
    // Each run appends "RUN" and its arguments, each ended by a zero byte.
    writeFile(record,
              "#!/bin/sh\n{ printf 'RUN\\0'; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } >> \"" +
                  (base + "calls").toUtf8() + "\"\n",
              true);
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
  std::vector<QByteArrayList> runs() {
    std::vector<QByteArrayList> out;
    for (const QByteArray& item : readFile(base + "calls").split('\0')) {
      if (item == "RUN")
        out.emplace_back();
      else if (!out.empty() && !item.isEmpty())
        out.back() << item;
    }
    return out;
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
  QThread::msleep(1500);  // two more settling ticks: nothing else may run
  const auto got = runs();
  ASSERT_EQ(got.size(), 1u) << c.output().toStdString();
  EXPECT_EQ(got[0], QByteArrayList{name});
  EXPECT_FALSE(QFile::exists(base + "pwned"));
  EXPECT_FALSE(QFile::exists(watched + "/pwned"));
  EXPECT_FALSE(QFile::exists(base + "pwned2"));
  // The log shows the bytes that are not UTF-8 escaped.
  EXPECT_TRUE(c.output().contains("\\xff\\xfe bad")) << c.output().toStdString();
  EXPECT_EQ(c.terminate(), 0);
  ::unlink(name.constData());  // Qt cannot remove a name that is not UTF-8
}

TEST_F(ConsoleFront, RunModesGiveTheirArgumentVectorsAndLogLines) {
  writeFile(base + "list.sh",
            "#!/bin/sh\n{ printf 'RUN\\0'; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } >> \"" +
                (base + "calls").toUtf8() + "\"\ncat \"$1\" > \"" + (base + "list-copy").toUtf8() + "\"\n",
            true);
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
      if (mode == -1) s.setCommandLine("%FILE% fixed");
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
        EXPECT_EQ(got, (std::vector<QByteArrayList>{{"%FILE%", "fixed"}}));
        EXPECT_TRUE(log.contains("[Main]  => Running as-is \"" + cmd + "\" %FILE% fixed"));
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
      {{"/F=" + document([](TSettings& s) { s.setFileTypes("*.[x"); }, "filter.tvx"), "/G"}, "at offset"},
      {{"/Z=no-such-params.txt"}, "Cannot open file \"" + base + "no-such-params.txt\""},
  };
  for (const auto& t : cases) {
    Console c(t.args, base);
    EXPECT_EQ(c.waitExit(), 1) << t.error.toStdString();
    EXPECT_TRUE(c.errors().contains(t.error)) << c.errors().toStdString();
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

TEST_F(ConsoleFront, ClosedStandardOutputEndsQuietly) {
  // head takes the first line and goes; the next line meets a closed pipe. With pipefail a death
  // by SIGPIPE (141) or any other failure of the program shows in the pipeline's status.
  QProcess p;
  p.setWorkingDirectory(base);
  p.start("bash", {"-c", "set -o pipefail; \"$0\" /console \"/F=$1\" /G | head -n 1",
                   QStringLiteral(TOLVANE_EXE), document()});
  ASSERT_TRUE(p.waitForStarted());
  ASSERT_TRUE(testenv::waitFor([&] { return p.bytesAvailable() > 0 || p.state() == QProcess::NotRunning; }));
  createFile((watched + "/y.txt").toUtf8());
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_TRUE(p.readAllStandardOutput().contains("Starting watch"));
  EXPECT_EQ(p.readAllStandardError(), QByteArray());
}

TEST(ConsoleEntry, ModesThatCannotRunExitTwoAndHelpAndVersionPrint) {
  const struct {
    QStringList args;
    int code;
    QString out;
    QByteArray err;
  } cases[] = {
      {{}, 2, "", "no display"},
      {{"/svc"}, 2, "", "not built yet"},
      {{"-SVC", "/console"}, 2, "", "not built yet"},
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
  }
}

}  // namespace
