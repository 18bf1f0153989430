// One polling pass over a local tree of 100,000 files in 1,000 folders, timed side by side with
// `find DIR -type f -printf '%T@ %p\n' > /dev/null` on the same tree; prints the ratio and the
// memory the monitor keeps per remembered file. Last, a polling monitor as a session runs it, with
// PollEverySeconds 1 over 60,000 files for TOLVANE_BENCH_POLL_SECONDS seconds (default 10): the
// share of a core the process spends polling a steady tree with a warm cache.
//
//   pollpass_bench [--tree DIR] [google benchmark flags]
// The tree is made under DIR (default: a fresh folder in $TMPDIR or /tmp) and removed at the end
// unless --tree names an existing one.
#include <benchmark/benchmark.h>
#include <malloc.h>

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

void makeTree(const QString& root, int folders = kFolders) {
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

std::unique_ptr<TPollMonitor> rememberedTree() {
  auto m = std::make_unique<TPollMonitor>(std::make_unique<TLocalListing>(QFile::encodeName(gTree)),
                                          QStringLiteral("*.*"), nullptr, false, 60, true,
                                          std::make_shared<TDropSink>());
  m->scanFolderPrelim();
  return m;
}

void BM_FindPeer(benchmark::State& state) {
  const std::string command = "find '" + gTree.toStdString() + "' -type f -printf '%T@ %p\\n' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
  }
}

void BM_PollPass(benchmark::State& state) {
  auto m = rememberedTree();
  if (m->rememberedCount() != kFolders * kFilesPerFolder) state.SkipWithError("tree incomplete");
  for (auto _ : state) {
    m->scanFolderPrelim();
  }
}

BENCHMARK(BM_FindPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_PollPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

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

// Heap bytes the monitor holds per remembered file, and how much of it is the name itself.
void reportMemory() {
  malloc_trim(0);
  const size_t before = mallinfo2().uordblks;
  auto m = rememberedTree();
  const size_t after = mallinfo2().uordblks;
  const double files = m->rememberedCount();
  // Average name length: the folder prefix plus "folderNNNN/fileNNN.dat".
  const double nameBytes = QFile::encodeName(gTree).size() + 22.0;
  const double perFile = (double(after) - double(before)) / files;
  std::printf("memory per remembered file: %.1f bytes = %.1f bytes of bookkeeping + %.0f bytes of name\n",
              perFile, perFile - nameBytes, nameBytes);
}

class TRatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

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
  if (!QFile::exists(gTree + "folder0999/file099.dat")) {
    std::printf("making %d files in %d folders under %s\n", kFolders * kFilesPerFolder, kFolders,
                qPrintable(gTree));
    makeTree(gTree);
  }

  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--tree") {
      ++i;
      continue;
    }
    args.push_back(argv[i]);
  }
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double find = reporter.times["BM_FindPeer/min_time:3.000/real_time"];
  const double poll = reporter.times["BM_PollPass/min_time:3.000/real_time"];
  if (find > 0 && poll > 0)
    std::printf("polling pass / find: %.2f (%.1f ms against %.1f ms; target at most 1.0)\n", poll / find,
                poll, find);
  reportMemory();

  bool ok = false;
  int seconds = qEnvironmentVariableIntValue("TOLVANE_BENCH_POLL_SECONDS", &ok);
  if (!ok || seconds <= 0) seconds = 10;
  QTemporaryDir tree60(QDir::tempPath() + "/tolvane-poll60k-XXXXXX");
  pollEverySecond(tree60.path() + '/', 60000, seconds);
  return 0;
}
