// Watching a large tree, side by side with `inotifywait -m -r`: the time until a tree of 20,000
// folders is watched and an event in it can be delivered (the peer: until it prints "Watches
// established."), and the CPU both spend while watching it idle for 30 s. Prints each figure
// and the ratio Tolvane / peer; also the set-up's CPU against the floor, `walk_floor` (a C program
// that only opens and lists every folder), and the memory each watched folder costs both.
// Last, the CPU both spend on a burst of new files (the monitor alone, without the engine).
//   TOLVANE_BENCH_FOLDERS (20000), TOLVANE_BENCH_IDLE_SECONDS (30), TOLVANE_BENCH_ROUNDS (3),
//   TOLVANE_BENCH_BURST (10000)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/appfolders.h"
#include "watch/directorymonitor.h"
#include "watch/mainthreadsink.h"

namespace {

int envInt(const char* name, int fallback) {
  bool ok = false;
  const int v = qEnvironmentVariableIntValue(name, &ok);
  return ok && v > 0 ? v : fallback;
}

// The engine's side: what the monitor reports reaches it on the main thread.
class TSink final : public TMonitorHandler {
 public:
  void monitorEvents(const std::vector<TFileRecord>& records) override {
    for (const TFileRecord& r : records) {
      if (r.Action != 1) continue;
      lastAdded = r.FileName;
      if (!burstPrefix.isEmpty() && r.FileName.startsWith(burstPrefix))
        burst.insert(r.FileName), ++burstEvents;
    }
  }
  void monitorProgress(const QString&) override {}
  void monitorLost(const QString&) override {}
  void monitorBarrier(quint64) override {}
  QByteArray lastAdded;
  QByteArray burstPrefix;
  QSet<QByteArray> burst;
  int burstEvents = 0;
};

// 100 top folders with the rest spread evenly below them; returns the deepest-last folder.
QByteArray makeTree(const QByteArray& root, int folders) {
  const int top = std::min(100, folders);
  const int perTop = (folders - top) / top;
  int made = 0;
  QByteArray last;
  for (int t = 0; t < top; ++t) {
    const QByteArray a = root + "/t" + QByteArray::number(t);
    ::mkdir(a.constData(), 0755);
    ++made;
    for (int s = 0; s < perTop && made < folders; ++s, ++made) {
      last = a + "/s" + QByteArray::number(s);
      ::mkdir(last.constData(), 0755);
    }
  }
  return last;
}

double processCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, in seconds.
double childCpuSeconds(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray text = stat.readAll();
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  const double ticks = double(sysconf(_SC_CLK_TCK));
  return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

long rssKb(qint64 pid) {
  QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

// CPU seconds of each of Tolvane's set-ups.
std::vector<double> gSetUpCpu;

// The user and system time of a program run to its end, output dropped.
double programCpuSeconds(const char* program, const char* argument) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execl(program, program, argument, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage u{};
  ::wait4(child, &status, 0, &u);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "%s failed\n", program);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The peer's set-up: from its start until it has said "Watches established.".
double peerSetUp(const QByteArray& root, std::unique_ptr<QProcess>* keep = nullptr) {
  auto peer = std::make_unique<QProcess>();
  peer->setReadChannel(QProcess::StandardError);
  peer->setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  peer->start(QStringLiteral("inotifywait"),
              {QStringLiteral("-m"), QStringLiteral("-r"), QStringLiteral("-e"),
               QStringLiteral("create,delete,modify,attrib,close_write,moved_from,moved_to"),
               QFile::decodeName(root)});
  QByteArray err;
  while (!err.contains("Watches established.")) {
    if (!peer->waitForReadyRead(60000) && peer->state() != QProcess::Running) {
      std::fprintf(stderr, "inotifywait failed: %s\n", peer->readAllStandardError().constData());
      std::exit(1);
    }
    err += peer->readAllStandardError();
  }
  const double s = double(clock.nsecsElapsed()) / 1e9;
  if (keep)
    *keep = std::move(peer);
  else {
    peer->kill();
    peer->waitForFinished();
  }
  return s;
}

// Ours: from the start of the monitor until an event for a file created in the last folder of
// the walk has reached the engine's object.
double tolvaneSetUp(const QByteArray& root, const QByteArray& probeFolder, TSink& sink,
                    const std::shared_ptr<TMainThreadSink>& reports, int round,
                    std::unique_ptr<TDirectoryMonitor>* keep = nullptr) {
  auto monitor =
      std::make_unique<TDirectoryMonitor>(root,
                                          actionBit(awChangeFileName) | actionBit(awChangeDirName) |
                                              actionBit(awChangeSize) | actionBit(awChangeLastWrite),
                                          true, nullptr, reports);
  const QByteArray probe = probeFolder + "/probe" + QByteArray::number(round);
  QElapsedTimer clock;
  clock.start();
  const double cpu0 = processCpuSeconds();
  std::atomic<bool> cancelled{false};
  monitor->prepare(cancelled);
  monitor->start();
  const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT, 0644);
  ::close(fd);
  while (sink.lastAdded != probe) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (clock.elapsed() > 60000) {
      std::fprintf(stderr, "no event from the probe\n");
      std::exit(1);
    }
  }
  const double s = double(clock.nsecsElapsed()) / 1e9;
  gSetUpCpu.push_back(processCpuSeconds() - cpu0);
  ::unlink(probe.constData());
  if (keep) *keep = std::move(monitor);
  return s;
}

// A separate process creates `count` files of one byte in `folder` as fast as it can, so that its
// own work is counted against neither side.
void createBurst(const QByteArray& folder, int count) {
  std::vector<QByteArray> names;
  names.reserve(count);
  for (int i = 0; i < count; ++i) names.push_back(folder + "/f" + QByteArray::number(i) + ".dat");
  const pid_t child = ::fork();
  if (child == 0) {
    for (const QByteArray& name : names) {
      const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::write(fd, "x", 1) != 1) ::_exit(1);
      ::close(fd);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Runs as the built program would, from the build folder.
  setModuleFileNameForTesting(QStringLiteral(TOLVANE_STAGE_DIR "/tolvane"));
  const int folders = envInt("TOLVANE_BENCH_FOLDERS", 20000);
  const int idleSeconds = envInt("TOLVANE_BENCH_IDLE_SECONDS", 30);
  const int rounds = envInt("TOLVANE_BENCH_ROUNDS", 3);
  if (QProcess::execute(QStringLiteral("sh"),
                        {QStringLiteral("-c"), QStringLiteral("command -v inotifywait >/dev/null")}) != 0) {
    std::fprintf(stderr, "inotifywait not found: scripts/install-deps.sh bench installs inotify-tools\n");
    return 1;
  }
  QTemporaryDir dir;
  const QByteArray root = QFile::encodeName(dir.path()) + "/tree";
  ::mkdir(root.constData(), 0755);
  const QByteArray probeFolder = makeTree(root, folders);
  std::printf("tree: %d folders in %s\n", folders, root.constData());

  // Set-up, alternating so that both meet the same caches.
  TSink sink;
  auto reports = std::make_shared<TMainThreadSink>(&sink);
  std::vector<double> ours, theirs, floors;
  peerSetUp(root);  // warms the dentry cache for both
  for (int r = 0; r < rounds; ++r) {
    theirs.push_back(peerSetUp(root));
    ours.push_back(tolvaneSetUp(root, probeFolder, sink, reports, r));
    floors.push_back(programCpuSeconds(TOLVANE_BENCH_DIR "/walk_floor", root.constData()));
  }
  const double peerSetup = median(theirs), ourSetup = median(ours);
  std::printf("recursive set-up, %d folders (median of %d):\n", folders, rounds);
  std::printf("  inotifywait -m -r until \"Watches established.\": %.3f s\n", peerSetup);
  std::printf("  Tolvane until the first event is delivered:      %.3f s\n", ourSetup);
  std::printf("  ratio Tolvane / inotifywait: %.2f (target <= 1.0)\n", ourSetup / peerSetup);
  std::printf(
      "  Tolvane's CPU %.3f s, the C walker's (walk_floor) %.3f s: ratio %.2f (regression check: about "
      "1.5)\n",
      median(gSetUpCpu), median(floors), median(gSetUpCpu) / median(floors));

  // Idle: both watch the tree, side by side, with nothing happening.
  std::unique_ptr<QProcess> peer, peerEmpty;
  std::unique_ptr<TDirectoryMonitor> monitor;
  const QByteArray empty = QFile::encodeName(dir.path()) + "/empty";
  ::mkdir(empty.constData(), 0755);
  peerSetUp(empty, &peerEmpty);
  peerSetUp(root, &peer);
  const long rssBefore = rssKb(0);
  const size_t heapBefore = mallinfo2().uordblks;
  tolvaneSetUp(root, probeFolder, sink, reports, rounds, &monitor);
  const long rssWatching = rssKb(0);
  const size_t heapWatching = mallinfo2().uordblks;
  QCoreApplication::processEvents();
  const double peerCpu0 = childCpuSeconds(peer->processId());
  const double ourCpu0 = processCpuSeconds();
  QElapsedTimer clock;
  clock.start();
  QTimer::singleShot(idleSeconds * 1000, &app, &QCoreApplication::quit);
  app.exec();
  const double wall = double(clock.nsecsElapsed()) / 1e9;
  const double peerCpu = childCpuSeconds(peer->processId()) - peerCpu0;
  const double ourCpu = processCpuSeconds() - ourCpu0;
  std::printf("idle, %d s watching %d folders:\n", idleSeconds, folders);
  std::printf("  inotifywait: %.3f s CPU = %.4f %% of a core, RSS %ld kB\n", peerCpu, 100 * peerCpu / wall,
              rssKb(peer->processId()));
  std::printf("  Tolvane:     %.3f s CPU = %.4f %% of a core (target < 0.05 %%), watches cost %ld kB RSS\n",
              ourCpu, 100 * ourCpu / wall, rssWatching - rssBefore);
  std::printf(
      "  ratio Tolvane / inotifywait: %s\n",
      peerCpu > 0 ? QByteArray::number(ourCpu / peerCpu, 'f', 2).constData() : "n/a (peer used no CPU)");
  // The peer's watches: its RSS on the tree less its RSS on one empty folder. Ours: the heap the
  // watch holds (the RSS grows less where the rounds before left free heap behind).
  const double peerPerFolder = double(rssKb(peer->processId()) - rssKb(peerEmpty->processId())) / folders;
  const double ourPerFolder = (double(heapWatching) - double(heapBefore)) / 1024 / folders;
  std::printf(
      "  memory per watched folder: Tolvane %.2f kB, inotifywait %.2f kB: ratio %.2f (regression check: "
      "about 0.45)\n",
      ourPerFolder, peerPerFolder, peerPerFolder > 0 ? ourPerFolder / peerPerFolder : 0.0);
  peerEmpty->kill();
  peerEmpty->waitForFinished();

  // Burst: both see the same files created at once in a folder of the tree.
  const int burstFiles = envInt("TOLVANE_BENCH_BURST", 10000);
  const QByteArray burstFolder = root + "/burst";
  ::mkdir(burstFolder.constData(), 0755);
  QCoreApplication::processEvents();
  QThread::msleep(200);
  QCoreApplication::processEvents();
  sink.burstPrefix = burstFolder + "/";
  const double peerCpuB0 = childCpuSeconds(peer->processId());
  const double ourCpuB0 = processCpuSeconds();
  QElapsedTimer burstClock;
  burstClock.start();
  createBurst(burstFolder, burstFiles);
  const double burstSeconds = double(burstClock.nsecsElapsed()) / 1e9;
  while (sink.burst.size() < burstFiles && burstClock.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const double delivered = double(burstClock.nsecsElapsed()) / 1e9;
  QThread::msleep(300);  // the peer's last lines
  QCoreApplication::processEvents();
  const double peerCpuB = childCpuSeconds(peer->processId()) - peerCpuB0;
  const double ourCpuB = processCpuSeconds() - ourCpuB0;
  std::printf("burst, %d files created in %.3f s by another process:\n", burstFiles, burstSeconds);
  std::printf("  inotifywait -m -r (output to /dev/null): %.3f s CPU\n", peerCpuB);
  std::printf("  Tolvane monitor: %.3f s CPU, %lld of %d files reported (%d events), last after %.3f s\n",
              ourCpuB, qint64(sink.burst.size()), burstFiles, sink.burstEvents, delivered);
  std::printf("  ratio Tolvane / inotifywait: %.2f\n", peerCpuB > 0 ? ourCpuB / peerCpuB : 0.0);

  monitor.reset();
  reports->detach();
  peer->kill();
  peer->waitForFinished();
  return 0;
}
