// The desktop's end of one service log connection, on the client's reading thread: it answers
// the service's "CurrentLog" and "HaveLog" commands and hands what they carry on by signal
// (TServiceLogClient passes it to the main thread). A count above 1,000, a length above 64 KiB
// or a line above its bound ends the connection.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class TSocketStream;

class TServiceLogReader final : public QObject {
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
  enum TState { stCommand, stCount, stLines, stLength, stText, stEnded };
  void readyRead();
  bool step();  // one step of the state machine on the buffered input; false: needs more input
  void reply(const QByteArray& bytes);
  void end(const QString& reason);
  void dropInput(qsizetype n);

  TSocketStream* FSocket = nullptr;
  TState FState = stCommand;
  QByteArray FInput;
  qsizetype FPos = 0;  // start of the unread input
  qint32 FRemaining = 0;
  QStringList FLines;
};
