// The service's side of the log channel on real sockets on 127.0.0.1, against clients written
// here that speak the wire format byte by byte.
#include "service/servicelogexchange.h"
#include "service/servicelogserver.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <atomic>
#include <thread>
#include <vector>

#include "base/exception.h"
#include "channeltestsupport.h"
#include "engine/watchengine.h"
#include "logging/livelog.h"
#include "testenv.h"

using channeltest::diagnosticLog;
using channeltest::loggedAt;
using channeltest::TRawClient;

namespace {
QDateTime fixedTime() { return QDateTime(QDate(2023, 5, 1), QTime(14, 3, 7)); }
const QString kStamp = QStringLiteral("20230501 14:03:07 ");

class ServiceLogServer : public testing::Test {
 protected:
  void SetUp() override {
    live.setClockForTesting(fixedTime);
    server.Activate(0);
    port = server.port();
  }
  void TearDown() override {
    server.Deactivate();
    TraceChannel = false;
  }
  bool waitConnections(int n) {
    return testenv::waitFor([&] { return server.connectionCount() == n; });
  }

  TLiveLog live;
  TServiceLogServer server{live};
  quint16 port = 0;
};

// A client on a thread of its own: the whole CurrentLog, then HaveLog exchanges until the line
// `last` arrived (or nothing comes for 5 s).
class TFollowingClient final {
 public:
  TFollowingClient(quint16 port, QString last)
      : FThread([this, port, last = std::move(last)] {
          TRawClient c(port);
          received = c.currentLog();
          while (!received.contains(last)) {
            const QString line = c.haveLog();
            if (line.isEmpty()) break;
            received << line;
          }
        }) {}
  ~TFollowingClient() { join(); }
  void join() {
    if (FThread.joinable()) FThread.join();
  }
  QStringList received;

 private:
  std::thread FThread;
};
}  // namespace

TEST_F(ServiceLogServer, SendsCurrentLogAndHaveLogAsTheirExactBytes) {
  live.addLog(QStringLiteral("one"));
  live.addLog(QStringLiteral("Gr\u00fc\u00dfe \U0001F600"));  // outside 7-bit ASCII: one "?" each
  live.addLog(QStringLiteral("two\nlines"));                  // a line break would split the line

  TRawClient c(port);
  EXPECT_EQ(c.readLine(), QByteArray("CurrentLog\r\n"));
  // Added while this client's CurrentLog is under way: it follows, once.
  live.addLog(QStringLiteral("Done."));
  c.send("200\r\n");
  const QByteArray expected = QByteArray("\0\0\0\3", 4) + kStamp.toLatin1() + "one\r\n" + kStamp.toLatin1() +
                              "Gr??e ?\r\n" + kStamp.toLatin1() + "two?lines\r\n";
  EXPECT_EQ(c.read(expected.size()), expected);
  EXPECT_TRUE(c.read(1, 200).isEmpty()) << "nothing before the second reply";
  c.send("200\r\n");

  // Pipelined: the whole exchange comes at once, its bytes as a step-by-step one sends them.
  EXPECT_EQ(c.readLine(), QByteArray("HaveLog\r\n"));
  // "20230501 14:03:07 Done." is 23 characters.
  EXPECT_EQ(c.read(4 + 23), QByteArray("\0\0\0\x17", 4) + "20230501 14:03:07 Done.");
  EXPECT_TRUE(c.read(1, 200).isEmpty());
  c.send("200 OK\r\n");
  c.send("200\r\n");
  EXPECT_TRUE(c.read(1, 300).isEmpty()) << "the line came once";
  EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(ServiceLogServer, SeveralClientsEachReceiveEveryLineOnceAndInOrder) {
  // Clients join while lines keep coming, so some lines are added during their CurrentLog.
  QStringList all;
  std::vector<std::unique_ptr<TFollowingClient>> clients;
  const int kLines = 600;
  const QString last = kStamp + QStringLiteral("line %1").arg(kLines);
  for (int i = 1; i <= kLines; ++i) {
    all << live.addLog(QStringLiteral("line %1").arg(i));
    if (i % 150 == 0) clients.push_back(std::make_unique<TFollowingClient>(port, last));
    if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(clients.size(), 4u);
  for (auto& c : clients) {
    c->join();
    EXPECT_EQ(c->received, all);
  }
}

// addLog announces a line after releasing logCS: a client whose snapshot is taken in between
// has the line in its CurrentLog and must not receive it again.
TEST(ServiceLogServerSnapshot, LineAnnouncedAfterAClientsSnapshotComesOnce) {
  TLiveLog live;
  live.setClockForTesting(fixedTime);
  std::unique_ptr<TFollowingClient> client;
  TServiceLogServer* server = nullptr;
  // Connected before the server: runs first, with the line already in the live log.
  QObject::connect(&live, &TLiveLog::lineAdded, [&](const QString& line) {
    if (!line.endsWith(QLatin1String("trigger"))) return;
    client = std::make_unique<TFollowingClient>(server->port(), kStamp + QStringLiteral("after"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (server->connectionCount() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  TServiceLogServer channel(live);
  server = &channel;
  channel.Activate(0);
  live.addLog(QStringLiteral("trigger"));
  live.addLog(QStringLiteral("after"));
  ASSERT_TRUE(client);
  client->join();
  EXPECT_EQ(client->received,
            (QStringList{kStamp + QStringLiteral("trigger"), kStamp + QStringLiteral("after")}));
}

TEST_F(ServiceLogServer, SilentClientIsClosedAfterItsTimeOutWhileOthersKeepReceiving) {
  server.setReplyTimeout(300);
  TRawClient silent(port);
  EXPECT_TRUE(silent.currentLog().isEmpty());
  TFollowingClient follower(port, kStamp + QStringLiteral("line 20"));
  ASSERT_TRUE(waitConnections(2));
  QStringList all;
  for (int i = 1; i <= 20; ++i) all << live.addLog(QStringLiteral("line %1").arg(i));
  // The silent client receives "HaveLog" and never answers.
  EXPECT_EQ(silent.readLine(), QByteArray("HaveLog\r\n"));
  EXPECT_TRUE(silent.closedByPeer());
  follower.join();
  EXPECT_EQ(follower.received, all);
  EXPECT_TRUE(diagnosticLog().contains(QRegularExpression(QStringLiteral(
      "Service log client 127\\.0\\.0\\.1:\\d+ sent no reply within 300 ms: connection closed"))));
}

TEST_F(ServiceLogServer, HaveLogsArePipelinedUpToTheWindowAndRepliesFreeIt) {
  TRawClient c(port);
  c.currentLog();
  ASSERT_TRUE(waitConnections(1));
  const int window = TServiceLogExchange::kWindow;
  for (int i = 1; i <= window + 50; ++i) live.addLog(QStringLiteral("line %1").arg(i));
  // No reply yet: a whole window of exchanges arrives, and not one more.
  const auto exchange = [&](int i) {
    const QByteArray text = (kStamp + QStringLiteral("line %1").arg(i)).toLatin1();
    return QByteArray("HaveLog\r\n") + serviceLogInt(qint32(text.size())) + text;
  };
  QByteArray expected;
  for (int i = 1; i <= window; ++i) expected += exchange(i);
  EXPECT_EQ(c.read(expected.size()), expected);
  EXPECT_TRUE(c.read(1, 300).isEmpty()) << "the window is full";
  // Ten exchanges answered (two replies each, in one piece): ten more come.
  c.send(QByteArray("200\r\n").repeated(20));
  expected.clear();
  for (int i = window + 1; i <= window + 10; ++i) expected += exchange(i);
  EXPECT_EQ(c.read(expected.size()), expected);
  EXPECT_TRUE(c.read(1, 300).isEmpty());
  // A client that answers step by step receives the rest.
  c.send(QByteArray("200\r\n").repeated(2 * (window - 10)));
  for (int i = window + 11; i <= window + 50; ++i) {
    const QString line = c.haveLog();
    EXPECT_EQ(line, kStamp + QStringLiteral("line %1").arg(i));
  }
  EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(ServiceLogServer, LongLinesBoundTheWindowByTheirBytes) {
  TRawClient c(port);
  c.currentLog();
  ASSERT_TRUE(waitConnections(1));
  const int lines = 40;
  const QString text(60000, QLatin1Char('x'));
  for (int i = 0; i < lines; ++i) live.addLog(text);
  const qsizetype each = 9 + 4 + kStamp.size() + text.size();
  // No reply yet: the exchanges that fit in a mebibyte (the last one passing it), not all 40.
  const qsizetype window = (TServiceLogExchange::kWindowBytes + each - 1) / each;
  ASSERT_LT(window, lines);
  EXPECT_EQ(c.read(window * each).size(), window * each);
  EXPECT_TRUE(c.read(1, 300).isEmpty()) << "the window is full";
  // Each window's replies bring the next one.
  qsizetype got = window;
  while (got < lines) {
    c.send(QByteArray("200\r\n").repeated(2 * int(window)));
    const qsizetype next = qMin(window, lines - got);
    ASSERT_EQ(c.read(next * each).size(), next * each) << "after " << got;
    got += next;
  }
  EXPECT_EQ(got, lines);
}

TEST_F(ServiceLogServer, ClientThatFallsTooFarBehindIsToldHowManyLinesItMissedAndStaysConnected) {
  server.setMaxQueuedLines(5);
  TRawClient slow(port);
  slow.currentLog();
  ASSERT_TRUE(waitConnections(1));
  const int total = TServiceLogExchange::kWindow + 100;
  for (int i = 1; i <= total; ++i) live.addLog(QStringLiteral("line %1").arg(i));
  // It reads only now: every line it did not get is counted in a "missed" line, none is repeated.
  qint64 counted = 0;
  int last = 0, markers = 0;
  const QRegularExpression marker(QStringLiteral("^\\*\\*\\* (\\d+) lines missed \\*\\*\\*$"));
  while (last < total) {
    const QString line = slow.haveLog();
    ASSERT_FALSE(line.isEmpty()) << "after line " << last;
    const QRegularExpressionMatch m = marker.match(line);
    if (m.hasMatch()) {
      ++markers;
      counted += m.captured(1).toLongLong();
      continue;
    }
    const int n = line.section(QLatin1Char(' '), -1).toInt();
    EXPECT_GT(n, last) << "in order, once";
    last = n;
    ++counted;
  }
  EXPECT_GE(markers, 1);
  EXPECT_EQ(counted, total);
  EXPECT_EQ(server.connectionCount(), 1) << "not cut off";
  EXPECT_TRUE(diagnosticLog().contains(QStringLiteral("fell more than 5 lines behind: ")));
  live.addLog(QStringLiteral("after"));
  EXPECT_EQ(slow.haveLog(), kStamp + QStringLiteral("after"));
}

TEST_F(ServiceLogServer, ClientThatDisconnectsMidPushEndsOnlyItsOwnConnection) {
  SetGlobalLogLevel(llDebug);
  TraceChannel = true;
  TRawClient leaving(port);
  TRawClient staying(port);
  leaving.currentLog();
  staying.currentLog();
  ASSERT_TRUE(waitConnections(2));
  const QString first = live.addLog(QStringLiteral("first"));
  EXPECT_EQ(leaving.readLine(), QByteArray("HaveLog\r\n"));
  leaving.send("200\r\n");
  leaving.close();  // before the data
  EXPECT_TRUE(waitConnections(1));
  const QString second = live.addLog(QStringLiteral("second"));
  EXPECT_EQ(staying.haveLog(), first);
  EXPECT_EQ(staying.haveLog(), second);
  const QString log = diagnosticLog();
  EXPECT_TRUE(log.contains(QStringLiteral("  TCP socket got disconnected. Aborting.")));
  EXPECT_TRUE(loggedAt(llInfo, QStringLiteral("disconnected. ")));
  // One line: the entry after it begins on the next line (no call stack in between).
  const QStringList lines = log.split(QStringLiteral("\n"));
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    if (!lines[i].contains(QLatin1String("disconnected. "))) continue;
    bool entry = lines[i + 1].trimmed().isEmpty();
    for (TLogLevel level : {llNone, llError, llWarn, llInfo, llDebug, llFullDebug})
      entry = entry || lines[i + 1].startsWith(LogLevelToName(level) + QLatin1Char(' '));
    EXPECT_TRUE(entry) << lines[i + 1].toStdString();
  }
}

TEST_F(ServiceLogServer, AnswersHelpAndUnknownCommandsAndClosesOnAnOverlongLine) {
  TRawClient c(port);
  c.currentLog();
  c.send("Help\r\n");
  EXPECT_EQ(c.readLine(), QByteArray("100 Help follows\r\n"));
  c.send("garbage in\r\n");
  EXPECT_EQ(c.readLine(), QByteArray("400 Unknown Command\r\n"));
  c.send(QByteArray(4096, 'x') + "\r\n");  // at the bound: still a command
  EXPECT_EQ(c.readLine(), QByteArray("400 Unknown Command\r\n"));
  // Every line the client sends on its own is reported, "Help" too.
  EXPECT_TRUE(loggedAt(llWarn, QStringLiteral("Got command: Help")));
  EXPECT_TRUE(loggedAt(llWarn, QStringLiteral("Got command: garbage in")));
  // Control bytes are escaped as the live log escapes them: a client cannot forge log lines.
  c.send("forged\rERROR \x1b[2Jline\r\n");
  EXPECT_EQ(c.readLine(), QByteArray("400 Unknown Command\r\n"));
  EXPECT_TRUE(loggedAt(llWarn, QStringLiteral("Got command: forged\\x0dERROR \\x1b[2Jline")))
      << diagnosticLog().toStdString();
  // Pushes go on between commands.
  const QString line = live.addLog(QStringLiteral("still served"));
  EXPECT_EQ(c.haveLog(), line);
  c.send(QByteArray(4097, 'x') + "\r\n");
  EXPECT_TRUE(c.closedByPeer());
  EXPECT_TRUE(
      diagnosticLog().contains(QStringLiteral("sent a line longer than 4096 bytes: connection closed")));
}

TEST_F(ServiceLogServer, TracesTheStepsAndRecordsTheTrafficWhenTracing) {
  SetGlobalLogLevel(llDebug);
  TraceChannel = true;
  const QString traffic = testenv::testFolder() + QStringLiteral("intercept-server.log");
  server.setTrafficLog(traffic);
  live.addLog(QStringLiteral("before"));
  TRawClient c(port);
  c.currentLog();
  ASSERT_TRUE(waitConnections(1));
  const QString line = live.addLog(QStringLiteral("after"));
  EXPECT_EQ(c.haveLog(), line);
  c.send("Help\r\n");
  EXPECT_EQ(c.readLine(), QByteArray("100 Help follows\r\n"));
  server.Deactivate();

  const QString log = diagnosticLog();
  for (const char* step : {"sending command CurrentLog", "  result is 200", "sending CurrentLog data",
                           "done writing command CurrentLog", "done command CurrentLog",
                           "Notifying 1 connections of log", "sending command HaveLog",
                           "sending HaveLog data", "done writing command HaveLog", "done command HaveLog"})
    EXPECT_TRUE(log.contains(QLatin1String(step))) << step;
  const QString recorded = QString::fromLatin1(testenv::readFile(traffic));
  for (const char* event : {"Connected", "Sent: CurrentLog<CR><LF>", "Recv: 200<CR><LF>",
                            "Sent: <00><00><00><01>20230501 14:03:07 before<CR><LF>",
                            // A pipelined HaveLog goes out in one piece; replies may arrive together.
                            "Sent: HaveLog<CR><LF><00><00><00><17>20230501 14:03:07 after", "Help<CR><LF>",
                            "Sent: 100 Help follows<CR><LF>", "Disconnected"})
    EXPECT_TRUE(recorded.contains(QLatin1String(event))) << event << "\n" << recorded.toStdString();
}

TEST_F(ServiceLogServer, RefusesAPeerOfAnotherAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the client as nobody";
  // The client runs as nobody: it records what it receives until the service closes.
  QProcess p;
  p.start(QStringLiteral("setpriv"),
          {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
           QStringLiteral("--clear-groups"), QStringLiteral(TOLVANE_PYTHON), QStringLiteral("-c"),
           QStringLiteral("import socket,sys\n"
                          "s = socket.create_connection(('127.0.0.1', %1))\n"
                          "s.settimeout(5)\n"
                          "data = b''\n"
                          "while True:\n"
                          "    b = s.recv(4096)\n"
                          "    if not b: break\n"
                          "    data += b\n"
                          "print('received', len(data))\n")
               .arg(port)});
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.readAllStandardOutput(), QByteArray("received 0\n")) << p.readAllStandardError().toStdString();
  EXPECT_EQ(server.connectionCount(), 0);
  EXPECT_TRUE(diagnosticLog().contains(
      QRegularExpression(QStringLiteral("Service log connection from 127\\.0\\.0\\.1:\\d+ refused: account "
                                        "nobody \\(65534\\) is neither root"))));

  // The service's own account may, though.
  server.setServiceAccount(65534);
  p.start(QStringLiteral("setpriv"),
          {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
           QStringLiteral("--clear-groups"), QStringLiteral(TOLVANE_PYTHON), QStringLiteral("-c"),
           QStringLiteral("import socket\n"
                          "s = socket.create_connection(('127.0.0.1', %1))\n"
                          "s.settimeout(5)\n"
                          "print(s.recv(12))\n")
               .arg(port)});
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.readAllStandardOutput(), QByteArray("b'CurrentLog\\r\\n'\n"));
}

TEST_F(ServiceLogServer, AFloodOfRefusedConnectionsGivesOneWarningAndNoCallStackWhileAMemberIsServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the client as nobody";
  TRawClient member(port);
  ASSERT_EQ(member.currentLog(), QStringList());
  // nobody opens 300 connections, 30 at a time, each until the service closes it.
  QProcess flood;
  flood.start(QStringLiteral("setpriv"),
              {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
               QStringLiteral("--clear-groups"), QStringLiteral(TOLVANE_PYTHON), QStringLiteral("-c"),
               QStringLiteral("import socket\n"
                              "refused = 0\n"
                              "for batch in range(10):\n"
                              "    socks = [socket.create_connection(('127.0.0.1', %1)) for i in range(30)]\n"
                              "    for s in socks:\n"
                              "        s.settimeout(10)\n"
                              "        if s.recv(100) == b'': refused += 1\n"
                              "        s.close()\n"
                              "print('refused', refused)\n")
                   .arg(port)});
  live.addLog(QStringLiteral("during the flood"));
  EXPECT_EQ(member.haveLog(), kStamp + "during the flood");
  ASSERT_TRUE(flood.waitForFinished(60000));
  EXPECT_EQ(flood.readAllStandardOutput(), QByteArray("refused 300\n"))
      << flood.readAllStandardError().toStdString();
  live.addLog(QStringLiteral("after the flood"));
  EXPECT_EQ(member.haveLog(), kStamp + "after the flood");
  member.close();
  ASSERT_TRUE(waitConnections(0));

  const QString log = diagnosticLog();
  EXPECT_EQ(log.count(QStringLiteral("refused: account nobody (65534)")), 1) << log.toStdString();
  // Every line is an entry of its own: no call stack follows a refusal or the member's end.
  static const QRegularExpression entry(
      QStringLiteral(R"(^\w+ \[\d\d/\d\d/\d{4} [\d:]+\] :  \(ThreadID:\d+\) )"));
  for (const QString& line : log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
    EXPECT_TRUE(entry.match(line).hasMatch()) << line.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral(") disconnected. \r\n"))) << log.toStdString();
}

TEST_F(ServiceLogServer, ActivateNamesTheReasonItCannotListen) {
  EXPECT_TRUE(server.Active());
  TLiveLog otherLog;
  TServiceLogServer other(otherLog);
  try {
    other.Activate(port);
    FAIL() << "the port is taken";
  } catch (const TException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Cannot listen on 127.0.0.1:%1: Address already in use").arg(port));
  }
  EXPECT_FALSE(other.Active());
  EXPECT_EQ(other.port(), 0);
  server.Deactivate();
  EXPECT_FALSE(server.Active());
  other.Activate(port);
  EXPECT_EQ(other.port(), port);
  EXPECT_TRUE(TRawClient(port).currentLog().isEmpty());
}
