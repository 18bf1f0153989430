// How many live-log lines per second the service log channel carries on 127.0.0.1, and what a
// burst does to its clients. Desktop clients (TServiceLogClient, each with its reading thread)
// follow a service's live log:
//   throughput: 200,000 lines to 1 client, then to 4 clients; the engine adds lines as fast as the
//               slowest client takes them (never more than 5,000 ahead, so nothing is let go);
//               prints lines per second per client (target: at least 50,000 to one client);
//   burst:      a 50,000-file burst (two lines per file, 100,000 lines) added back to back, far
//               faster than an engine handles files, to 4 clients; prints how many lines each
//               client received, how many it was told it missed ("*** N lines missed ***"), and
//               whether any client was cut off (target: none).
// A timing program, not a Google Benchmark. TOLVANE_BENCH_LINES sets another throughput count.
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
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
const int kLines = qEnvironmentVariableIsSet("TOLVANE_BENCH_LINES")
                       ? qEnvironmentVariableIntValue("TOLVANE_BENCH_LINES")
                       : 200000;
constexpr int kAhead = 5000;
constexpr int kBurstFiles = 50000;

struct TFollower {
  std::unique_ptr<TServiceLogClient> Client;
  qint64 Received = 0;
  qint64 Missed = 0;
  bool Current = false;
  bool Disconnected = false;
};

void waitUntil(const std::function<bool()>& done, int seconds = 120) {
  const TClock::time_point until = TClock::now() + std::chrono::seconds(seconds);
  while (!done() && TClock::now() < until) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

std::vector<std::unique_ptr<TFollower>> follow(TServiceLogServer& server, int count) {
  static const QRegularExpression missed(QStringLiteral("^\\*\\*\\* (\\d+) lines missed \\*\\*\\*$"));
  std::vector<std::unique_ptr<TFollower>> followers;
  for (int i = 0; i < count; ++i) {
    auto f = std::make_unique<TFollower>();
    f->Client = std::make_unique<TServiceLogClient>();
    TFollower* p = f.get();
    QObject::connect(p->Client.get(), &TServiceLogClient::currentLogReceived, [p] { p->Current = true; });
    QObject::connect(p->Client.get(), &TServiceLogClient::lineReceived, [p](const QString& line) {
      if (line.startsWith(QLatin1String("***"))) {
        const QRegularExpressionMatch m = missed.match(line);
        if (m.hasMatch()) {
          p->Missed += m.captured(1).toLongLong();
          return;
        }
      }
      ++p->Received;
    });
    QObject::connect(p->Client.get(), &TServiceLogClient::disconnected, [p] { p->Disconnected = true; });
    p->Client->connectTo(server.port());
    followers.push_back(std::move(f));
  }
  waitUntil([&] {
    return std::all_of(followers.begin(), followers.end(), [](const auto& f) { return f->Current; });
  });
  return followers;
}

QString runLine(int i) {
  return QStringLiteral("[%1]  => Running once per file \"/opt/scripts/convert.sh\" /srv/inbox/file-%1.dat")
      .arg(i);
}

bool throughput(TLiveLog& live, TServiceLogServer& server, int clients) {
  auto followers = follow(server, clients);
  const auto slowest = [&] {
    qint64 least = kLines;
    for (const auto& f : followers) least = std::min(least, f->Received + f->Missed);
    return least;
  };
  const TClock::time_point start = TClock::now();
  int added = 0;
  while (added < kLines) {
    const qint64 until = std::min<qint64>(kLines, slowest() + kAhead);
    while (added < until) live.addLog(runLine(added++));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  waitUntil([&] { return slowest() >= kLines; });
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  bool ok = true;
  qint64 missed = 0;
  for (const auto& f : followers) {
    ok = ok && !f->Disconnected && f->Received == kLines;
    missed += f->Missed;
  }
  std::printf(
      "servicelog throughput: %d lines to %d client%s in %.2f s: %.0f lines per second per client%s\n",
      kLines, clients, clients == 1 ? "" : "s", seconds, kLines / seconds,
      clients == 1 ? " (target >= 50,000)" : "");
  if (!ok) std::printf("  LINES LOST (%lld missed) OR A CLIENT CUT OFF\n", static_cast<long long>(missed));
  for (auto& f : followers) f->Client->disconnectFrom();
  waitUntil([&] { return server.connectionCount() == 0; }, 10);
  return ok;
}

bool burst(TLiveLog& live, TServiceLogServer& server, int clients) {
  auto followers = follow(server, clients);
  const int lines = 2 * kBurstFiles;
  const TClock::time_point start = TClock::now();
  for (int i = 0; i < kBurstFiles; ++i) {
    live.addLog(runLine(i));
    live.addLog(QStringLiteral("[%1]  => Finished").arg(i));
  }
  const double adding = std::chrono::duration<double>(TClock::now() - start).count();
  const auto done = [&] {
    return std::all_of(followers.begin(), followers.end(),
                       [&](const auto& f) { return f->Disconnected || f->Received + f->Missed >= lines; });
  };
  waitUntil(done);
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  std::printf(
      "servicelog burst: %d files (%d lines) added in %.2f s (%.0f lines/s), %d clients, all through "
      "after %.2f s\n",
      kBurstFiles, lines, adding, lines / adding, clients, seconds);
  bool ok = true;
  for (size_t i = 0; i < followers.size(); ++i) {
    const TFollower& f = *followers[i];
    std::printf("  client %zu: %lld lines received, %lld told as missed, %s\n", i + 1,
                static_cast<long long>(f.Received), static_cast<long long>(f.Missed),
                f.Disconnected ? "CUT OFF" : "still connected");
    ok = ok && !f.Disconnected && f.Received + f.Missed == lines;
  }
  ok = ok && server.connectionCount() == clients;
  for (auto& f : followers) f->Client->disconnectFrom();
  return ok;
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
  bool ok = throughput(live, server, 1);
  ok = throughput(live, server, 4) && ok;
  ok = burst(live, server, 4) && ok;
  server.Deactivate();
  return ok ? 0 : 1;
}
