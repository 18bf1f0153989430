/*
 * Drives one client connection from the channel's thread: begin() registers the queue and sends
 * CurrentLog, and pump() turns queued lines into HaveLog exchanges while the window allows.
 * readyRead() feeds the client's bytes to TServiceLogExchange, whose sink calls come back into
 * this class. While a batch is produced the output is corked: send() collects bytes in FOutput and
 * flush() writes them as one piece. closeConnection() alone sets FOpen to false; it acts once,
 * detaches and aborts the socket, drops the queue and emits closed().
 */
#include "service/servicelogconnection.h"

#include <utility>

#include "base/filename.h"
#include "logging/livelog.h"
#include "logging/logger.h"
#include "service/channeltrace.h"
#include "service/servicelogtraffic.h"
#include "service/servicelogwire.h"
#include "service/socketstream.h"

namespace {
const char* const kServerGone = "  TCP server no longer active. Aborting.";
const char* const kClientGone = "  TCP socket got disconnected. Aborting.";
// Unwritten bytes the socket may hold (1 MiB) before a client sending its own commands is judged
// not to read its answers.
constexpr qint64 kMaxUnreadAnswers = 1024 * 1024;
}  // namespace

TServiceLogConnection::TServiceLogConnection(std::unique_ptr<TSocketStream> socket, TServiceLogQueues& queues,
                                             TServiceLogTraffic& traffic, int replyTimeoutMs, QObject* parent)
    : QObject(parent),
      FSocket(std::move(socket)),
      FQueues(queues),
      FTraffic(traffic),
      FReplyTimeoutMs(replyTimeoutMs) {
  // Every exchange is a small write answered by the peer: no waiting for more to send.
  FSocket->setLowDelay();
  // Kept because it names the client in every later trace and warning, including those written
  // after the socket is aborted.
  FPeer = FSocket->peer().Text;
  FReplyTimer.setSingleShot(true);
  connect(&FReplyTimer, &QTimer::timeout, this, &TServiceLogConnection::replyTimedOut);
  connect(FSocket.get(), &TSocketStream::readyRead, this, &TServiceLogConnection::readyRead);
  connect(FSocket.get(), &TSocketStream::closed, this, &TServiceLogConnection::peerGone);
}

TServiceLogConnection::~TServiceLogConnection() {
  // A connection destroyed without closeConnection() still leaves the queue list, so push() stops
  // filling its queue.
  if (FQueue) FQueues.remove(FQueue);
}

void TServiceLogConnection::begin(const TLiveLog& liveLog) {
  FTraffic.event(FPeer, "Connected");
  // The callback gets the number of the snapshot's last line; the queue takes only lines numbered
  // above it, so no line is both in the snapshot and queued.
  const QStringList lines = liveLog.snapshot([this](quint64 last) { FQueue = FQueues.add(last); });
  // The CurrentLog data is the count, then each line with CR LF; TServiceLogExchange holds it back
  // until CurrentLog's first reply.
  QByteArray data = serviceLogInt(qint32(lines.size()));
  for (const QString& line : lines) data += serviceLogWireText(line) + "\r\n";
  FExchange.beginCurrentLog(std::move(data));
}

void TServiceLogConnection::pump() {
  // Nothing is pumped before begin() has created the queue or after the connection closed.
  if (!FOpen || !FQueue) return;
  // Every exchange the window has room for, written to the socket in one piece.
  FCorked = true;
  QByteArray text;
  quint64 missed = 0;
  // canSend() stays false until CurrentLog has ended, so queued lines wait until then and the
  // exchangeEnded() that follows pumps them.
  while (FOpen && FExchange.canSend() && FQueues.take(*FQueue, &text, &missed)) {
    // missed is nonzero only when take() returns its marker line, which then goes out as an
    // ordinary HaveLog text.
    if (missed > 0)
      logWarning(QStringLiteral("Service log client %1 fell more than %2 lines behind: %3 lines missed")
                     .arg(FPeer)
                     .arg(FQueues.maxLines())
                     .arg(missed));
    FExchange.beginHaveLog(text);
  }
  FCorked = false;
  flush();
}

void TServiceLogConnection::flush() {
  if (FOutput.isEmpty()) return;
  // When the connection closed meanwhile, the kept bytes are dropped, not written.
  if (FOpen) FSocket->write(FOutput);
  FOutput.clear();
}

void TServiceLogConnection::stop() {
  if (FOpen) closeConnection(QString(), kServerGone);
}

void TServiceLogConnection::readyRead() {
  if (!FOpen) return;
  const QByteArray data = FSocket->readAll();
  FTraffic.received(FPeer, data);
  // Replies free the window: the exchanges that follow go out together after them.
  FCorked = true;
  FInReceive = true;
  FExchange.received(data);
  FInReceive = false;
  FCorked = false;
  flush();
  // pump() uncorks and flushes at its end, so running it from exchangeEnded() inside received()
  // would write part of the output early; it runs here once, after the replies' output is written.
  if (FPumpAfterReceive) {
    FPumpAfterReceive = false;
    pump();
  }
}

void TServiceLogConnection::lineTooLong() {
  closeConnection(QStringLiteral("Service log client %1 sent a line longer than %2 bytes: connection closed")
                      .arg(FPeer)
                      .arg(kServiceLogMaxCommandLine),
                  kClientGone);
}

void TServiceLogConnection::commandReceived(const QByteArray& line) {
  // Shown as the live log shows names: control bytes escaped, so a client cannot forge lines.
  logWarning(QStringLiteral("Got command: ") + displayName(line));
  // A client that sends commands without reading the answers would have them pile up here.
  if (FOpen && FSocket->bytesToWrite() > kMaxUnreadAnswers)
    closeConnection(
        QStringLiteral("Service log client %1 does not read its answers: connection closed").arg(FPeer),
        nullptr);
}

void TServiceLogConnection::send(const QByteArray& bytes) {
  FTraffic.sent(FPeer, bytes);
  if (FCorked)
    FOutput += bytes;
  else
    FSocket->write(bytes);
}

void TServiceLogConnection::awaitingReply(bool awaiting) {
  // Each true restarts the single-shot timer, so the time-out counts from the latest reply.
  if (awaiting && FOpen)
    FReplyTimer.start(FReplyTimeoutMs);
  else
    FReplyTimer.stop();
}

void TServiceLogConnection::peerGone() {
  if (FOpen) closeConnection(QString(), kClientGone);
}

void TServiceLogConnection::replyTimedOut() {
  // A time-out that fires after the last reply came, or after close, is ignored.
  if (!FOpen || !FExchange.inExchange()) return;
  closeConnection(QStringLiteral("Service log client %1 sent no reply within %2 ms: connection closed")
                      .arg(FPeer)
                      .arg(FReplyTimeoutMs),
                  nullptr);
}

void TServiceLogConnection::closeConnection(const QString& warning, const char* abortTrace) {
  if (!FOpen) return;
  // The abort trace is written only when a reply was owed, that is, when an exchange was cut off.
  if (abortTrace && FExchange.inExchange()) channelTrace(QString::fromLatin1(abortTrace));
  FOpen = false;
  FOutput.clear();
  FExchange.close();
  FReplyTimer.stop();
  if (!warning.isEmpty()) logWarning(warning);
  // Signals are cut before abort() so that no further readyRead or closed from this socket reaches
  // the connection.
  FSocket->disconnect(this);
  FSocket->abort();
  // Reset after removal so that the destructor does not remove the queue a second time.
  if (FQueue) {
    FQueues.remove(FQueue);
    FQueue.reset();
  }
  FTraffic.event(FPeer, "Disconnected");
  logMessage(QStringLiteral("disconnected. "), lvInfo);
  emit closed();
}
