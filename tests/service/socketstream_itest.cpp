// The non-blocking TCP stream and listener under the log channel, on real sockets on 127.0.0.1
// against plain blocking peers.
#include "service/socketstream.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>

#include "channeltestsupport.h"
#include "service/socketlistener.h"
#include "testenv.h"

using channeltest::TRawClient;
using channeltest::TRawListener;

namespace {
// A connected pair: the stream's end accepted from a listener, the peer a blocking client.
struct TPair {
  // Members are built in declaration order: the listener exists before the peer connects to its
  // port, and the peer has connected before accept takes the connection.
  TRawListener listener;
  TRawClient peer{listener.port()};
  TSocketStream stream{listener.accept()};
};

// Records each signal in order; on readyRead it drains readAll, so input gathers every byte
// received.
struct TSignals {
  explicit TSignals(TSocketStream& s) {
    QObject::connect(&s, &TSocketStream::readyRead, [this, &s] {
      events << QStringLiteral("read");
      input += s.readAll();
    });
    QObject::connect(&s, &TSocketStream::closed,
                     [this](const QString& reason) { events << QStringLiteral("closed:") + reason; });
  }
  QStringList events;
  QByteArray input;
};
}  // namespace

TEST(SocketStream, KnowsBothEndsAndDeliversAWriteLargerThanTheKernelTakesAtOnce) {
  TPair p;
  ASSERT_TRUE(p.peer.connected());
  ASSERT_TRUE(p.stream.isOpen());
  EXPECT_TRUE(p.stream.local().IPv4);
  // The address is held as a number in host byte order.
  EXPECT_EQ(p.stream.local().Address, 0x7f000001u);
  EXPECT_EQ(p.stream.local().Text, QStringLiteral("127.0.0.1:%1").arg(p.listener.port()));
  EXPECT_TRUE(p.stream.peer().Text.startsWith(QStringLiteral("127.0.0.1:")));
  EXPECT_NE(p.stream.peer().Port, 0);

  // 16 MiB is more than the socket takes at once, so write must queue the rest and send it as the
  // peer reads. The pattern mixes i*7 with i/4096, so a misplaced or repeated block would differ
  // in the comparison.
  QByteArray big(16 * 1024 * 1024, Qt::Uninitialized);
  for (qsizetype i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 4096);
  p.stream.write(big.first(1000));
  p.stream.write(big.sliced(1000));
  EXPECT_GT(p.stream.bytesToWrite(), 0) << "the rest waits for the peer";
  QByteArray got;
  // The peer's blocking read runs on its own thread while this thread waits, for up to 20 s, for
  // the stream's queue to empty.
  std::thread reader([&] { got = p.peer.read(big.size()); });
  const bool drained = testenv::waitFor([&] { return p.stream.bytesToWrite() == 0; }, 20000);
  reader.join();
  EXPECT_TRUE(drained);
  EXPECT_TRUE(got == big) << "received " << got.size() << " bytes";
}

// Data sent before the peer closes must all arrive through readyRead before closed. closed comes
// exactly once and with an empty reason, and the extra 100 ms gives a second closed signal time to
// appear. A write after the end queues nothing.
TEST(SocketStream, DataBeforeThePeersEndIsReadFirstAndTheEndToldOnce) {
  TPair p;
  TSignals seen(p.stream);
  p.peer.send("200\r\nHelp\r\n");
  p.peer.close();
  ASSERT_TRUE(testenv::waitFor([&] { return seen.events.contains(QStringLiteral("closed:")); }));
  testenv::waitFor([] { return false; }, 100);
  EXPECT_EQ(seen.input, QByteArray("200\r\nHelp\r\n"));
  EXPECT_EQ(seen.events.last(), QStringLiteral("closed:"));
  EXPECT_EQ(seen.events.count(QStringLiteral("closed:")), 1);
  EXPECT_FALSE(p.stream.isOpen());
  p.stream.write("ignored");  // after the end: nothing happens
  EXPECT_EQ(p.stream.bytesToWrite(), 0);
}

// A write to a peer that reset the connection closes the stream from the event loop, never
// inside the write, so the writer is not re-entered in the middle of its work.
TEST(SocketStream, FailedWriteClosesFromTheEventLoopWithoutAReason) {
  TRawListener listener;
  // The peer is a bare socket so that SO_LINGER with a zero timeout can be set on it, which makes
  // close send a reset.
  TFd peer(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(listener.port());
  ASSERT_EQ(::connect(peer.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  TSocketStream stream(listener.accept());
  TSignals seen(stream);
  // The peer resets the connection (no lingering on close).
  const linger reset{1, 0};
  ::setsockopt(peer.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  peer.close();
  stream.write("HaveLog\r\n");
  EXPECT_TRUE(seen.events.isEmpty()) << "told inside write";
  ASSERT_TRUE(testenv::waitFor([&] { return !seen.events.isEmpty(); }));
  testenv::waitFor([] { return false; }, 100);
  // Exactly one closed signal arrives, with an empty reason.
  EXPECT_EQ(seen.events, QStringList{QStringLiteral("closed:")});
  EXPECT_FALSE(stream.isOpen());
}

// abort closes at once and the peer sees the end, yet no signal follows, not even after 100 ms of
// event processing.
TEST(SocketStream, AbortClosesWithoutASignal) {
  TPair p;
  TSignals seen(p.stream);
  p.stream.write("CurrentLog\r\n");
  p.stream.abort();
  EXPECT_FALSE(p.stream.isOpen());
  EXPECT_TRUE(p.peer.closedByPeer());
  testenv::waitFor([] { return false; }, 100);
  EXPECT_TRUE(seen.events.isEmpty());
}

TEST(SocketListener, TakesEveryWaitingConnectionThenNone) {
  TFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is left 0, so bind picks a free port, which getsockname then reads back.
  socklen_t length = sizeof a;
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd.get(), 8), 0);
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &length);
  const quint16 port = ntohs(a.sin_port);
  TSocketListener listener(std::move(fd));
  int signalled = 0;
  std::vector<TFd> accepted;
  QObject::connect(&listener, &TSocketListener::pendingConnections, [&] {
    ++signalled;
    // accept is repeated until it gives a negative descriptor, so one signal can take every
    // waiting connection; signalled may therefore be anywhere from 1 to 3.
    for (TFd c = listener.accept(); c.get() >= 0; c = listener.accept()) accepted.push_back(std::move(c));
  });
  TRawClient c1(port), c2(port), c3(port);
  ASSERT_TRUE(testenv::waitFor([&] { return accepted.size() == 3; }));
  EXPECT_GE(signalled, 1);
  // With all three taken, accept gives a negative descriptor again.
  EXPECT_LT(listener.accept().get(), 0);
}
