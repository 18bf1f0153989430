// One polling pass over local trees of 60,000 and 300,000 files in folders of 100, side by side
// with its peer `find DIR -type f -printf '%s %T@\n'` and its floor `pollpass_floor` (a C program
// that makes only the pass's system calls: getdents64 and one statx per file), all on the same
// tree with a warm cache, alternating, TOLVANE_BENCH_ROUNDS times (default 5): the CPU time of a
// pass (Tolvane's: the thread's own; the peers': the child's user and system time), the median of
// each and the ratios; then the heap the monitor keeps per remembered file. Last, a polling monitor
// as a session runs it, with PollEverySeconds 1 over 60,000 files for TOLVANE_BENCH_POLL_SECONDS
// seconds (default 10): the share of a core the process spends polling a steady tree.
//
//   pollpass_bench [--tree DIR]      TOLVANE_BENCH_POLL_SIZES="60000 300000"
// The trees are made under DIR (default: a fresh folder in $TMPDIR or /tmp) and removed at the end
// unless --tree names an existing one.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "base/appfolders.h"
#include "watch/locallisting.h"
#include "watch/mainthreadsink.h"
#include "watch/pollmonitor.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

QString gTree;  // ends in "/"

// Takes what a pass reports and drops it, on the calling thread (the benchmark calls the pass
// directly).
class TDropSink final : public TMonitorSink {
 public:
  void monitorEvents(std::vector<TFileRecord>&& records, std::shared_ptr<TModificationGate>) override {
    events += records.size();
  }
  void monitorProgress(const QString&) override {}
  void monitorLost(const QString&) override {}
  void monitorBarrier(quint64) override {}
  void monitorRecovered(const QByteArray&, std::vector<TFileRecord>&& records,
                        std::shared_ptr<TModificationGate>, bool) override {
    events += records.size();
  }
  size_t events = 0;
};

void makeTree(const QString& root, int folders) {
  for (int d = 0; d < folders; ++d) {
    const QString folder = root + QString("folder%1/").arg(d, 4, 10, QChar('0'));
    QDir().mkpath(folder);
    for (int f = 0; f < kFilesPerFolder; ++f) {
      QFile file(folder + QString("file%1.dat").arg(f, 3, 10, QChar('0')));
      if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(file.fileName()));
        std::exit(1);
      }
    }
  }
}

// A tree of `files` files in folders of 100 under root/<files>/ (made unless there).
QString treeOf(const QString& root, int files) {
  const QString tree = root + QString::number(files) + '/';
  const int folders = files / kFilesPerFolder;
  if (!QFile::exists(tree + QString("folder%1/file099.dat").arg(folders - 1, 4, 10, QChar('0')))) {
    std::printf("making %d files in %d folders under %s\n", files, folders, qPrintable(tree));
    std::fflush(stdout);
    makeTree(tree, folders);
  }
  return tree;
}

std::unique_ptr<TPollMonitor> monitorOf(const QString& tree) {
  return std::make_unique<TPollMonitor>(std::make_unique<TLocalListing>(QFile::encodeName(tree)),
                                        QStringLiteral("*.*"), nullptr, false, 60, true,
                                        std::make_shared<TDropSink>());
}

double threadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The user and system time of a shell command (a child and its children), output dropped.
double commandCpuSeconds(const std::string& command) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", (command + " > /dev/null").c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage u{};
  ::wait4(child, &status, 0, &u);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One size: a pass of Tolvane's, of find and of the floor, alternating, and the memory kept.
void comparePasses(const QString& root, int files, int rounds) {
  const QString tree = treeOf(root, files);
  const std::string find = QStringLiteral("find '%1' -type f -printf '%s %T@\\n'").arg(tree).toStdString();
  const std::string floor = QStringLiteral(TOLVANE_BENCH_DIR "/pollpass_floor '%1'").arg(tree).toStdString();
  malloc_trim(0);
  const size_t heapBefore = mallinfo2().uordblks;
  auto monitor = monitorOf(tree);
  monitor->scanFolderPrelim();  // remembers the tree, and warms the cache for all three
  const size_t heapAfter = mallinfo2().uordblks;
  if (monitor->rememberedCount() != files)
    std::printf("  (remembered %d of %d)\n", monitor->rememberedCount(), files);
  std::vector<double> ours, finds, floors;
  for (int r = 0; r < rounds; ++r) {
    finds.push_back(commandCpuSeconds(find));
    floors.push_back(commandCpuSeconds(floor));
    const double t0 = threadCpuSeconds();
    monitor->scanFolderPrelim();
    ours.push_back(threadCpuSeconds() - t0);
  }
  const double o = median(ours), f = median(finds), c = median(floors);
  std::printf("polling pass, %d files in %d folders (CPU, median of %d):\n", files, files / kFilesPerFolder,
              rounds);
  std::printf("  Tolvane %.1f ms, find %.1f ms, C floor %.1f ms\n", 1000 * o, 1000 * f, 1000 * c);
  std::printf("  ratio Tolvane / find: %.2f (target <= 1.0); Tolvane / C floor: %.2f (target <= 1.25)\n",
              o / f, o / c);
  const double nameBytes = double(QFile::encodeName(tree).size()) + 22.0;  // "folderNNNN/fileNNN.dat"
  std::printf("  memory per remembered file: %.1f bytes (target <= 100; its full name is %.0f bytes)\n",
              (double(heapAfter) - double(heapBefore)) / files, nameBytes);
  std::fflush(stdout);
}

// CPU seconds of this process's threads so far, to the nanosecond (the first field of each
// thread's schedstat).
double cpuSeconds() {
  double ns = 0;
  QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile f(tasks.filePath(tid) + QStringLiteral("/schedstat"));
    if (f.open(QIODevice::ReadOnly)) ns += f.readAll().split(' ').value(0).toDouble();
  }
  return ns / 1e9;
}

// Collects nothing: the reports of a steady tree are only the progress lines.
class TDropHandler final : public TMonitorHandler {
 public:
  void monitorEvents(const std::vector<TFileRecord>& records) override { events += records.size(); }
  void monitorProgress(const QString&) override { ++lines; }
  void monitorLost(const QString&) override {}
  void monitorBarrier(quint64) override {}
  size_t events = 0;
  size_t lines = 0;
};

// A polling monitor as a session runs it (PollEverySeconds 1, its worker thread, the poll timer
// on the main thread) over a tree of `files` files in folders of 100, for `seconds` seconds
// after its first pass: the share of a core the process spends (warm cache).
void pollEverySecond(const QString& root, int files, int seconds) {
  const int folders = files / kFilesPerFolder;
  if (!QFile::exists(root + QString("folder%1/file099.dat").arg(folders - 1, 4, 10, QChar('0')))) {
    std::printf("making %d files in %d folders under %s\n", files, folders, qPrintable(root));
    makeTree(root, folders);
  }
  TDropHandler handler;
  auto sink = std::make_shared<TMainThreadSink>(&handler);
  TPollMonitor monitor(std::make_unique<TLocalListing>(QFile::encodeName(root)), QStringLiteral("*.*"),
                       nullptr, false, 1, true, sink);
  std::atomic<bool> cancelled{false};
  monitor.prepare(cancelled);
  monitor.start();
  while (monitor.passRunning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  if (monitor.rememberedCount() != files)
    std::printf("  (remembered %d of %d)\n", monitor.rememberedCount(), files);
  const size_t lines0 = handler.lines;
  QElapsedTimer clock;
  clock.start();
  const double cpu0 = cpuSeconds();
  QTimer::singleShot(seconds * 1000, QCoreApplication::instance(), &QCoreApplication::quit);
  QCoreApplication::exec();
  const double cpu = cpuSeconds() - cpu0;
  const double wall = double(clock.nsecsElapsed()) / 1e9;
  monitor.stop();
  sink->detach();
  // Each pass says "Polling <folder>" once per folder it lists.
  const double passes = double(handler.lines - lines0) / double(folders + 1);
  std::printf(
      "polling %d files every second for %.1f s: %.0f passes, %.3f s CPU = %.1f %% of a core "
      "(target < 10 %%), %.1f ms CPU per pass\n",
      files, wall, passes, cpu, 100 * cpu / wall, passes > 0 ? 1000 * cpu / passes : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Run as the staged program, with its diagnostic log in a private folder.
  setModuleFileNameForTesting(QStringLiteral(TOLVANE_STAGE_DIR "/tolvane"));
  QTemporaryDir data(QDir::tempPath() + "/tolvane-pollbench-data-XXXXXX");
  qputenv("LOCALAPPDATA", QFile::encodeName(data.path()));

  std::unique_ptr<QTemporaryDir> temp;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--tree") gTree = QString::fromLocal8Bit(argv[i + 1]);
  if (gTree.isEmpty()) {
    temp = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/tolvane-pollbench-XXXXXX");
    gTree = temp->path();
  }
  if (!gTree.endsWith('/')) gTree += '/';

  bool ok = false;
  int rounds = qEnvironmentVariableIntValue("TOLVANE_BENCH_ROUNDS", &ok);
  if (!ok || rounds <= 0) rounds = 5;
  const QString sizes = qEnvironmentVariable("TOLVANE_BENCH_POLL_SIZES", QStringLiteral("60000 300000"));
  for (const QString& size : sizes.split(' ', Qt::SkipEmptyParts)) comparePasses(gTree, size.toInt(), rounds);

  int seconds = qEnvironmentVariableIntValue("TOLVANE_BENCH_POLL_SECONDS", &ok);
  if (!ok || seconds <= 0) seconds = 10;
  pollEverySecond(treeOf(gTree, 60000), 60000, seconds);
  return 0;
}
