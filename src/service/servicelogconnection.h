// One client of the service log channel. It lives on the channel's own thread, which alone uses
// its socket: it sends CurrentLog (a snapshot of the live log), then the lines queued for it
// (TServiceLogQueues) as HaveLog exchanges, in order, one at a time. Between exchanges it answers
// what the client sends on its own: "Help" the help reply, anything else "Unknown Command".
//
// A reply that does not come within the reply time-out, a client line above 4 KiB or a queue
// that overflowed closes this connection alone.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

#include "service/servicelogqueues.h"

class TLiveLog;
class TServiceLogTraffic;
class TSocketStream;

class TServiceLogConnection final : public QObject {
  Q_OBJECT
 public:
  // Takes the socket (a connection already accepted and checked).
  TServiceLogConnection(std::unique_ptr<TSocketStream> socket, TServiceLogQueues& queues,
                        TServiceLogTraffic& traffic, int replyTimeoutMs, QObject* parent = nullptr);
  ~TServiceLogConnection() override;

  // Registers the queue and takes the CurrentLog snapshot in one hold of logCS, then sends
  // "CurrentLog".
  void begin(const TLiveLog& liveLog);
  // Starts the next HaveLog exchange when none is under way; closes when the queue overflowed.
  void pump();
  // The server stops: closes at once.
  void stop();
  bool isOpen() const { return FState != stClosed; }
  const QString& peer() const { return FPeer; }

 signals:
  // The connection closed (for whatever reason); its owner deletes it later.
  void closed();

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
  void readyRead();
  void peerGone();
  void replyTimedOut();
  void handleLine(const QByteArray& line);
  void answerCommand(const QByteArray& line);
  void send(const QByteArray& bytes);
  void awaitReply(TState state);
  // Closes: warning (when not empty) to the diagnostic log; trace, when an exchange was under way.
  void closeConnection(const QString& warning, const char* abortTrace);
  void closeOverflowed();
  bool inExchange() const { return FState != stNew && FState != stIdle && FState != stClosed; }

  std::unique_ptr<TSocketStream> FSocket;
  TServiceLogQueues& FQueues;
  TServiceLogTraffic& FTraffic;
  std::shared_ptr<TServiceLogQueues::TQueue> FQueue;
  QString FPeer;
  TState FState = stNew;
  QByteArray FInput;
  QByteArray FCurrentLogData;  // count and lines, sent after the first reply
  QByteArray FText;            // the HaveLog text under way
  QTimer FReplyTimer;
  int FReplyTimeoutMs;
};
