#include "service/servicelogconnection.h"

#include "logging/livelog.h"
#include "logging/logger.h"
#include "service/channeltrace.h"
#include "service/servicelogtraffic.h"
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
  FCurrentLogData = serviceLogInt(qint32(lines.size()));
  for (const QString& line : lines) FCurrentLogData += serviceLogWireText(line) + "\r\n";
  channelTrace(QStringLiteral("sending command CurrentLog"));
  send(QByteArrayLiteral("CurrentLog\r\n"));
  awaitReply(stCurrentLogCommand);
}

void TServiceLogConnection::pump() {
  if (FState == stClosed || !FQueue) return;
  if (FState != stIdle) {
    if (FQueues.overflowed(*FQueue)) closeOverflowed();
    return;
  }
  switch (FQueues.take(*FQueue, &FText)) {
    case TServiceLogQueues::TTake::tkNothing:
      return;
    case TServiceLogQueues::TTake::tkOverflowed:
      closeOverflowed();
      return;
    case TServiceLogQueues::TTake::tkLine:
      channelTrace(QStringLiteral("sending command HaveLog"));
      send(QByteArrayLiteral("HaveLog\r\n"));
      awaitReply(stHaveLogCommand);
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
  if (FState != stClosed) closeConnection(QString(), kServerGone);
}

void TServiceLogConnection::readyRead() {
  if (FState == stClosed) return;
  const QByteArray data = FSocket->readAll();
  FTraffic.received(FPeer, data);
  FInput += data;
  qsizetype start = 0;
  while (FState != stClosed) {
    const qsizetype end = FInput.indexOf('\n', start);
    // A line may hold 4 KiB without its CR LF; an unfinished one may still be waiting for its LF.
    if (end < 0 ? FInput.size() - start > kServiceLogMaxCommandLine + 1
                : end - start - (end > start && FInput[end - 1] == '\r') > kServiceLogMaxCommandLine) {
      closeConnection(
          QStringLiteral("Service log client %1 sent a line longer than %2 bytes: connection closed")
              .arg(FPeer)
              .arg(kServiceLogMaxCommandLine),
          kClientGone);
      return;
    }
    if (end < 0) break;
    QByteArray line = FInput.mid(start, end - start);
    if (line.endsWith('\r')) line.chop(1);
    start = end + 1;
    handleLine(line);
  }
  if (FState != stClosed) FInput.remove(0, start);
}

void TServiceLogConnection::handleLine(const QByteArray& line) {
  switch (FState) {
    case stNew:
    case stClosed:
      return;
    case stIdle:
      answerCommand(line);
      return;
    case stCurrentLogCommand:
      channelTraceFmt("  result is %d", serviceLogReplyCode(line));
      channelTrace(QStringLiteral("sending CurrentLog data"));
      send(FCurrentLogData);
      FCurrentLogData.clear();
      channelTrace(QStringLiteral("done writing command CurrentLog"));
      awaitReply(stCurrentLogData);
      return;
    case stCurrentLogData:
      channelTrace(QStringLiteral("done command CurrentLog"));
      break;
    case stHaveLogCommand:
      channelTraceFmt("  result is %d", serviceLogReplyCode(line));
      channelTrace(QStringLiteral("sending HaveLog data"));
      send(serviceLogInt(qint32(FText.size())) + FText);
      FText.clear();
      channelTrace(QStringLiteral("done writing command HaveLog"));
      awaitReply(stHaveLogData);
      return;
    case stHaveLogData:
      channelTrace(QStringLiteral("done command HaveLog"));
      break;
  }
  // An exchange ended: the next queued line, if any.
  FReplyTimer.stop();
  FState = stIdle;
  pump();
}

void TServiceLogConnection::answerCommand(const QByteArray& line) {
  logWarning(QStringLiteral("Got command: ") + serviceLogText(line));
  const QByteArray command = line.trimmed().split(' ').first();
  if (command.compare("Help", Qt::CaseInsensitive) == 0)
    send(QByteArrayLiteral("100 Help follows\r\n"));
  else
    send(QByteArrayLiteral("400 Unknown Command\r\n"));
  // A client that sends commands without reading the answers would have them pile up here.
  if (FState != stClosed && FSocket->bytesToWrite() > kMaxUnreadAnswers)
    closeConnection(
        QStringLiteral("Service log client %1 does not read its answers: connection closed").arg(FPeer),
        nullptr);
}

void TServiceLogConnection::send(const QByteArray& bytes) {
  FTraffic.sent(FPeer, bytes);
  FSocket->write(bytes);
}

void TServiceLogConnection::awaitReply(TState state) {
  if (FState == stClosed) return;
  FState = state;
  FReplyTimer.start(FReplyTimeoutMs);
}

void TServiceLogConnection::peerGone() {
  if (FState != stClosed) closeConnection(QString(), kClientGone);
}

void TServiceLogConnection::replyTimedOut() {
  if (!inExchange()) return;
  closeConnection(QStringLiteral("Service log client %1 sent no reply within %2 ms: connection closed")
                      .arg(FPeer)
                      .arg(FReplyTimeoutMs),
                  nullptr);
}

void TServiceLogConnection::closeConnection(const QString& warning, const char* abortTrace) {
  if (abortTrace && inExchange()) channelTrace(QString::fromLatin1(abortTrace));
  FState = stClosed;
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
