// The desktop's side of the log channel on real sockets on 127.0.0.1: against the service's
// server, and against fake services written here that send what a real one never would.
#include "service/servicelogclient.h"

#include <gtest/gtest.h>

#include <QProcess>

#include "base/exception.h"
#include "channeltestsupport.h"
#include "logging/livelog.h"
#include "service/servicelogserver.h"
#include "testenv.h"

using channeltest::TRawListener;

namespace {
// A fixed clock gives every live-log line the stamp "20230501 14:03:07 ", so the expected lines
// can be written out.
QDateTime fixedTime() { return QDateTime(QDate(2023, 5, 1), QTime(14, 3, 7)); }

// What a client hands the main thread.
struct TReceived {
  // Both the CurrentLog batch and each pushed line are appended to lines in arrival order;
  // currentLogs counts the batches.
  explicit TReceived(TServiceLogClient& client) {
    QObject::connect(&client, &TServiceLogClient::currentLogReceived,
                     [this](const QStringList& l) { lines << l, ++currentLogs; });
    QObject::connect(&client, &TServiceLogClient::lineReceived, [this](const QString& l) { lines << l; });
    QObject::connect(&client, &TServiceLogClient::disconnected, [this] { ++disconnects; });
  }
  QStringList lines;
  int currentLogs = 0;
  int disconnects = 0;
};

// Returns the message of the TException that connectTo throws, or an empty string when it
// connects.
QString connectError(TServiceLogClient& client, quint16 port) {
  try {
    client.connectTo(port);
  } catch (const TException& e) {
    return e.message();
  }
  return QString();
}
}  // namespace

TEST(ServiceLogClient, ReceivesTheServiceLogAndNoticesTheEnd) {
  TLiveLog live;
  live.setClockForTesting(fixedTime);
  QStringList all;
  // addLog returns the line as stamped, which is exactly what the client must deliver.
  for (const char* text : {"a", "b", "c"}) all << live.addLog(QLatin1String(text));
  TServiceLogServer server(live);
  // Port 0 lets the server pick a free port, read back through port().
  server.Activate(0);
  TServiceLogClient client;
  TReceived got(client);
  client.connectTo(server.port());
  EXPECT_TRUE(client.isConnected());
  ASSERT_TRUE(testenv::waitFor([&] { return got.currentLogs == 1; }));
  EXPECT_EQ(got.lines, all);
  all << live.addLog(QStringLiteral("d")) << live.addLog(QStringLiteral("caf\u00e9"));
  ASSERT_TRUE(testenv::waitFor([&] { return got.lines.size() == 5; }));
  // Each character outside 7-bit ASCII arrives as one "?".
  EXPECT_EQ(got.lines.last(), QStringLiteral("20230501 14:03:07 caf?"));

  // The service stops: the client notices once.
  server.Deactivate();
  ASSERT_TRUE(testenv::waitFor([&] { return got.disconnects == 1; }));
  EXPECT_FALSE(client.isConnected());

  // A second connect receives the whole log again; disconnecting says so once.
  server.Activate(0);
  client.connectTo(server.port());
  ASSERT_TRUE(testenv::waitFor([&] { return got.currentLogs == 2; }));
  // The second connection's CurrentLog repeats all five lines, so lines now holds ten.
  EXPECT_EQ(got.lines.mid(5).size(), 5);
  client.disconnectFrom();
  EXPECT_FALSE(client.isConnected());
  EXPECT_EQ(got.disconnects, 2);
  // A second disconnectFrom and a line added after it must change nothing: no further disconnected
  // signal and no eleventh line.
  client.disconnectFrom();
  live.addLog(QStringLiteral("e"));
  // The predicate is never true, so this only waits its 200 ms for anything late to arrive.
  testenv::waitFor([] { return false; }, 200);
  EXPECT_EQ(got.disconnects, 2);
  EXPECT_EQ(got.lines.size(), 10);
  // The server drops the connection on its side too once the client has left.
  EXPECT_TRUE(testenv::waitFor([&] { return server.connectionCount() == 0; }));
}

TEST(ServiceLogClient, ConnectNamesTheReason) {
  quint16 port;
  {
    // The listener closes at the end of this block, leaving a port that nothing listens on.
    TRawListener closed;
    port = closed.port();
  }
  TServiceLogClient client;
  EXPECT_EQ(connectError(client, port), QStringLiteral("Connection refused"));
  EXPECT_FALSE(client.isConnected());
}

TEST(ServiceLogClient, TrustsNoListenerOfAnotherAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as nobody";
  QProcess fake;
  fake.start(QStringLiteral("setpriv"),
             {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
              QStringLiteral("--clear-groups"), QStringLiteral(TOLVANE_PYTHON), QStringLiteral("-c"),
              QStringLiteral("import socket,sys,time\n"
                             "s = socket.socket()\n"
                             "s.bind(('127.0.0.1', 0))\n"
                             "s.listen()\n"
                             "print(s.getsockname()[1], flush=True)\n"
                             "c, _ = s.accept()\n"
                             "c.sendall(b'CurrentLog\\r\\n')\n"
                             "time.sleep(5)\n")});
  // The fake prints its port once it listens, so reading that line means connecting can start.
  ASSERT_TRUE(fake.waitForReadyRead(10000));
  const quint16 port = quint16(fake.readLine().trimmed().toUInt());
  TServiceLogClient client;
  TReceived got(client);
  EXPECT_EQ(
      connectError(client, port),
      QStringLiteral("The listener on 127.0.0.1:%1 belongs to account nobody (65534), which is neither root, "
                     "the service's account nor a member of group \"tolvane\"")
          .arg(port));
  EXPECT_FALSE(client.isConnected());
  // The service's account is trusted.
  client.setServiceAccount(65534);
  client.connectTo(port);
  EXPECT_TRUE(client.isConnected());
  client.disconnectFrom();
  fake.kill();
  fake.waitForFinished();
}

// A fake service that sends what a real one never would: the client ends the connection.
TEST(ServiceLogClient, EndsTheConnectionWhenTheServiceExceedsABound) {
  const QByteArray header = "HaveLog\r\n";
  // Cases with an empty expected list break a bound. The exact 64 KiB length is still accepted, so
  // that bound is inclusive, and each byte above 127 becomes one "?".
  struct TCase {
    const char* name;
    QByteArray bytes;
    QStringList expected;  // what reaches the main thread before the end
  } cases[] = {
      {"count above 1,000", "CurrentLog\r\n" + QByteArray("\0\0\x03\xe9", 4), {}},
      {"negative count", "CurrentLog\r\n" + QByteArray("\xff\xff\xff\xff", 4), {}},
      {"length above 64 KiB", header + QByteArray("\0\x01\0\x01", 4) + QByteArray(65537, 'x'), {}},
      {"length of 64 KiB",
       header + QByteArray("\0\x01\0\0", 4) + QByteArray(65536, 'x'),
       {QString(65536, QLatin1Char('x'))}},
      {"bytes above 127", header + QByteArray("\0\0\0\5", 4) + "caf\xc3\xa9", {QStringLiteral("caf??")}},
      {"command line above 4 KiB", QByteArray(4097, 'C') + "\r\n", {}},
      {"CurrentLog line above 64 KiB",
       "CurrentLog\r\n" + QByteArray("\0\0\0\1", 4) + QByteArray(65537, 'x') + "\r\n",
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own listener and client, so one case's end cannot reach the next.
    TRawListener fake;
    TServiceLogClient client;
    TReceived got(client);
    client.connectTo(fake.port());
    // This takes the client's connection on the fake side; the assertion ends the case when none
    // came within the listener's wait.
    TFd connection = fake.accept();
    ASSERT_GE(connection.get(), 0);
    ASSERT_TRUE(writeAll(connection.get(), c.bytes));
    // A bound broken ends the connection from the client's side; the rest ends when the fake
    // service closes.
    if (!c.expected.isEmpty()) {
      // An accepted stream gives the client no reason to end, so the fake closes once the lines
      // have arrived.
      ASSERT_TRUE(testenv::waitFor([&] { return got.lines.size() == c.expected.size(); }));
      connection.close();
    }
    // Whichever side ended the connection, the client must report exactly one disconnect.
    ASSERT_TRUE(testenv::waitFor([&] { return got.disconnects == 1; }));
    EXPECT_EQ(got.lines, c.expected);
    EXPECT_FALSE(client.isConnected());
  }
}
