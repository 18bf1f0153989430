// Feeds arbitrary bytes, as a client of the service log channel might send them, to the service's
// side of one connection: a CurrentLog exchange, then HaveLog exchanges (pipelined) whenever the
// window has room, as long as lines wait. Each input is read three times: whole, one byte at a
// time, and in pieces of a size the input picks; the three must send the same bytes and end the
// same way. The service must send CurrentLog's data only after its first reply, each HaveLog whole
// and in order, answer only "Help" and unknown commands while no reply is owed, wait for a reply
// exactly while one is owed, never pass its window, close on a line above 4 KiB and hold back no
// more than one line.
#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "service/servicelogexchange.h"
#include "service/servicelogwire.h"

namespace {
[[noreturn]] void bug(const char* what, const QByteArray& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.left(2000).constData());
  std::abort();
}

const QByteArray kCurrentLog = serviceLogInt(2) + "20230501 14:03:07 one\r\n20230501 14:03:07 two\r\n";
const QByteArray kWaiting[] = {"20230501 14:03:08 three", "", QByteArray(300, 'x')};

class TRecorder final : public TServiceLogExchange::TSink {
 public:
  TServiceLogExchange* Exchange = nullptr;
  QByteArray Events;  // what came out, in order
  int Next = 0;       // the next waiting line

  void send(const QByteArray& bytes) override {
    bool expected = bytes == FExpected;
    if (!expected && FExpected.isEmpty() && !Exchange->inExchange())
      expected = bytes == "100 Help follows\r\n" || bytes == "400 Unknown Command\r\n";
    if (!expected) bug("sent out of turn", bytes + "\nexpected: " + FExpected);
    if (bytes == "CurrentLog\r\n")
      FExpected = kCurrentLog;
    else if (!FExpected.isEmpty())
      FExpected.clear();
    Events += "send " + bytes + "\n";
  }
  void awaitingReply(bool awaiting) override {
    if (awaiting == FAwaiting && !awaiting) bug("a wait ended twice", Events.right(200));
    FAwaiting = awaiting;
    Events += awaiting ? "await\n" : "replied\n";
  }
  void exchangeEnded() override {
    if (Exchange->outstanding() >= TServiceLogExchange::kWindow)
      bug("an exchange ended but the window is full", Events.right(200));
    Events += "ended\n";
    FExpected.clear();
    while (Next < int(std::size(kWaiting)) && Exchange->canSend()) {
      const QByteArray& text = kWaiting[Next++];
      FExpected = "HaveLog\r\n" + serviceLogInt(qint32(text.size())) + text;
      Exchange->beginHaveLog(text);
      if (!FExpected.isEmpty()) bug("a HaveLog was not sent whole", FExpected);
    }
  }
  void commandReceived(const QByteArray& line) override {
    if (line.size() > kServiceLogMaxCommandLine) bug("a command above the bound", line.left(100));
    if (line.contains('\n')) bug("a command with a line break", line);
    Events += "command " + line + "\n";
  }
  void lineTooLong() override {
    if (FTooLong) bug("a line too long twice", Events.right(200));
    FTooLong = true;
    Events += "too long\n";
  }
  void check() const {
    if (!Exchange->isClosed() && FAwaiting != Exchange->inExchange())
      bug("waiting for a reply out of an exchange", Events.right(200));
    if (Exchange->outstanding() > TServiceLogExchange::kWindow) bug("past the window", Events.right(200));
    if (FTooLong && !Exchange->isClosed()) bug("open after a line too long", Events.right(200));
  }
  QByteArray FExpected = "CurrentLog\r\n";

 private:
  bool FAwaiting = false;
  bool FTooLong = false;
};

QByteArray serve(const QByteArray& input, qsizetype piece) {
  TRecorder recorder;
  TServiceLogExchange exchange(recorder);
  recorder.Exchange = &exchange;
  exchange.beginCurrentLog(kCurrentLog);
  recorder.check();
  for (qsizetype at = 0; at < input.size(); at += piece) {
    exchange.received(QByteArrayView(input.constData() + at, qMin(piece, input.size() - at)));
    recorder.check();
    if (exchange.buffered() > kServiceLogMaxCommandLine + 1)
      bug("more bytes held back than one line", QByteArray::number(exchange.buffered()));
  }
  return recorder.Events;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  const QByteArray whole = serve(input, qMax<qsizetype>(input.size(), 1));
  const QByteArray bytewise = serve(input, 1);
  if (bytewise != whole)
    bug("the bytes one at a time served otherwise than at once", whole + "\n----\n" + bytewise);
  const QByteArray pieces = serve(input, qsizetype(size % 61) + 2);
  if (pieces != whole) bug("the bytes in pieces served otherwise than at once", whole + "\n----\n" + pieces);
  return 0;
}
