#include "service/servicelogreader.h"

#include <pthread.h>
#include <sched.h>

#include "logging/logger.h"
#include "service/channeltrace.h"
#include "service/servicelogwire.h"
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
  FState = stEnded;
  if (FSocket) {
    FSocket->disconnect(this);
    FSocket->abort();
  }
}

void TServiceLogReader::readyRead() {
  if (FState == stEnded) return;
  FInput += FSocket->readAll();
  while (FState != stEnded && step()) {
  }
  if (FPos > 0) {
    FInput.remove(0, FPos);
    FPos = 0;
  }
}

bool TServiceLogReader::step() {
  const qsizetype available = FInput.size() - FPos;
  const char* data = FInput.constData() + FPos;
  switch (FState) {
    case stEnded:
      return false;
    case stCommand:
    case stLines: {
      const qsizetype bound = FState == stLines ? kServiceLogMaxLength : kServiceLogMaxCommandLine;
      const qsizetype eol = FInput.indexOf('\n', FPos);
      const qsizetype length = eol < 0 ? available : eol - FPos;
      const bool hasCr = eol > FPos && FInput[eol - 1] == '\r';
      if (eol < 0 ? length > bound + 1 : length - hasCr > bound) {
        end(QStringLiteral("the service sent a line longer than %1 bytes").arg(bound));
        return false;
      }
      if (eol < 0) return false;
      const QByteArray bytes(data, length - hasCr);
      dropInput(length + 1);
      if (FState == stLines) {
        FLines << serviceLogText(bytes);
        if (--FRemaining == 0) {
          channelTraceFmt("finished reading %d strings", int(FLines.size()));
          emit currentLog(FLines);
          FLines.clear();
          reply("200\r\n");
          FState = stCommand;
        }
        return true;
      }
      channelTrace(QStringLiteral("*** Received command: ") + serviceLogText(bytes));
      const QByteArray command = bytes.trimmed().split(' ').first();
      if (command.compare("CurrentLog", Qt::CaseInsensitive) == 0) {
        reply("200\r\n");
        channelTrace(QStringLiteral("attempting to read list of strings"));
        FState = stCount;
      } else if (command.compare("HaveLog", Qt::CaseInsensitive) == 0) {
        reply("200\r\n");
        FState = stLength;
      } else {
        reply("400 Unknown Command\r\n");
      }
      return true;
    }
    case stCount:
    case stLength: {
      if (available < 4) return false;
      const qint32 value = serviceLogIntAt(data);
      dropInput(4);
      const qint32 bound = FState == stCount ? kServiceLogMaxCount : kServiceLogMaxLength;
      if (value < 0 || value > bound) {
        end(QStringLiteral("the service sent a %1 of %2 (at most %3)")
                .arg(FState == stCount ? QStringLiteral("count") : QStringLiteral("length"))
                .arg(value)
                .arg(bound));
        return false;
      }
      FRemaining = value;
      if (FState == stLength) {
        channelTraceFmt("attempting to read %d bytes of string", value);
        FState = stText;
      } else if (value == 0) {
        channelTraceFmt("finished reading %d strings", 0);
        emit currentLog(QStringList());
        reply("200\r\n");
        FState = stCommand;
      } else {
        FState = stLines;
      }
      return true;
    }
    case stText: {
      if (available < FRemaining) return false;
      const QString text = serviceLogText(QByteArrayView(data, FRemaining));
      dropInput(FRemaining);
      channelTrace(QStringLiteral("read string: ") + text);
      emit line(text);
      reply("200\r\n");
      FState = stCommand;
      return true;
    }
  }
  return false;
}

void TServiceLogReader::dropInput(qsizetype n) { FPos += n; }

void TServiceLogReader::reply(const QByteArray& bytes) { FSocket->write(bytes); }

void TServiceLogReader::end(const QString& reason) {
  if (FState == stEnded) return;
  stop();
  if (!reason.isEmpty()) logWarning(QStringLiteral("Service log connection closed: ") + reason);
  emit ended(reason);
}
