// The desktop's end of one service log connection, on the client's reading thread: it answers
// the service's "CurrentLog" and "HaveLog" commands and hands what they carry on by signal
// (TServiceLogClient passes it to the main thread). What the service sends is read by
// TServiceLogCommandReader: a count above 1,000, a length above 64 KiB or a line above its bound
// ends the connection.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include "service/servicelogcommandreader.h"

class TSocketStream;

class TServiceLogReader final : public QObject, private TServiceLogCommandReader::TSink {
  Q_OBJECT
 public:
  TServiceLogReader() = default;
  ~TServiceLogReader() override;

  // On the reading thread. Takes over the connected socket fd; false when it is none.
  bool start(int fd);
  // Closes the connection without a signal.
  void stop();

 signals:
  void currentLog(const QStringList& lines);
  void line(const QString& line);
  // The connection ended; reason says why when it was not the service closing it.
  void ended(const QString& reason);

 private:
  void readyRead();
  void end(const QString& reason);
  // TServiceLogCommandReader::TSink
  void reply(const QByteArray& bytes) override;
  void currentLogRead(const QStringList& lines) override { emit currentLog(lines); }
  void lineRead(const QString& text) override { emit line(text); }
  void readingEnded(const QString& reason) override { end(reason); }

  TSocketStream* FSocket = nullptr;
  TServiceLogCommandReader FCommands{*this};
  bool FEnded = false;
};
