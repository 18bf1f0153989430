// One polling pass over a local tree of 100,000 files in 1,000 folders, timed side by side with
// `find DIR -type f -printf '%T@ %p\n' > /dev/null` on the same tree; prints the ratio and the
// memory the monitor keeps per remembered file.
//
//   pollpass_bench [--tree DIR] [google benchmark flags]
// The tree is made under DIR (default: a fresh folder in $TMPDIR or /tmp) and removed at the end
// unless --tree names an existing one.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "base/appfolders.h"
#include "watch/pollmonitor.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

QString gTree;  // ends in "/"
QObject* gTarget = nullptr;

void makeTree(const QString& root) {
  for (int d = 0; d < kFolders; ++d) {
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

// Delivers what a pass posted (the progress texts) to a receiver that drops them.
void drainEvents() { QCoreApplication::sendPostedEvents(gTarget); }

std::unique_ptr<TPollMonitor> rememberedTree() {
  auto m = std::make_unique<TPollMonitor>(gTarget, QFile::encodeName(gTree), "*.*", nullptr, false, 60);
  m->setWatchSubFolders(true);
  m->scanFolderPrelim(m->DirectoryToWatch(), true);
  drainEvents();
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
    m->scanFolderPrelim(m->DirectoryToWatch(), false);
    drainEvents();
  }
}

BENCHMARK(BM_FindPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_PollPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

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
  QObject target;
  gTarget = &target;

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
    std::printf("polling pass / find: %.2f (%.1f ms against %.1f ms; target at most 1.5)\n", poll / find,
                poll, find);
  reportMemory();
  return 0;
}
