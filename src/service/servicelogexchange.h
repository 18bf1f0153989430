// The service's side of one log-channel connection, without a socket or a timer: the exchanges
// CurrentLog and HaveLog as the bytes to send and the replies to wait for, and the reading of what
// the client sends, in whatever pieces it arrives. A client line above 4 KiB ends the connection.
// A line that comes between exchanges is a command of the client's own: it is answered "100 Help
// follows" for "Help" and "400 Unknown Command" for anything else.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

class TServiceLogExchange final {
 public:
  // Where the results go; called from inside the calls below, in order.
  class TSink {
   public:
    virtual ~TSink() = default;
    virtual void send(const QByteArray& bytes) = 0;
    // A reply is awaited from now on (true), or no longer (false): its time-out runs meanwhile.
    // A close ends the wait without a call: the owner that closes stops the time-out.
    virtual void awaitingReply(bool awaiting) = 0;
    // An exchange ended: the next one may begin.
    virtual void exchangeEnded() = 0;
    // The client sent this command between exchanges (answered already).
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
  // The next exchange when idle: "HaveLog", then the text (as it goes on the wire).
  void beginHaveLog(QByteArray text);
  // Reads these bytes of the client after the ones before.
  void received(QByteArrayView bytes);
  // Nothing more happens.
  void close();
  bool isIdle() const { return FState == stIdle; }
  bool isClosed() const { return FState == stClosed; }
  // An exchange is under way (a reply is awaited).
  bool inExchange() const { return FState != stNew && FState != stIdle && FState != stClosed; }
  // Received bytes that wait for the end of their line.
  qsizetype buffered() const { return FInput.size(); }

 private:
  enum TState {
    stNew,
    stClosed,
    stCurrentLogCommand,
    stCurrentLogData,
    stIdle,
    stHaveLogCommand,
    stHaveLogData
  };
  void handleLine(const QByteArray& line);
  void await(TState state);

  TSink& FSink;
  TState FState = stNew;
  QByteArray FInput;
  QByteArray FData;  // what follows the first reply of the exchange under way
};
