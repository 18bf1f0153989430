// Feeds arbitrary bytes, as a service (or whoever listens on its port) might send them, to the
// desktop's reader of the service log channel. Each input is read three times: whole, one byte at
// a time, and in pieces of a size the input picks; the three readings must give the same replies,
// lines and end. Every result must keep the channel's bounds (1,000 lines of at most 64 KiB, 7-bit
// text, only the two replies the client knows), nothing may come after the end, and the bytes
// held back for an unfinished message stay bounded.
#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "service/servicelogcommandreader.h"
#include "service/servicelogwire.h"

namespace {
[[noreturn]] void bug(const char* what, const QByteArray& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.left(2000).constData());
  std::abort();
}

void checkText(const QString& text) {
  if (text.size() > kServiceLogMaxLength) bug("a text longer than the bound", text.left(100).toUtf8());
  for (const QChar c : text)
    if (c.unicode() >= 0x80) bug("a character outside 7-bit ASCII", text.toUtf8());
}

class TRecorder final : public TServiceLogCommandReader::TSink {
 public:
  QByteArray Events;  // what came out, in order
  void reply(const QByteArray& bytes) override {
    notEnded();
    if (bytes != "200\r\n" && bytes != "400 Unknown Command\r\n") bug("an unknown reply", bytes);
    Events += "reply " + bytes;
  }
  void currentLogRead(const QStringList& lines) override {
    notEnded();
    if (lines.size() > kServiceLogMaxCount)
      bug("more CurrentLog lines than the bound", QByteArray::number(lines.size()));
    Events += "current " + QByteArray::number(lines.size()) + "\n";
    for (const QString& l : lines) {
      checkText(l);
      if (l.contains(QLatin1Char('\n'))) bug("a CurrentLog line with a line break", l.toUtf8());
      Events += l.toLatin1() + "\n";
    }
  }
  void lineRead(const QString& text) override {
    notEnded();
    checkText(text);
    Events += "line " + QByteArray::number(text.size()) + " " + text.toLatin1() + "\n";
  }
  void readingEnded(const QString& reason) override {
    notEnded();
    FEnded = true;
    Events += "ended " + reason.toUtf8() + "\n";
  }

 private:
  void notEnded() const {
    if (FEnded) bug("a result after the end", Events.right(200));
  }
  bool FEnded = false;
};

QByteArray read(const QByteArray& input, qsizetype piece) {
  TRecorder recorder;
  TServiceLogCommandReader reader(recorder);
  for (qsizetype at = 0; at < input.size(); at += piece) {
    reader.received(QByteArrayView(input.constData() + at, qMin(piece, input.size() - at)));
    // An unfinished message is at most one text or one line (and its CR) long.
    if (reader.buffered() > kServiceLogMaxLength + 1)
      bug("more bytes held back than one message", QByteArray::number(reader.buffered()));
  }
  return recorder.Events;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  const QByteArray whole = read(input, qMax<qsizetype>(input.size(), 1));
  const QByteArray bytewise = read(input, 1);
  if (bytewise != whole)
    bug("the bytes one at a time read otherwise than at once", whole + "\n----\n" + bytewise);
  const QByteArray pieces = read(input, qsizetype(size % 61) + 2);
  if (pieces != whole) bug("the bytes in pieces read otherwise than at once", whole + "\n----\n" + pieces);
  return 0;
}
