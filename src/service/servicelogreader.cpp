#include "service/servicelogreader.h"

#include <pthread.h>
#include <sched.h>

#include "logging/logger.h"
#include "service/socketstream.h"

TServiceLogReader::~TServiceLogReader() { stop(); }

bool TServiceLogReader::start(int fd) {
  // Background work: waking to read never takes the processor from the program's main thread
  // (no wake-up preemption for batch threads).
  const sched_param batch{};
  ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &batch);
  if (fd < 0) return false;
  FSocket = new TSocketStream(TFd(fd), this);
  // Every reply is a small write the service waits for.
  FSocket->setLowDelay();
  connect(FSocket, &TSocketStream::readyRead, this, &TServiceLogReader::readyRead);
  // Empty when the service closed the connection.
  connect(FSocket, &TSocketStream::closed, this, &TServiceLogReader::end);
  return true;
}

void TServiceLogReader::stop() {
  FEnded = true;
  FCommands.stop();
  if (FSocket) {
    FSocket->disconnect(this);
    FSocket->abort();
  }
}

void TServiceLogReader::readyRead() {
  if (!FEnded) FCommands.received(FSocket->readAll());
}

void TServiceLogReader::reply(const QByteArray& bytes) { FSocket->write(bytes); }

void TServiceLogReader::end(const QString& reason) {
  if (FEnded) return;
  stop();
  if (!reason.isEmpty()) logWarning(QStringLiteral("Service log connection closed: ") + reason);
  emit ended(reason);
}
