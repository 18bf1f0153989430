// The desktop's reading of what the service sends on its log channel, without a socket: the bytes
// go in as they arrive, in whatever pieces; the service's commands "CurrentLog" and "HaveLog" come
// out with what they carry, and so do the replies to send back. Anything else the service sends as
// a command line is answered "400 Unknown Command". A count above 1,000, a length above 64 KiB or
// a line above its bound (4 KiB for a command, 64 KiB for a CurrentLog line) ends the reading:
// readingEnded() says why, and nothing comes out after it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

class TServiceLogCommandReader final {
 public:
  // Where the results go; called from inside received().
  class TSink {
   public:
    virtual ~TSink() = default;
    // Bytes to send back to the service.
    virtual void reply(const QByteArray& bytes) = 0;
    // A CurrentLog's lines, a HaveLog's text.
    virtual void currentLogRead(const QStringList& lines) = 0;
    virtual void lineRead(const QString& text) = 0;
    // The reading ended at a broken bound.
    virtual void readingEnded(const QString& reason) = 0;
  };

  explicit TServiceLogCommandReader(TSink& sink) : FSink(sink) {}
  TServiceLogCommandReader(const TServiceLogCommandReader&) = delete;
  TServiceLogCommandReader& operator=(const TServiceLogCommandReader&) = delete;

  // Reads these bytes after the ones before.
  void received(QByteArrayView bytes);
  // Reads nothing more, without a word (the connection is closing).
  void stop() { FState = stEnded; }
  bool isEnded() const { return FState == stEnded; }
  // Received bytes that wait for the rest of their message.
  qsizetype buffered() const { return FInput.size() - FPos; }

 private:
  enum TState { stCommand, stCount, stLines, stLength, stText, stEnded };
  bool step();  // one step on the buffered input; false: it needs more input
  void end(const QString& reason);

  TSink& FSink;
  TState FState = stCommand;
  QByteArray FInput;
  qsizetype FPos = 0;  // start of the unread input
  qint32 FRemaining = 0;
  QStringList FLines;
};
