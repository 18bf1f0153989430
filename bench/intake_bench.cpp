// Event intake and settling over the pending list: n files arrive (code 1), each is written to
// again (code 3: a lookup by name and a re-armed wait), a few are renamed away (code 4), and one
// settling tick in run mode 1 hands them all on. The time per event must stay flat as n grows
// (linear total), which the complexity fit at the end shows.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <vector>

#include "engine/pendingfiles.h"

namespace {

std::vector<QByteArray> makeNames(int n) {
  std::vector<QByteArray> names;
  names.reserve(size_t(n));
  for (int i = 0; i < n; ++i)
    names.push_back("/srv/inbox/batch-" + QByteArray::number(i / 1000) + "/file-" + QByteArray::number(i) +
                    ".dat");
  return names;
}

void BM_IntakeAndSettle(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::vector<QByteArray> names = makeNames(n);
  TIntakeOptions intake;
  intake.NewWaitSeconds = 0;
  const TSettleOptions settle{1, false, 60};
  size_t handedOn = 0;
  for (auto _ : state) {
    TPendingFiles files;
    for (const QByteArray& name : names) intakeEvent(files, 1, name, intake);
    for (const QByteArray& name : names) intakeEvent(files, 3, name, intake);
    for (int i = 0; i < n; i += 100) intakeEvent(files, 4, names[size_t(i)], intake);
    const TSettleResult r = settleTick(files, settle, nullptr);
    handedOn = r.batch.size();
    benchmark::DoNotOptimize(handedOn);
  }
  const double events = 2.0 * n + (n + 99) / 100;
  state.SetItemsProcessed(int64_t(state.iterations() * events));
  // Seconds per event (shown with an SI prefix: "60n" is 60 ns).
  state.counters["per_event"] =
      benchmark::Counter(events, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["handed_on"] = double(handedOn);
  state.SetComplexityN(n);
}
BENCHMARK(BM_IntakeAndSettle)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// The worst case of duplicates: one name replaced again and again (a file moved over the same
// target), each arrival standing as an entry of its own, then all removed one by one.
void BM_SameNameArrivals(benchmark::State& state) {
  const int n = int(state.range(0));
  TIntakeOptions intake;
  const QByteArray name = "/srv/inbox/report.csv";
  for (auto _ : state) {
    TPendingFiles files;
    for (int i = 0; i < n; ++i) intakeEvent(files, 1, name, intake);
    for (int i = 0; i < n; ++i) intakeEvent(files, 4, name, intake);
    benchmark::DoNotOptimize(files.count());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * n);
  state.SetComplexityN(n);
}
BENCHMARK(BM_SameNameArrivals)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
