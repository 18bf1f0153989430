// One client of the service log channel. It lives on the channel's own thread, which alone uses
// its socket: it sends CurrentLog (a snapshot of the live log), then the lines queued for it
// (TServiceLogQueues) as HaveLog exchanges, in order, pipelined up to a window (the exchanges
// that fit are written in one piece). While no reply is owed it answers what the client sends on
// its own: "Help" the help reply, anything else "Unknown Command". The exchanges and the reading
// of the client's bytes are TServiceLogExchange's; this class adds the socket, the reply
// time-out, the queue and the diagnostic lines.
//
// A reply that does not come within the reply time-out (counted again from each reply) or a
// client line above 4 KiB closes this connection alone. A client whose queue overflowed gets one
// line that says how many lines it missed, and the lines from then on.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

#include "service/servicelogexchange.h"
#include "service/servicelogqueues.h"

class TLiveLog;
class TServiceLogTraffic;
class TSocketStream;

class TServiceLogConnection final : public QObject, private TServiceLogExchange::TSink {
  Q_OBJECT
 public:
  // Takes the socket (a connection already accepted and checked).
  TServiceLogConnection(std::unique_ptr<TSocketStream> socket, TServiceLogQueues& queues,
                        TServiceLogTraffic& traffic, int replyTimeoutMs, QObject* parent = nullptr);
  ~TServiceLogConnection() override;

  // Registers the queue and takes the CurrentLog snapshot in one hold of logCS, then sends
  // "CurrentLog".
  void begin(const TLiveLog& liveLog);
  // Starts the HaveLog exchanges the window has room for.
  void pump();
  // The server stops: closes at once.
  void stop();
  bool isOpen() const { return FOpen; }
  const QString& peer() const { return FPeer; }

 signals:
  // The connection closed (for whatever reason); its owner deletes it later.
  void closed();

 private:
  void readyRead();
  void peerGone();
  void replyTimedOut();
  // TServiceLogExchange::TSink
  void send(const QByteArray& bytes) override;
  void awaitingReply(bool awaiting) override;
  void exchangeEnded() override {
    if (FInReceive)
      FPumpAfterReceive = true;
    else
      pump();
  }
  void commandReceived(const QByteArray& line) override;
  void lineTooLong() override;
  // Closes: warning (when not empty) to the diagnostic log; trace, when an exchange was under way.
  void closeConnection(const QString& warning, const char* abortTrace);
  // Writes what was kept back while corked.
  void flush();

  std::unique_ptr<TSocketStream> FSocket;
  TServiceLogQueues& FQueues;
  TServiceLogTraffic& FTraffic;
  std::shared_ptr<TServiceLogQueues::TQueue> FQueue;
  QString FPeer;
  TServiceLogExchange FExchange{*this};
  bool FOpen = true;
  QTimer FReplyTimer;
  int FReplyTimeoutMs;
  QByteArray FOutput;  // sent while corked: written in one piece
  bool FCorked = false;
  bool FInReceive = false;
  bool FPumpAfterReceive = false;
};
