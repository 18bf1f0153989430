// The service log channel while another account floods it with connections: a member's desktop
// client (TServiceLogClient, this process's account) follows the live log, and the account
// "nobody" opens connections as fast as the channel closes them (a window of 64 at a time, each
// kept open until the channel refuses it, so that its owner can be found). Needs root.
//   quiet: 2,000 lines added one at a time, each once the previous one reached the client: the
//          median and 99th percentile time from addLog until the line reached the client;
//   flood: the same while nobody's 30,000 connections are refused; also how long the refusals
//          took and how many bytes the diagnostic log grew by.
// A timing program, not a Google Benchmark. TOLVANE_FLOOD_CONNECTIONS sets another flood size.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <unistd.h>

#include "base/appfolders.h"
#include "logging/livelog.h"
#include "logging/logger.h"
#include "service/servicelogclient.h"
#include "service/servicelogserver.h"

namespace {
using TClock = std::chrono::steady_clock;
constexpr int kLines = 2000;
const int kConnections = qEnvironmentVariableIsSet("TOLVANE_FLOOD_CONNECTIONS")
                             ? qEnvironmentVariableIntValue("TOLVANE_FLOOD_CONNECTIONS")
                             : 30000;

double micros(TClock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void waitUntil(const std::function<bool()>& done) {
  const TClock::time_point until = TClock::now() + std::chrono::seconds(60);
  while (!done() && TClock::now() < until)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

// nobody's flood: prints "done <connections> <seconds>" at the end.
const char* const kFlood =
    "import selectors, socket, sys, time\n"
    "port, total, window = int(sys.argv[1]), int(sys.argv[2]), 64\n"
    "sel = selectors.DefaultSelector()\n"
    "opened = closed = 0\n"
    "start = time.time()\n"
    "def open_one():\n"
    "    global opened\n"
    "    s = socket.socket()\n"
    "    s.setblocking(False)\n"
    "    try: s.connect(('127.0.0.1', port))\n"
    "    except BlockingIOError: pass\n"
    "    sel.register(s, selectors.EVENT_READ)\n"
    "    opened += 1\n"
    "print('started', flush=True)\n"
    "while closed < total:\n"
    "    while opened < total and opened - closed < window: open_one()\n"
    "    for key, _ in sel.select(10):\n"
    "        s = key.fileobj\n"
    "        try: data = s.recv(4096)\n"
    "        except OSError: data = b''\n"
    "        if data: continue\n"
    "        sel.unregister(s); s.close(); closed += 1\n"
    "print('done', total, time.time() - start, flush=True)\n";
}  // namespace

int main(int argc, char** argv) {
  if (::geteuid() != 0) {
    std::printf("servicelog flood: skipped (needs root to run the flood as nobody)\n");
    return 0;
  }
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  qputenv("HOME", QFile::encodeName(dir.path()));
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
  qputenv("TEMP", QFile::encodeName(dir.path()));
  QCoreApplication app(argc, argv);
  setModuleFileNameForTesting(QStringLiteral(TOLVANE_STAGE_DIR "/tolvane"));

  TLiveLog live;
  TServiceLogServer server(live);
  server.Activate(0);
  TServiceLogClient client;
  bool current = false;
  int received = 0;
  QObject::connect(&client, &TServiceLogClient::currentLogReceived, [&] { current = true; });
  QObject::connect(&client, &TServiceLogClient::lineReceived, [&] { ++received; });
  client.connectTo(server.port());
  waitUntil([&] { return current; });

  int sent = 0;
  const auto paced = [&](const std::function<bool()>& stop) {
    std::vector<double> reach;
    for (int i = 0; i < kLines && !stop(); ++i) {
      const TClock::time_point start = TClock::now();
      live.addLog(
          QStringLiteral("[%1]  => Running once per file \"/opt/scripts/convert.sh\" /srv/in/f-%1.dat")
              .arg(i));
      ++sent;
      waitUntil([&] { return received >= sent; });
      reach.push_back(micros(TClock::now() - start));
    }
    return reach;
  };
  const std::vector<double> quiet = paced([] { return false; });

  const QString logFile = TLogger::GetLogger()->LogFileName();
  const qint64 logBefore = QFileInfo(logFile).size();
  QProcess flood;
  flood.start(QStringLiteral("setpriv"),
              {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
               QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"),
               QString::fromLatin1(kFlood), QString::number(server.port()), QString::number(kConnections)});
  waitUntil([&] { return flood.canReadLine() || flood.state() == QProcess::NotRunning; });
  flood.readLine();  // "started"
  // Lines while the flood lasts (at most kLines of them).
  const std::vector<double> flooded = paced([&] { return flood.canReadLine(); });
  if (!flood.waitForFinished(300000)) flood.kill();
  const QList<QByteArray> done = flood.readAll().trimmed().split(' ');
  const qint64 logGrowth = QFileInfo(logFile).size() - logBefore;
  QFile log(logFile);
  QByteArray added;
  if (log.open(QIODevice::ReadOnly) && log.seek(logBefore)) added = log.read(4096);

  std::printf("servicelog flood: 1 member client, %d connections of nobody\n", kConnections);
  std::printf("  quiet: a line reaches the client: median %.3f ms, 99%% %.3f ms (%zu lines)\n",
              percentile(quiet, 0.5) / 1000, percentile(quiet, 0.99) / 1000, quiet.size());
  std::printf("  flood: a line reaches the client: median %.3f ms, 99%% %.3f ms (%zu lines)\n",
              percentile(flooded, 0.5) / 1000, percentile(flooded, 0.99) / 1000, flooded.size());
  if (done.size() == 3 && done[0] == "done")
    std::printf("  %s connections refused in %.2f s (%.0f per second); diagnostic log grew by %lld bytes\n",
                done[1].constData(), done[2].toDouble(), done[1].toDouble() / done[2].toDouble(),
                static_cast<long long>(logGrowth));
  else
    std::printf("  FLOOD DID NOT FINISH\n");
  std::printf("  the flood's first diagnostic lines:\n%s\n",
              added.left(added.lastIndexOf('\n', 600)).constData());
  const bool ok = client.isConnected() && received == sent;
  if (!ok) std::printf("  LINES LOST OR THE MEMBER'S CONNECTION CLOSED\n");
  client.disconnectFrom();
  server.Deactivate();
  return ok ? 0 : 1;
}
