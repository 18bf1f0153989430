// The desktop program end to end on a real X server (Xvfb, a display of its own for each test):
// build/tolvane watching a document, driven with xdotool as a user would, read back through the
// title, the clipboard and the files its command writes. Tests that need a window manager start
// openbox on their display.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <signal.h>

#include <functional>

#include "base/appfolders.h"
#include "settings/settings.h"
#include "testenv.h"

namespace {
using testenv::readFile;
using testenv::writeFile;

// A private X server; the display number comes from Xvfb itself (-displayfd), so tests running
// side by side never share one. It does not reset when its last client leaves (-noreset): a
// client connecting during a reset would be refused.
class TXvfb final {
 public:
  explicit TXvfb(const QString& folder) {
    // A server that is not answering when it says it is ready is replaced by another one.
    for (int attempt = 0; attempt < 3 && FDisplay.isEmpty(); ++attempt) {
      const QString numberFile = folder + QStringLiteral("display%1").arg(attempt);
      FProcess.start("sh",
                     {"-c", "exec Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>\"" +
                                numberFile + "\""});
      testenv::waitFor([&] { return readFile(numberFile).contains('\n'); }, 10000);
      const QByteArray number = readFile(numberFile).trimmed();
      const QString display = ":" + QString::fromLatin1(number);
      if (!number.isEmpty() && testenv::waitFor([&] { return answers(display); }, 5000)) {
        FDisplay = display;
      } else {
        FProcess.kill();
        FProcess.waitForFinished(5000);
      }
    }
  }
  ~TXvfb() {
    FProcess.terminate();
    FProcess.waitForFinished(5000);
  }
  const QString& display() const { return FDisplay; }

 private:
  static bool answers(const QString& display) {
    QProcess probe;
    probe.start("xdpyinfo", {"-display", display});
    return probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
  }
  QProcess FProcess;
  QString FDisplay;
};

class Desktop : public testing::Test {
 protected:
  // The row of the page tabs below the ribbon, in window coordinates.
  static constexpr int kPageTabsY = 173;

  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xclip", "xdpyinfo"})
      ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty())
          << tool << " missing (scripts/install-deps.sh)";
    base = testenv::testFolder();
    QDir().mkpath(base + "watched");
    QDir().mkpath(base + "run");
    QFile::setPermissions(base + "run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    xvfb = std::make_unique<TXvfb>(base);
    ASSERT_FALSE(xvfb->display().isEmpty()) << "Xvfb did not start";
    env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", xvfb->display());
    env.insert("XDG_RUNTIME_DIR", base + "run");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    // The window's Service page looks at a service of the test's own, never at the machine's.
    env.insert("TOLVANE_SERVICE_MANAGER", "builtin");
    env.insert("TOLVANE_SERVICE_ROOT", base + "service-root");
    writeFile(base + "record.sh",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" + (base + "calls").toUtf8() +
                  "\"\n",
              true);
  }
  void TearDown() override {
    for (auto& p : programs) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
    if (windowManager) {
      windowManager->terminate();
      windowManager->waitForFinished(5000);
    }
    xvfb.reset();
  }

  // A window manager on the display (openbox), ready once it has announced itself on the root
  // window.
  bool startWindowManager() {
    if (QStandardPaths::findExecutable("openbox").isEmpty()) return false;
    windowManager = std::make_unique<QProcess>();
    windowManager->setProcessEnvironment(env);
    windowManager->setStandardOutputFile(QProcess::nullDevice());
    windowManager->setStandardErrorFile(QProcess::nullDevice());
    windowManager->start("openbox", {});
    return windowManager->waitForStarted(5000) &&
           testenv::waitFor(
               [&] {
                 return tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
               },
               10000);
  }

  QString document(const QString& name) {
    TSettings s;
    s.setFolder(base + "watched");
    s.setCommand(base + "record.sh");
    s.setCommandLine("%FILE%");
    s.setHowToRun(0);
    s.setNewWaitSeconds(0);
    s.setWatchNew(true);
    s.setExclusive(false);
    s.setDisableWatchWhileRunning(false);
    s.saveToFile(base + name);
    return base + name;
  }

  QProcess& start(const QStringList& args) {
    programs.push_back(std::make_unique<QProcess>());
    QProcess& p = *programs.back();
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(base);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(TOLVANE_EXE), args);
    EXPECT_TRUE(p.waitForStarted(5000));
    return p;
  }

  // Runs an X tool; its standard output.
  QString tool(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(15000);
    if (exitCode) *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  // The first window whose name matches, waiting for it.
  QString window(const QString& name, int timeoutMs = 15000) {
    QString id;
    testenv::waitFor(
        [&] {
          id = tool("xdotool", {"search", "--name", name}).section('\n', 0, 0);
          return !id.isEmpty();
        },
        timeoutMs);
    return id;
  }
  QString title(const QString& id) { return tool("xdotool", {"getwindowname", id}); }
  void key(const QString& id, const QString& keys) {
    tool("xdotool", {"windowfocus", "--sync", id});
    tool("xdotool", {"key", "--clearmodifiers", keys});
  }
  void click(const QString& id, int x, int y) {
    tool("xdotool", {"mousemove", "--window", id, QString::number(x), QString::number(y), "click", "1"});
  }
  // The live log as the user can copy it: its tab (under the ribbon), a click into it, Select
  // All, Copy.
  QString copiedLiveLog(const QString& id) {
    click(id, 362, kPageTabsY);
    click(id, 300, 350);
    key(id, "ctrl+a");
    key(id, "ctrl+c");
    QThread::msleep(200);
    return tool("xclip", {"-o", "-selection", "clipboard"});
  }
  QStringList calls() { return QString::fromUtf8(readFile(base + "calls")).split('\n', Qt::SkipEmptyParts); }
  // Makes a file in the watched folder until the command has run for it. A window shows before its
  // session has set up its watch (the start does not hold the window up), so a file made at once
  // may come too early; it is made anew, a new file each time, for up to 20 s.
  bool dropUntilRun(const QString& name) {
    const QString path = base + "watched/" + name;
    for (int attempt = 0; attempt < 10; ++attempt) {
      QFile::remove(path);
      writeFile(path, "x");
      if (testenv::waitFor([&] { return calls().contains(path); }, 2000)) return true;
    }
    return false;
  }

  QString base;
  std::unique_ptr<TXvfb> xvfb;
  std::unique_ptr<QProcess> windowManager;
  QProcessEnvironment env;
  std::vector<std::unique_ptr<QProcess>> programs;
};

TEST_F(Desktop, WatchesRunsShowsTheLiveLogStopsWithF9AndAsksBeforeClosing) {
  const QString doc = document("watch.tvx");
  QProcess& program = start({"/F=" + doc, "/G"});
  const QString id = window("^watch.tvx - Tolvane$");
  ASSERT_FALSE(id.isEmpty()) << "no window";
  const QByteArray maps = readFile(QStringLiteral("/proc/%1/maps").arg(program.processId()));
  EXPECT_TRUE(maps.contains("tolvane-ui.so")) << "the desktop runs in its module";

  // A file dropped into the watched folder runs the command, and the live log shows it.
  ASSERT_TRUE(dropUntilRun("first.txt"));
  QString log;
  testenv::waitFor(
      [&] {
        log = copiedLiveLog(id);
        return log.contains("Running once per file");
      },
      10000);
  EXPECT_TRUE(log.contains("[Main]  => Starting watch")) << log.toStdString();
  EXPECT_TRUE(log.contains("Running once per file \"" + base + "record.sh\"")) << log.toStdString();
  EXPECT_TRUE(log.contains(base + "watched/first.txt")) << log.toStdString();

  // F9 stops watching: a later file runs nothing.
  key(id, "F9");
  testenv::waitFor([&] { return copiedLiveLog(id).contains("[Main]  => Ending watch"); }, 10000);
  EXPECT_TRUE(copiedLiveLog(id).contains("[Main]  => Ending watch"));
  writeFile(base + "watched/second.txt", "x");
  QThread::msleep(2500);
  EXPECT_FALSE(calls().contains(base + "watched/second.txt"));

  // An edit of the user's, then the window manager's close request: the question comes, and
  // Cancel keeps the window.
  click(id, 70, kPageTabsY);  // the tab "Folders to Watch"
  click(id, 300, 300);        // its folders memo
  key(id, "ctrl+End");
  key(id, "Return");
  tool("xdotool", {"type", "--delay", "20", "/tmp/added/"});
  ASSERT_TRUE(testenv::waitFor([&] { return title(id) == "watch.tvx (modified) - Tolvane"; }, 5000))
      << title(id).toStdString();
  tool("/usr/bin/python3", {TOLVANE_TEST_DATA_DIR "/x11/wm_close.py", id});
  QString question = window("tolvane - v.* : x64");
  ASSERT_FALSE(question.isEmpty()) << "no question";
  key(question, "Escape");
  QThread::msleep(500);
  EXPECT_EQ(program.state(), QProcess::Running);

  // The Exit action (Alt+F4) asks again; No closes without saving the document.
  const QByteArray saved = readFile(doc);
  key(id, "alt+F4");
  question = window("tolvane - v.* : x64");
  ASSERT_FALSE(question.isEmpty()) << "no question";
  key(question, "alt+n");
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(readFile(doc), saved);
  // The window became the defaults document.
  EXPECT_TRUE(readFile(base + "home/Documents/Carvoth/Tolvane/settings.tvx").contains("/tmp/added/"));
}

// A window manager (openbox) frames the window: a first start puts the whole window, title bar
// included, in the middle of the screen, and a stored place whose title bar is above the screen
// (as a content placed at 0,0 left it) is moved back onto it.
TEST_F(Desktop, AFirstStartIsCentredWithItsTitleBarAndATitleBarAboveTheScreenComesBack) {
  ASSERT_TRUE(startWindowManager()) << "openbox did not start (scripts/install-deps.sh)";
  // The frame's rectangle once it stands still and, when given, where wanted: the content's place
  // less the frame's extents (left, right, top, bottom). The window is placed again once its
  // frame's size is known, which may come a little after it first shows.
  const auto placed = [&](const QString& id, const std::function<bool(const QRect&)>& wanted = {}) {
    QRect frame;
    testenv::waitFor(
        [&] {
          const QStringList extents =
              tool("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}).section('=', 1).split(',', Qt::SkipEmptyParts);
          const QString info = tool("xwininfo", {"-id", id});
          const auto value = [&](const char* key) {
            return info.section(QLatin1String(key), 1).section('\n', 0, 0).trimmed().toInt();
          };
          if (extents.size() != 4) return false;
          const int l = extents[0].trimmed().toInt(), r = extents[1].trimmed().toInt();
          const int t = extents[2].trimmed().toInt(), b = extents[3].trimmed().toInt();
          const QRect now(value("Absolute upper-left X:") - l, value("Absolute upper-left Y:") - t,
                          value("Width:") + l + r, value("Height:") + t + b);
          const bool settled = now == frame && t > 0 && (!wanted || wanted(now));
          frame = now;
          return settled;
        },
        10000);
    return frame;
  };
  const auto storedPlace = [&] {
    QDirIterator it(base, {"FormInfos.xml"}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
  };
  const auto close = [&](QProcess& program, const QString& id) {
    tool("/usr/bin/python3", {TOLVANE_TEST_DATA_DIR "/x11/wm_close.py", id});
    EXPECT_TRUE(program.waitForFinished(10000));
  };

  // A fresh account: the middle of the screen (1280 x 1024, no panels).
  QProcess& first = start({});
  QString id = window("^Untitled - Tolvane$");
  ASSERT_FALSE(id.isEmpty());
  QRect frame = placed(id, [](const QRect& f) {
    return std::abs(f.left() - (1280 - f.width()) / 2) <= 1 &&
           std::abs(f.top() - (1024 - f.height()) / 2) <= 1;
  });
  EXPECT_GT(frame.top(), 0) << "the title bar is on the screen";
  EXPECT_LE(std::abs(frame.left() - (1280 - frame.width()) / 2), 1) << frame.left() << " " << frame.width();
  EXPECT_LE(std::abs(frame.top() - (1024 - frame.height()) / 2), 1) << frame.top() << " " << frame.height();
  close(first, id);
  const QString store = storedPlace();
  ASSERT_FALSE(store.isEmpty());
  QString text = QString::fromUtf8(readFile(store));
  EXPECT_TRUE(text.contains("<PropName>Top</PropName>")) << "the place is stored";

  // A place stored with the title bar above the screen: back on it, at its top left corner.
  static const QRegularExpression top("(<PropName>Top</PropName>.*?<PropValue>)-?[0-9]+(</PropValue>)",
                                      QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression left("(<PropName>Left</PropName>.*?<PropValue>)-?[0-9]+(</PropValue>)",
                                       QRegularExpression::DotMatchesEverythingOption);
  text.replace(top, "\\1-20\\2").replace(left, "\\1-1\\2");
  writeFile(store, text.toUtf8());
  QProcess& second = start({});
  id = window("^Untitled - Tolvane$");
  ASSERT_FALSE(id.isEmpty());
  frame = placed(id, [](const QRect& f) { return f.topLeft() == QPoint(0, 0); });
  EXPECT_EQ(frame.topLeft(), QPoint(0, 0));
  close(second, id);

  // A place of the user's own comes back where it was, title bar included.
  text = QString::fromUtf8(readFile(store));
  text.replace(top, "\\1150\\2").replace(left, "\\1200\\2");
  writeFile(store, text.toUtf8());
  QProcess& third = start({});
  id = window("^Untitled - Tolvane$");
  ASSERT_FALSE(id.isEmpty());
  EXPECT_EQ(placed(id).topLeft(), QPoint(200, 150));
  close(third, id);
}

// A bare X server has no system tray: "/HIDDEN" must not leave a window nobody can get back.
TEST_F(Desktop, WithoutATrayHiddenLeavesTheWindowShownAndTheRibbonRunsCommands) {
  const QString doc = document("watch.tvx");
  QProcess& program = start({"/F=" + doc, "/HIDDEN"});
  const QString id = window("^watch.tvx - Tolvane$");
  ASSERT_FALSE(id.isEmpty()) << "no window";
  QThread::msleep(500);
  EXPECT_EQ(tool("xdotool", {"search", "--onlyvisible", "--name", "^watch.tvx - Tolvane$"}), id);
  // The ribbon's Start (tab Home, group Watching) starts watching.
  click(id, 172, 90);
  EXPECT_TRUE(dropUntilRun("file.txt"));
  ::kill(pid_t(program.processId()), SIGTERM);
}

TEST_F(Desktop, ADocumentOpenedWhileTheWindowRunsGoesToThatWindow) {
  const QString first = document("first.tvx");
  const QString second = document("second.tvx");
  QProcess& program = start({first});
  const QString id = window("^first.tvx - Tolvane$");
  ASSERT_FALSE(id.isEmpty());
  QProcess& other = start({second});
  ASSERT_TRUE(other.waitForFinished(10000));
  EXPECT_EQ(other.exitCode(), 0);
  EXPECT_TRUE(testenv::waitFor([&] { return title(id) == "second.tvx - Tolvane"; }, 10000))
      << title(id).toStdString();
  ::kill(pid_t(program.processId()), SIGTERM);
}

}  // namespace
