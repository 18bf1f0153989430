// A connected socket used without blocking, on the thread that made it (the log channel's
// connections, the desktop's reader of that channel and its AppDDE conversation). What arrives is
// read into a buffer when the descriptor is readable and announced by readyRead(); what is written
// goes to the kernel at once as far as it takes it, the rest when the descriptor becomes writable.
// The end of the connection, by the peer or by an error, is told once by closed(); abort() closes
// at once without a signal and drops what was not sent. A write that fails closes the stream from
// the event loop, never inside the write, so a caller is not re-entered in the middle of its work.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include "base/unixfd.h"

class QSocketNotifier;

class TSocketStream final : public QObject {
  Q_OBJECT
 public:
  // One end of the connection.
  struct TEnd {
    bool IPv4 = false;
    quint32 Address = 0;  // host order, when IPv4
    quint16 Port = 0;
    QString Text;  // "address:port"
  };

  // Takes the connected descriptor and makes it non-blocking; notifiers on the calling thread.
  explicit TSocketStream(TFd fd, QObject* parent = nullptr);
  ~TSocketStream() override;
  TSocketStream(const TSocketStream&) = delete;
  TSocketStream& operator=(const TSocketStream&) = delete;

  bool isOpen() const { return FFd.get() >= 0; }
  // Sends small writes at once (TCP_NODELAY): every exchange of the channel is a small write the
  // peer answers.
  void setLowDelay();
  // As they were when the stream was made.
  const TEnd& peer() const { return FPeer; }
  const TEnd& local() const { return FLocal; }

  QByteArray readAll();
  void write(QByteArrayView bytes);
  // Written but not yet taken by the kernel.
  qsizetype bytesToWrite() const { return FOutput.size() - FOutputPos; }
  // Closes now: no signal, nothing more sent.
  void abort();

 signals:
  void readyRead();
  // The connection ended; reason is empty when the peer closed or reset it, else the system's
  // text.
  void closed(const QString& reason);

 private:
  void readable();
  void writable();
  // Sends from data as far as the kernel takes it; the count sent, or -1 with errno set.
  qsizetype sendSome(const char* data, qsizetype size);
  void failed(int error);
  void close(const QString& reason);

  TFd FFd;
  TEnd FPeer;
  TEnd FLocal;
  QSocketNotifier* FReadNotifier = nullptr;
  QSocketNotifier* FWriteNotifier = nullptr;
  QByteArray FInput;
  QByteArray FOutput;
  qsizetype FOutputPos = 0;  // start of what the kernel has not taken yet
  bool FFailing = false;     // a write failed: the stream closes from the event loop
};
