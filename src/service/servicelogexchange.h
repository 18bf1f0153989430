// The service's side of one log-channel connection, without a socket or a timer: the exchanges
// CurrentLog and HaveLog as the bytes to send and the replies to count, and the reading of what
// the client sends, in whatever pieces it arrives. A client line above 4 KiB ends the connection.
//
// CurrentLog goes step by step (its data follows its first reply). HaveLog exchanges are
// pipelined once it is done: each one's bytes ("HaveLog" CR LF, then the length and the text) go
// out at once, without waiting for the replies of the ones before, up to a window of outstanding
// exchanges; replies are counted as they come, two for each exchange, oldest first. The bytes are
// those of the step-by-step exchange, so a client that reads and answers each step in turn works
// all the same. A line that comes while no reply is owed is a command of the client's own: it is
// answered "100 Help follows" for "Help" and "400 Unknown Command" for anything else.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <deque>

class TServiceLogExchange final {
 public:
  // HaveLog exchanges under way at most (their replies not all in), and their bytes at most (a
  // window of long lines stays bounded; one exchange may always go).
  static constexpr int kWindow = 256;
  static constexpr qsizetype kWindowBytes = 1024 * 1024;

  // Where the results go; called from inside the calls below, in order.
  class TSink {
   public:
    virtual ~TSink() = default;
    virtual void send(const QByteArray& bytes) = 0;
    // Replies are owed and one just came or the first is awaited (true: the reply time-out starts
    // again), or none is owed any more (false). A close ends the wait without a call: the owner
    // that closes stops the time-out.
    virtual void awaitingReply(bool awaiting) = 0;
    // An exchange ended: room for the next one.
    virtual void exchangeEnded() = 0;
    // The client sent this command while no reply was owed (answered already).
    virtual void commandReceived(const QByteArray& line) = 0;
    // The client sent a line above the bound: the connection must close (the exchange closes
    // when this returns).
    virtual void lineTooLong() = 0;
  };

  explicit TServiceLogExchange(TSink& sink) : FSink(sink) {}
  TServiceLogExchange(const TServiceLogExchange&) = delete;
  TServiceLogExchange& operator=(const TServiceLogExchange&) = delete;

  // The first exchange: "CurrentLog", then (once replied to) data, the count and the lines as
  // they go on the wire.
  void beginCurrentLog(QByteArray data);
  // The next HaveLog exchange, when canSend(): the text as it goes on the wire.
  void beginHaveLog(const QByteArray& text);
  // Reads these bytes of the client after the ones before.
  void received(QByteArrayView bytes);
  // Nothing more happens.
  void close();
  // CurrentLog is done and the window has room.
  bool canSend() const {
    return FState == stOpen && FOutstanding.size() < size_t(kWindow) &&
           (FOutstanding.empty() || FOutstandingBytes < kWindowBytes);
  }
  bool isClosed() const { return FState == stClosed; }
  // A reply is owed.
  bool inExchange() const { return FState != stClosed && !FOutstanding.empty(); }
  int outstanding() const { return int(FOutstanding.size()); }
  // Received bytes that wait for the end of their line.
  qsizetype buffered() const { return FInput.size(); }

 private:
  enum TState { stNew, stCurrentLog, stOpen, stClosed };
  struct TOutstanding {
    int Replies = 2;  // still to come
    bool Current = false;
    QByteArray Rest;      // sent after the first reply (CurrentLog's data)
    qsizetype Bytes = 0;  // of the exchange, while it counts in the window
  };
  void handleLine(const QByteArray& line);

  TSink& FSink;
  TState FState = stNew;
  QByteArray FInput;
  std::deque<TOutstanding> FOutstanding;
  qsizetype FOutstandingBytes = 0;
};
