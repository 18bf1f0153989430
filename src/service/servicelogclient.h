// The desktop side of the service log channel, without widgets (the window adds the memo and the
// buttons). It connects to the service on 127.0.0.1 and first checks whose the listener is: only
// a listener of root, the service's account, the desktop's own account or a member of group
// "tolvane" is trusted, so no other account can feed the desktop forged lines while the service
// is down. The service's pushes are answered on a reading thread of the client's own; what they
// carry reaches the main thread through the signals.
#pragma once

#include <sys/types.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <memory>

#include "base/unixfd.h"
#include "service/servicelogwire.h"

class TServiceLogReader;

class TServiceLogClient final : public QObject {
  Q_OBJECT
 public:
  explicit TServiceLogClient(QObject* parent = nullptr);
  ~TServiceLogClient() override;  // disconnects without a signal

  // Disconnects first, then connects to 127.0.0.1:port; throws TException with the reason
  // ("Cannot connect to service: " is the caller's prefix). A connection that does not complete
  // within 5 s fails.
  void connectTo(quint16 port);
  // connectTo in two halves, so that a window can wait for the connection on another thread.
  // openChannel: the connection to 127.0.0.1:port, once its listener is trusted (throws
  // TException with the reason); it only blocks (at most 5 s), safe on any thread. attach: the
  // client follows the channel on fd (on the client's thread, while not connected).
  static TFd openChannel(quint16 port, uid_t serviceAccount);
  void attach(TFd fd, quint16 port);
  // Ends the connection; disconnected() follows at once when there was one.
  void disconnectFrom();
  bool isConnected() const { return FConnected; }
  // The service's account (from the service settings), trusted besides root, the desktop's own
  // account and the members of "tolvane".
  void setServiceAccount(uid_t uid) { FServiceAccount = uid; }

 signals:
  // Emitted on the main thread.
  void currentLogReceived(const QStringList& lines);
  void lineReceived(const QString& line);
  // The connection ended: the service closed it, it failed, or disconnectFrom() ended it. Once
  // per connection.
  void disconnected();

 private:
  void tearDown();

  std::unique_ptr<QThread> FThread;
  TServiceLogReader* FReader = nullptr;  // lives on FThread
  bool FConnected = false;
  quint64 FGeneration = 0;  // signals of an earlier connection still under way are dropped
  uid_t FServiceAccount = uid_t(-1);
};
