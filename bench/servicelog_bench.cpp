// The service log channel under load: 4 desktop clients (TServiceLogClient, each with its reading
// thread) follow a service's live log on 127.0.0.1 while the engine adds 10,000 lines.
//   paced: each line is added once the previous one reached all 4 clients; prints the median
//          (and 99th percentile) time addLog takes per line (target < 50 us) and the median time
//          from addLog until the line has reached all 4 clients' main-thread signal (target
//          < 10 ms);
//   burst: 10,000 lines added back to back; prints addLog's median and the lines per second
//          until the last line reached all 4 clients.
// A timing program, not a Google Benchmark: the figures are latencies of single lines.
// TOLVANE_BENCH_CLIENTS sets another number of clients.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "base/appfolders.h"
#include "logging/livelog.h"
#include "service/servicelogclient.h"
#include "service/servicelogserver.h"

namespace {
using TClock = std::chrono::steady_clock;
const int kClients = qEnvironmentVariableIsSet("TOLVANE_BENCH_CLIENTS")
                         ? qEnvironmentVariableIntValue("TOLVANE_BENCH_CLIENTS")
                         : 4;
constexpr int kLines = 10000;

double micros(TClock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void waitUntil(const std::function<bool()>& done) {
  const TClock::time_point until = TClock::now() + std::chrono::seconds(60);
  while (!done() && TClock::now() < until)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}
}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  // Private folders: the diagnostic log goes there.
  qputenv("HOME", QFile::encodeName(dir.path()));
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
  QCoreApplication app(argc, argv);
  setModuleFileNameForTesting(QStringLiteral(TOLVANE_STAGE_DIR "/tolvane"));

  TLiveLog live;
  for (int i = 0; i < 1000; ++i) live.addLog(QStringLiteral("[Main]  => earlier line %1").arg(i));
  TServiceLogServer server(live);
  server.Activate(0);
  std::vector<std::unique_ptr<TServiceLogClient>> clients(kClients);
  std::vector<int> received(kClients);
  std::vector<char> current(kClients);
  for (int c = 0; c < kClients; ++c) {
    clients[c] = std::make_unique<TServiceLogClient>();
    QObject::connect(clients[c].get(), &TServiceLogClient::currentLogReceived, [&, c] { current[c] = true; });
    QObject::connect(clients[c].get(), &TServiceLogClient::lineReceived, [&, c] { ++received[c]; });
    clients[c]->connectTo(server.port());
  }
  waitUntil([&] { return std::all_of(current.begin(), current.end(), [](bool b) { return b; }); });
  const auto allHave = [&](int n) {
    return std::all_of(received.begin(), received.end(), [n](int r) { return r >= n; });
  };

  // A typical run line, 80-odd characters.
  const auto text = [](int i) {
    return QStringLiteral("[%1]  => Running once per file \"/opt/scripts/convert.sh\" /srv/inbox/file-%1.dat")
        .arg(i);
  };
  std::vector<double> addLogUs, reachUs;
  addLogUs.reserve(kLines);
  reachUs.reserve(kLines);
  int sent = 0;
  for (int i = 0; i < kLines; ++i) {
    const TClock::time_point start = TClock::now();
    live.addLog(text(i));
    const TClock::time_point added = TClock::now();
    ++sent;
    waitUntil([&] { return allHave(sent); });
    reachUs.push_back(micros(TClock::now() - start));
    addLogUs.push_back(micros(added - start));
  }
  std::printf("servicelog paced: %d lines, %d clients\n", kLines, kClients);
  std::printf("  addLog per line:        median %.1f us, 99%% %.1f us (target < 50 us)\n",
              percentile(addLogUs, 0.5), percentile(addLogUs, 0.99));
  std::printf("  line reaches %d clients: median %.3f ms, 99%% %.3f ms (target < 10 ms)\n", kClients,
              percentile(reachUs, 0.5) / 1000, percentile(reachUs, 0.99) / 1000);

  std::vector<double> burstUs;
  burstUs.reserve(kLines);
  const TClock::time_point burstStart = TClock::now();
  for (int i = 0; i < kLines; ++i) {
    const TClock::time_point start = TClock::now();
    live.addLog(text(kLines + i));
    burstUs.push_back(micros(TClock::now() - start));
  }
  sent += kLines;
  waitUntil([&] { return allHave(sent); });
  const double seconds = std::chrono::duration<double>(TClock::now() - burstStart).count();
  std::printf("servicelog burst: %d lines back to back, %d clients\n", kLines, kClients);
  std::printf("  addLog per line:        median %.1f us\n", percentile(burstUs, 0.5));
  std::printf("  all lines at all %d clients after %.3f s: %.0f lines per second\n", kClients, seconds,
              kLines / seconds);
  const bool complete = allHave(sent) && server.connectionCount() == kClients;
  if (!complete) std::printf("  LINES LOST OR CONNECTIONS CLOSED\n");
  for (auto& c : clients) c->disconnectFrom();
  server.Deactivate();
  return complete ? 0 : 1;
}
