#include "service/servicelogconnection.h"

#include <utility>

#include "logging/livelog.h"
#include "logging/logger.h"
#include "service/channeltrace.h"
#include "service/servicelogtraffic.h"
#include "service/servicelogwire.h"
#include "service/socketstream.h"

namespace {
const char* const kServerGone = "  TCP server no longer active. Aborting.";
const char* const kClientGone = "  TCP socket got disconnected. Aborting.";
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
  FPeer = FSocket->peer().Text;
  FReplyTimer.setSingleShot(true);
  connect(&FReplyTimer, &QTimer::timeout, this, &TServiceLogConnection::replyTimedOut);
  connect(FSocket.get(), &TSocketStream::readyRead, this, &TServiceLogConnection::readyRead);
  connect(FSocket.get(), &TSocketStream::closed, this, &TServiceLogConnection::peerGone);
}

TServiceLogConnection::~TServiceLogConnection() {
  if (FQueue) FQueues.remove(FQueue);
}

void TServiceLogConnection::begin(const TLiveLog& liveLog) {
  FTraffic.event(FPeer, "Connected");
  const QStringList lines = liveLog.snapshot([this](quint64 last) { FQueue = FQueues.add(last); });
  QByteArray data = serviceLogInt(qint32(lines.size()));
  for (const QString& line : lines) data += serviceLogWireText(line) + "\r\n";
  FExchange.beginCurrentLog(std::move(data));
}

void TServiceLogConnection::pump() {
  if (!FOpen || !FQueue) return;
  if (!FExchange.isIdle()) {
    if (FQueues.overflowed(*FQueue)) closeOverflowed();
    return;
  }
  QByteArray text;
  switch (FQueues.take(*FQueue, &text)) {
    case TServiceLogQueues::TTake::tkNothing:
      return;
    case TServiceLogQueues::TTake::tkOverflowed:
      closeOverflowed();
      return;
    case TServiceLogQueues::TTake::tkLine:
      FExchange.beginHaveLog(std::move(text));
      return;
  }
}

void TServiceLogConnection::closeOverflowed() {
  closeConnection(QStringLiteral("Service log client %1 fell more than %2 lines behind: connection closed")
                      .arg(FPeer)
                      .arg(FQueues.maxLines()),
                  nullptr);
}

void TServiceLogConnection::stop() {
  if (FOpen) closeConnection(QString(), kServerGone);
}

void TServiceLogConnection::readyRead() {
  if (!FOpen) return;
  const QByteArray data = FSocket->readAll();
  FTraffic.received(FPeer, data);
  FExchange.received(data);
}

void TServiceLogConnection::lineTooLong() {
  closeConnection(QStringLiteral("Service log client %1 sent a line longer than %2 bytes: connection closed")
                      .arg(FPeer)
                      .arg(kServiceLogMaxCommandLine),
                  kClientGone);
}

void TServiceLogConnection::commandReceived(const QByteArray& line) {
  logWarning(QStringLiteral("Got command: ") + serviceLogText(line));
  // A client that sends commands without reading the answers would have them pile up here.
  if (FOpen && FSocket->bytesToWrite() > kMaxUnreadAnswers)
    closeConnection(
        QStringLiteral("Service log client %1 does not read its answers: connection closed").arg(FPeer),
        nullptr);
}

void TServiceLogConnection::send(const QByteArray& bytes) {
  FTraffic.sent(FPeer, bytes);
  FSocket->write(bytes);
}

void TServiceLogConnection::awaitingReply(bool awaiting) {
  if (awaiting && FOpen)
    FReplyTimer.start(FReplyTimeoutMs);
  else
    FReplyTimer.stop();
}

void TServiceLogConnection::peerGone() {
  if (FOpen) closeConnection(QString(), kClientGone);
}

void TServiceLogConnection::replyTimedOut() {
  if (!FOpen || !FExchange.inExchange()) return;
  closeConnection(QStringLiteral("Service log client %1 sent no reply within %2 ms: connection closed")
                      .arg(FPeer)
                      .arg(FReplyTimeoutMs),
                  nullptr);
}

void TServiceLogConnection::closeConnection(const QString& warning, const char* abortTrace) {
  if (!FOpen) return;
  if (abortTrace && FExchange.inExchange()) channelTrace(QString::fromLatin1(abortTrace));
  FOpen = false;
  FExchange.close();
  FReplyTimer.stop();
  if (!warning.isEmpty()) logWarning(warning);
  FSocket->disconnect(this);
  FSocket->abort();
  if (FQueue) {
    FQueues.remove(FQueue);
    FQueue.reset();
  }
  FTraffic.event(FPeer, "Disconnected");
  logMessage(QStringLiteral("disconnected. "), lvInfo);
  emit closed();
}
