/*
 * Keeps one connection's exchanges as a deque of outstanding entries, oldest first, each counting
 * the replies still due. beginCurrentLog() and beginHaveLog() push an entry and send its bytes.
 * received() splits the client's bytes into lines, and handleLine() charges each line to the
 * oldest entry, or answers it as a client command when none is owed. FOutstandingBytes sums the
 * HaveLog entries' sizes for canSend().
 */
#include "service/servicelogexchange.h"

#include <QByteArrayList>
#include <utility>

#include "service/channeltrace.h"
#include "service/servicelogwire.h"

void TServiceLogExchange::beginCurrentLog(QByteArray data) {
  if (FState != stNew) return;
  FState = stCurrentLog;
  // CurrentLog keeps its data in Rest, to be sent after the first reply, and puts no bytes into
  // the window.
  FOutstanding.push_back({2, true, std::move(data), 0});
  channelTrace(QStringLiteral("sending command CurrentLog"));
  FSink.send(QByteArrayLiteral("CurrentLog\r\n"));
  FSink.awaitingReply(true);
}

void TServiceLogExchange::beginHaveLog(const QByteArray& text) {
  if (!canSend()) return;
  // Only the exchange that finds the window empty starts the reply wait; the later ones fall under
  // the wait already running.
  const bool first = FOutstanding.empty();
  // 13 is the 9 bytes of "HaveLog\r\n" plus the 4-byte length.
  FOutstanding.push_back({2, false, QByteArray(), 13 + text.size()});
  FOutstandingBytes += 13 + text.size();
  channelTrace(QStringLiteral("sending command HaveLog"));
  channelTrace(QStringLiteral("sending HaveLog data"));
  QByteArray bytes;
  bytes.reserve(9 + 4 + text.size());
  bytes += "HaveLog\r\n";
  bytes += serviceLogInt(qint32(text.size()));
  bytes += text;
  FSink.send(bytes);
  channelTrace(QStringLiteral("done writing command HaveLog"));
  if (first) FSink.awaitingReply(true);
}

void TServiceLogExchange::received(QByteArrayView bytes) {
  if (FState == stClosed) return;
  FInput.append(bytes);
  // pos moves over whole lines only; a tail without a line end stays in FInput for the next call.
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
  // Lines that arrive before CurrentLog was begun are dropped unanswered.
  if (FState == stClosed || FState == stNew) return;
  if (FOutstanding.empty()) {
    const QByteArray command = line.trimmed().split(' ').first();
    FSink.send(command.compare("Help", Qt::CaseInsensitive) == 0
                   ? QByteArrayLiteral("100 Help follows\r\n")
                   : QByteArrayLiteral("400 Unknown Command\r\n"));
    FSink.commandReceived(line);
    return;
  }
  TOutstanding& oldest = FOutstanding.front();
  --oldest.Replies;
  // The first of an exchange's two replies (Replies going from 2 to 1) only traces its code and,
  // for CurrentLog, releases the data. The second reply ends the exchange.
  if (oldest.Replies == 1) {
    channelTraceFmt("  result is %d", serviceLogReplyCode(line));
    if (oldest.Current) {
      channelTrace(QStringLiteral("sending CurrentLog data"));
      FSink.send(std::exchange(oldest.Rest, QByteArray()));
      channelTrace(QStringLiteral("done writing command CurrentLog"));
    }
    FSink.awaitingReply(true);
    return;
  }
  const bool current = oldest.Current;
  FOutstandingBytes -= oldest.Bytes;
  channelTrace(current ? QStringLiteral("done command CurrentLog") : QStringLiteral("done command HaveLog"));
  FOutstanding.pop_front();
  // Only the end of CurrentLog opens the connection to HaveLog exchanges.
  if (current) FState = stOpen;
  FSink.awaitingReply(!FOutstanding.empty());
  FSink.exchangeEnded();
}

void TServiceLogExchange::close() {
  FState = stClosed;
  FOutstanding.clear();
  FOutstandingBytes = 0;
}
