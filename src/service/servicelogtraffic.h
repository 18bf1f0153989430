// The traffic log of the service log channel ("intercept-server.log" while TraceChannel is set):
// one line per event of a connection, "yyyy-MM-dd hh:mm:ss.zzz <peer> <event>", where the event
// is "Connected", "Disconnected", "Sent: <bytes>" or "Recv: <bytes>". Printable ASCII is written
// as it is, CR and LF as <CR> and <LF>, every other byte (and "<") as <XX> in hexadecimal.
// Used by the channel's own thread only.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

class TServiceLogTraffic final {
 public:
  TServiceLogTraffic() = default;
  TServiceLogTraffic(const TServiceLogTraffic&) = delete;
  TServiceLogTraffic& operator=(const TServiceLogTraffic&) = delete;

  // Appends to fileName from now on; empty: records nothing. A file that cannot be opened is
  // reported once in the diagnostic log and the traffic goes unrecorded.
  void open(const QString& fileName);
  bool isOpen() const { return FFile.isOpen(); }
  void event(const QString& peer, const char* text);
  void sent(const QString& peer, const QByteArray& bytes) { data(peer, "Sent: ", bytes); }
  void received(const QString& peer, const QByteArray& bytes) { data(peer, "Recv: ", bytes); }

 private:
  void data(const QString& peer, const char* what, const QByteArray& bytes);
  void write(const QString& peer, const QByteArray& text);
  QFile FFile;
};
