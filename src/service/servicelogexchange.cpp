#include "service/servicelogexchange.h"

#include <QByteArrayList>
#include <utility>

#include "service/channeltrace.h"
#include "service/servicelogwire.h"

void TServiceLogExchange::beginCurrentLog(QByteArray data) {
  if (FState != stNew) return;
  FData = std::move(data);
  channelTrace(QStringLiteral("sending command CurrentLog"));
  FSink.send(QByteArrayLiteral("CurrentLog\r\n"));
  await(stCurrentLogCommand);
}

void TServiceLogExchange::beginHaveLog(QByteArray text) {
  if (FState != stIdle) return;
  FData = serviceLogInt(qint32(text.size())) + text;
  channelTrace(QStringLiteral("sending command HaveLog"));
  FSink.send(QByteArrayLiteral("HaveLog\r\n"));
  await(stHaveLogCommand);
}

void TServiceLogExchange::received(QByteArrayView bytes) {
  if (FState == stClosed) return;
  FInput.append(bytes);
  qsizetype pos = 0;
  while (FState != stClosed) {
    QByteArray line;
    const TWireLine taken = serviceLogTakeLine(FInput, &pos, kServiceLogMaxCommandLine, &line);
    if (taken == TWireLine::wlMore) break;
    if (taken == TWireLine::wlTooLong) {
      FSink.lineTooLong();
      close();
      FInput.clear();
      return;
    }
    handleLine(line);
  }
  if (FState == stClosed)
    FInput.clear();
  else
    FInput.remove(0, pos);
}

void TServiceLogExchange::handleLine(const QByteArray& line) {
  switch (FState) {
    case stNew:
    case stClosed:
      return;
    case stIdle: {
      const QByteArray command = line.trimmed().split(' ').first();
      FSink.send(command.compare("Help", Qt::CaseInsensitive) == 0
                     ? QByteArrayLiteral("100 Help follows\r\n")
                     : QByteArrayLiteral("400 Unknown Command\r\n"));
      FSink.commandReceived(line);
      return;
    }
    case stCurrentLogCommand:
    case stHaveLogCommand: {
      const bool current = FState == stCurrentLogCommand;
      channelTraceFmt("  result is %d", serviceLogReplyCode(line));
      channelTrace(current ? QStringLiteral("sending CurrentLog data")
                           : QStringLiteral("sending HaveLog data"));
      FSink.send(std::exchange(FData, QByteArray()));
      channelTrace(current ? QStringLiteral("done writing command CurrentLog")
                           : QStringLiteral("done writing command HaveLog"));
      await(current ? stCurrentLogData : stHaveLogData);
      return;
    }
    case stCurrentLogData:
    case stHaveLogData:
      channelTrace(FState == stCurrentLogData ? QStringLiteral("done command CurrentLog")
                                              : QStringLiteral("done command HaveLog"));
      FState = stIdle;
      FSink.awaitingReply(false);
      FSink.exchangeEnded();
      return;
  }
}

void TServiceLogExchange::await(TState state) {
  if (FState == stClosed) return;
  FState = state;
  FSink.awaitingReply(true);
}

void TServiceLogExchange::close() {
  FState = stClosed;
  FData.clear();
}
