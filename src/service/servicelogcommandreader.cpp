/*
 * Turns the service's byte stream into commands and their payloads with a state machine over one
 * growing buffer. received() appends the bytes, then runs step() until step() needs more input or
 * the reading has ended, and finally drops the consumed prefix. Each step takes one of four
 * things: a command line, a 4-byte count or length, a CurrentLog line, or a HaveLog text. It then
 * moves FState on, and results and replies go to the sink as soon as a piece is complete.
 */
#include "service/servicelogcommandreader.h"

#include <utility>

#include "service/channeltrace.h"
#include "service/servicelogwire.h"

void TServiceLogCommandReader::received(QByteArrayView bytes) {
  if (FState == stEnded) return;
  FInput.append(bytes);
  // Each step consumes input or changes state; stEnded is checked again because end() inside
  // step() ends the reading partway through the loop.
  while (FState != stEnded && step()) {
  }
  // Once ended, the whole buffer is dropped; otherwise only the consumed prefix is removed, so
  // FPos counts from the buffer's start on the next call.
  if (FState == stEnded) {
    FInput.clear();
    FPos = 0;
  } else if (FPos > 0) {
    FInput.remove(0, FPos);
    FPos = 0;
  }
}

bool TServiceLogCommandReader::step() {
  // The count, length and text states read raw bytes through these two values, while the line
  // states go by FPos inside serviceLogTakeLine.
  const qsizetype available = FInput.size() - FPos;
  const char* data = FInput.constData() + FPos;
  switch (FState) {
    case stEnded:
      return false;
    case stCommand:
    case stLines: {
      const qsizetype bound = FState == stLines ? kServiceLogMaxLength : kServiceLogMaxCommandLine;
      QByteArray bytes;
      switch (serviceLogTakeLine(FInput, &FPos, bound, &bytes)) {
        case TWireLine::wlMore:
          return false;
        case TWireLine::wlTooLong:
          end(QStringLiteral("the service sent a line longer than %1 bytes").arg(bound));
          return false;
        case TWireLine::wlLine:
          break;
      }
      if (FState == stLines) {
        FLines << serviceLogText(bytes);
        // FRemaining counts the lines still due, and the count state never enters stLines with
        // zero. Example: a count of 3 takes three lines, then gives one currentLogRead of all
        // three and one 200.
        if (--FRemaining == 0) {
          channelTraceFmt("finished reading %d strings", int(FLines.size()));
          // std::exchange hands the lines over and leaves FLines empty for the next CurrentLog.
          FSink.currentLogRead(std::exchange(FLines, QStringList()));
          FSink.reply("200\r\n");
          FState = stCommand;
        }
        return true;
      }
      channelTrace(QStringLiteral("*** Received command: ") + serviceLogText(bytes));
      // Only the first word decides, regardless of case, so " currentlog extra" counts as
      // CurrentLog.
      const QByteArray command = bytes.trimmed().split(' ').first();
      if (command.compare("CurrentLog", Qt::CaseInsensitive) == 0) {
        FSink.reply("200\r\n");
        channelTrace(QStringLiteral("attempting to read list of strings"));
        FState = stCount;
      } else if (command.compare("HaveLog", Qt::CaseInsensitive) == 0) {
        FSink.reply("200\r\n");
        FState = stLength;
      } else {
        FSink.reply("400 Unknown Command\r\n");
      }
      return true;
    }
    case stCount:
    case stLength: {
      // The 4-byte integer waits until all four bytes are in; a piece split in its middle is
      // finished by a later received().
      if (available < 4) return false;
      const qint32 value = serviceLogIntAt(data);
      FPos += 4;
      const qint32 bound = FState == stCount ? kServiceLogMaxCount : kServiceLogMaxLength;
      // A negative value fails too, so FRemaining is never negative; a length of 0 passes and
      // yields an empty text.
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
        FSink.currentLogRead(QStringList());
        FSink.reply("200\r\n");
        FState = stCommand;
      } else {
        FState = stLines;
      }
      return true;
    }
    case stText: {
      // The text has no line end: exactly FRemaining bytes are taken, whatever they contain.
      if (available < FRemaining) return false;
      const QString text = serviceLogText(QByteArrayView(data, FRemaining));
      FPos += FRemaining;
      channelTrace(QStringLiteral("read string: ") + text);
      FSink.lineRead(text);
      FSink.reply("200\r\n");
      FState = stCommand;
      return true;
    }
  }
  return false;
}

void TServiceLogCommandReader::end(const QString& reason) {
  FState = stEnded;
  FSink.readingEnded(reason);
}
