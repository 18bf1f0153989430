// STAND-IN for the service log channel's server, replaced by the real channel when the branches
// meet: same header, same interface. It listens on 127.0.0.1 and accepts connections, and sends
// nothing. Tests that need the real channel skip while TOLVANE_SERVICE_LOG_SERVER_STAND_IN is
// defined.
#pragma once

#include <QObject>
#include <QString>

#include <sys/types.h>

class QTcpServer;
class TLiveLog;
class TServiceSettings;

#define TOLVANE_SERVICE_LOG_SERVER_STAND_IN 1

class TServiceLogServer final : public QObject {
  Q_OBJECT
 public:
  explicit TServiceLogServer(TLiveLog& liveLog, QObject* parent = nullptr);
  ~TServiceLogServer() override;
  // Listens on 127.0.0.1:port; throws TException when it cannot.
  void Activate(quint16 port);
  void Deactivate();
  bool Active() const;
  quint16 port() const;
  void setServiceAccount(uid_t uid);
  void setTrafficLog(const QString& fileName);

 private:
  TLiveLog& FLiveLog;
  QTcpServer* FServer;
  quint16 FPort = 0;
};

// The store's Port when it was found and is above 0, else 15999.
quint16 serviceLogPort(const TServiceSettings& settings);
