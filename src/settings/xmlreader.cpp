// The document reader: decodes the bytes to UTF-16 (normalising line ends), then parses the
// subset of XML the program's documents use with an explicit element stack, so neither deep
// nesting nor any other input can exhaust the stack.
#include <QStringDecoder>
#include <array>
#include <string_view>
#include <unordered_map>

#include "base/exception.h"
#include "settings/xmldom.h"

namespace {

// Bytes 0x80..0x9F of Windows-1252; 0 marks the five undefined bytes.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Upper-case hex padded with zeros: hex(0x1F, 4) gives "001F"; used for bytes and code points in
// messages.
QString hex(uint value, int width) {
  return QString::number(value, 16).toUpper().rightJustified(width, QChar('0'));
}

// Every reader error goes through here, so all messages share the "XML error at line L, column C"
// form.
[[noreturn]] void failAt(int line, int column, const QString& reason) {
  throw TException(QStringLiteral("XML error at line %1, column %2: %3").arg(line).arg(column).arg(reason));
}

// Line and column of a byte offset, for decoding errors.
void bytePosition(const QByteArray& bytes, qsizetype offset, int& line, int& column) {
  // Lines are counted in raw bytes before line-end normalisation: an LF, a lone CR, or a CR LF
  // pair each count once, the pair at its LF.
  line = 1;
  qsizetype lineStart = 0;
  for (qsizetype i = 0; i < offset; ++i) {
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) {
      ++line;
      lineStart = i + 1;
    }
  }
  // Columns count characters: continuation bytes of UTF-8 sequences do not count.
  column = 1;
  for (qsizetype i = lineStart; i < offset; ++i)
    if ((uchar(bytes[i]) & 0xC0) != 0x80) ++column;
}

// Used while decoding, when only the byte offset of the fault is known.
[[noreturn]] void failAtByte(const QByteArray& bytes, qsizetype offset, const QString& reason) {
  int line, column;
  bytePosition(bytes, offset, line, column);
  failAt(line, column, reason);
}

// Appends a code point, turning CR LF and lone CR into LF as XML requires.
struct TDecodedText {
  QString text;
  // Set after a CR so that an LF right after it is swallowed: "a\r\nb" and "a\rb" both become
  // "a\nb".
  bool lastWasCr = false;
  void put(char32_t c) {
    if (c == '\r') {
      text.append(QChar('\n'));
      lastWasCr = true;
      return;
    }
    if (c == '\n' && lastWasCr) {
      lastWasCr = false;
      return;
    }
    lastWasCr = false;
    // Code points above U+FFFF take two UTF-16 units: U+1F600 becomes D83D DE00.
    if (c > 0xFFFF) {
      text.append(QChar(QChar::highSurrogate(c)));
      text.append(QChar(QChar::lowSurrogate(c)));
    } else {
      text.append(QChar(char16_t(c)));
    }
  }
};

// start is 3 after a byte-order mark, else 0; UTF-8 never needs more UTF-16 units than bytes, so
// the reserve is an upper bound.
QString decodeUtf8(const QByteArray& bytes, qsizetype start) {
  TDecodedText out;
  out.text.reserve(bytes.size() - start);
  const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
  const qsizetype n = bytes.size();
  for (qsizetype i = start; i < n;) {
    const uchar b = p[i];
    if (b < 0x80) {
      out.put(b);
      ++i;
      continue;
    }
    int len;
    char32_t c;
    char32_t min;
    // The lead byte gives the sequence length, its payload bits and the smallest code point that
    // length may encode; a continuation byte or 0xF8..0xFF in lead position is refused.
    if ((b & 0xE0) == 0xC0) {
      len = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, c = b & 0x07, min = 0x10000;
    } else {
      failAtByte(bytes, i, QStringLiteral("invalid UTF-8 byte 0x%1").arg(hex(b, 2)));
    }
    // A sequence cut off by the end of the bytes is reported at its lead byte.
    if (i + len > n) failAtByte(bytes, i, QStringLiteral("truncated UTF-8 sequence"));
    for (int k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) failAtByte(bytes, i, QStringLiteral("invalid UTF-8 sequence"));
      // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms such as C0 80 (0 is below 0x80), values past U+10FFFF and encoded surrogate
    // halves are refused, so each accepted sequence is the shortest form of a real code point.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      failAtByte(bytes, i, QStringLiteral("invalid UTF-8 sequence"));
    out.put(c);
    i += len;
  }
  return std::move(out.text);
}

// Latin-1 maps each byte to the code point of the same value; cp1252 takes 0x80..0x9F from the
// table and refuses its undefined slots; ascii refuses any byte with the high bit set.
QString decodeSingleByte(const QByteArray& bytes, bool cp1252, bool ascii) {
  TDecodedText out;
  out.text.reserve(bytes.size());
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const uchar b = uchar(bytes[i]);
    if (ascii && b >= 0x80) failAtByte(bytes, i, QStringLiteral("byte 0x%1 is not US-ASCII").arg(hex(b, 2)));
    if (cp1252 && b >= 0x80 && b <= 0x9F) {
      const char16_t c = kCp1252High[b - 0x80];
      if (c == 0)
        failAtByte(bytes, i, QStringLiteral("byte 0x%1 is not defined in Windows-1252").arg(hex(b, 2)));
      out.put(c);
    } else {
      out.put(b);
    }
  }
  return std::move(out.text);
}

// start: 2 after a byte-order mark, else 0.
QString decodeUtf16(const QByteArray& bytes, bool littleEndian, qsizetype start) {
  // Only whole two-byte units may follow the mark; an odd count is reported at the last byte.
  if ((bytes.size() - start) % 2 != 0)
    failAtByte(bytes, bytes.size() - 1, QStringLiteral("truncated UTF-16 text"));
  TDecodedText out;
  out.text.reserve(bytes.size() / 2);
  const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
  auto unit = [&](qsizetype i) -> char16_t {
    return littleEndian ? char16_t(p[i] | (p[i + 1] << 8)) : char16_t((p[i] << 8) | p[i + 1]);
  };
  // failAtByte's byte-based counting does not fit UTF-16, so line and column are tracked here in
  // characters.
  int line = 1, column = 1;
  for (qsizetype i = start; i < bytes.size(); i += 2) {
    const char16_t u = unit(i);
    char32_t c = u;
    if (QChar::isHighSurrogate(u)) {
      // A high surrogate must be followed by a low one, which is consumed with it; a lone low
      // surrogate is refused.
      if (i + 2 >= bytes.size() || !QChar::isLowSurrogate(unit(i + 2)))
        failAt(line, column, QStringLiteral("invalid UTF-16 surrogate pair"));
      c = QChar::surrogateToUcs4(u, unit(i + 2));
      i += 2;
    } else if (QChar::isLowSurrogate(u)) {
      failAt(line, column, QStringLiteral("invalid UTF-16 surrogate pair"));
    }
    // A CR LF pair advances the line once: the CR counts it, and the LF still sees lastWasCr from
    // the CR because put runs after this test.
    if (c == '\n') {
      if (!out.lastWasCr) ++line;
      column = 1;
    } else if (c == '\r') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    out.put(c);
  }
  return std::move(out.text);
}

// The encoding pseudo-attribute of a leading "<?xml ... ?>" in an ASCII-compatible document.
QByteArray declaredEncoding(const QByteArray& bytes, qsizetype start) {
  // Only a declaration at the very start, followed by whitespace, is read; anything else, such as
  // "<?xml-stylesheet", yields an empty result, which the caller treats as UTF-8.
  if (!bytes.mid(start, 6).startsWith("<?xml") || bytes.size() < start + 6) return {};
  const char after = bytes[start + 5];
  if (after != ' ' && after != '\t' && after != '\r' && after != '\n') return {};
  const qsizetype end = bytes.indexOf("?>", start);
  if (end < 0) return {};
  const QByteArray decl = bytes.mid(start, end - start);
  // The first "encoding" text in the declaration must be followed by optional blanks, "=",
  // optional blanks and a quoted value.
  const qsizetype at = decl.indexOf("encoding");
  if (at < 0) return {};
  qsizetype i = at + 8;
  while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n')) ++i;
  if (i >= decl.size() || decl[i] != '=') return {};
  ++i;
  while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n')) ++i;
  if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
  const char quote = decl[i];
  const qsizetype close = decl.indexOf(quote, i + 1);
  if (close < 0) return {};
  // Lower-cased for comparison: encoding="UTF-8" gives "utf-8".
  return decl.mid(i + 1, close - i - 1).trimmed().toLower();
}

QString decodeDocument(const QByteArray& bytes) {
  // A byte-order mark decides the encoding before any declaration is read, and the mark itself is
  // skipped.
  if (bytes.startsWith("\xEF\xBB\xBF")) return decodeUtf8(bytes, 3);
  if (bytes.startsWith("\xFF\xFE")) return decodeUtf16(bytes, true, 2);
  if (bytes.startsWith("\xFE\xFF")) return decodeUtf16(bytes, false, 2);
  // UTF-16 without a byte-order mark, told by its first character "<" as XML readers do (a zero
  // byte never occurs in the other encodings).
  if (bytes.startsWith(QByteArrayView("<\0", 2))) return decodeUtf16(bytes, true, 0);
  if (bytes.startsWith(QByteArrayView("\0<", 2))) return decodeUtf16(bytes, false, 0);
  // Without a mark the declaration is read as ASCII bytes, which every encoding accepted below
  // shares.
  const QByteArray enc = declaredEncoding(bytes, 0);
  // No declared encoding means UTF-8, the XML default.
  if (enc.isEmpty() || enc == "utf-8" || enc == "utf8") return decodeUtf8(bytes, 0);
  if (enc == "iso-8859-1" || enc == "iso8859-1" || enc == "latin1" || enc == "latin-1" || enc == "l1" ||
      enc == "iso_8859-1")
    return decodeSingleByte(bytes, false, false);
  if (enc == "windows-1252" || enc == "cp1252") return decodeSingleByte(bytes, true, false);
  if (enc == "us-ascii" || enc == "ascii") return decodeSingleByte(bytes, false, true);
  // Any other declared encoding is refused rather than guessed, and the error points at the
  // document start.
  failAt(1, 1, QStringLiteral("unsupported encoding \"%1\"").arg(QString::fromLatin1(enc)));
}

bool isSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNameStart(char16_t c) {
  // Digits are allowed first: the serialization stream numbers its records <0>, <1>, ...
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
         (c >= 0x80 && c != 0xFFFE && c != 0xFFFF);
}

// Hyphen and dot may follow the first character but never start a name.
bool isNameChar(char16_t c) { return isNameStart(c) || c == '-' || c == '.'; }

// Raw characters outside XML's character range (controls other than tab and line ends).
bool isForbiddenRaw(char16_t c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r'); }

// Parses the decoded text as char16_t units with FPos as its single cursor; each step moves it
// past what it read, and errors are reported at FPos or at a saved start.
class TParser {
 public:
  explicit TParser(QString text)
      : FText(std::move(text)),
        FData(reinterpret_cast<const char16_t*>(FText.constData())),
        FSize(FText.size()) {}

  TXmlDocument parse() {
    TXmlDocument doc;
    // Stays false unless a declaration is parsed, overriding the document's default of true.
    doc.HasDeclaration = false;
    if (FSize == 0) fail(QStringLiteral("empty document"));
    // A declaration is recognised only at the first character, as "<?xml" plus whitespace; a later
    // one is refused in parseProcessingInstruction.
    if (startsWith(u"<?xml") && FSize > 5 && isSpace(FData[5])) {
      parseDeclaration(doc);
      // The line break that ends the declaration's line belongs to the declaration.
      if (FPos < FSize && FData[FPos] == '\n') ++FPos;
    }
    bool haveRoot = false;
    while (FPos < FSize) {
      const char16_t c = FData[FPos];
      if (isSpace(c)) {
        const qsizetype start = FPos;
        while (FPos < FSize && isSpace(FData[FPos])) ++FPos;
        // Prolog whitespace is kept as Text so the document can be written back with the same
        // layout; whitespace after the root is dropped.
        if (!haveRoot) doc.addText(FText.mid(start, FPos - start));
      } else if (startsWith(u"<!--")) {
        QString comment = parseComment();
        if (!haveRoot) doc.addComment(comment);
      } else if (startsWith(u"<?")) {
        // Processing instructions are skipped wherever they occur and never stored.
        parseProcessingInstruction();
      } else if (startsWith(u"<!DOCTYPE")) {
        fail(QStringLiteral("DOCTYPE declarations are not supported"));
      } else if (startsWith(u"<!")) {
        fail(QStringLiteral("unexpected markup outside the root element"));
      } else if (c == '<') {
        if (haveRoot) fail(QStringLiteral("more than one root element"));
        parseElementTree(doc.Root);
        haveRoot = true;
      } else {
        fail(haveRoot ? QStringLiteral("text after the root element")
                      : QStringLiteral("text before the root element"));
      }
    }
    // A document holding only whitespace, comments or processing instructions fails here.
    if (!haveRoot) fail(QStringLiteral("no root element"));
    return doc;
  }

 private:
  QString FText;
  const char16_t* FData;
  qsizetype FSize;
  qsizetype FPos = 0;
  // Cache for position(): line counting resumes where it last stopped.
  qsizetype FCachePos = 0;
  int FCacheLine = 1;
  qsizetype FCacheLineStart = 0;
  // The keys view FText's own buffer, which lives as long as the parser, so they stay valid
  // without copies; each returned QString shares one stored copy.
  std::unordered_map<std::u16string_view, QString> FInterned;

  // Only LF is counted, which is enough because decoding turned every line end into LF; positions
  // are usually asked in rising order, so counting resumes from the cache, and an earlier position
  // restarts from the top.
  void position(qsizetype pos, int& line, int& column) {
    if (pos < FCachePos) {
      FCachePos = 0;
      FCacheLine = 1;
      FCacheLineStart = 0;
    }
    for (; FCachePos < pos && FCachePos < FSize; ++FCachePos)
      if (FData[FCachePos] == '\n') {
        ++FCacheLine;
        FCacheLineStart = FCachePos + 1;
      }
    line = FCacheLine;
    column = int(pos - FCacheLineStart + 1);
  }

  [[noreturn]] void failAtPos(qsizetype pos, const QString& reason) {
    int line, column;
    // Clamped so an error at the document end never reads past the text.
    position(std::min(pos, FSize), line, column);
    failAt(line, column, reason);
  }
  [[noreturn]] void fail(const QString& reason) { failAtPos(FPos, reason); }
  [[noreturn]] void failEnd(const QString& inside) {
    failAtPos(FSize, QStringLiteral("unexpected end of document inside %1").arg(inside));
  }
  [[noreturn]] void failEnd(const char* inside) { failEnd(QString::fromLatin1(inside)); }

  // Never reads past the end: a prefix longer than the rest of the text does not match.
  bool startsWith(std::u16string_view s) const {
    return FSize - FPos >= qsizetype(s.size()) && std::u16string_view(FData + FPos, s.size()) == s;
  }

  void skipSpace() {
    while (FPos < FSize && isSpace(FData[FPos])) ++FPos;
  }

  // Names and short attribute values repeat throughout a document: one shared copy of each
  // saves most of the allocations of a large store.
  QString intern(qsizetype start, qsizetype length) {
    const std::u16string_view key(FData + start, size_t(length));
    auto it = FInterned.find(key);
    if (it == FInterned.end()) it = FInterned.emplace(key, FText.mid(start, length)).first;
    return it->second;
  }

  QString parseName(const char* what) {
    if (FPos >= FSize) failEnd(what);
    // what names the construct in the message, for example "invalid character in an element name".
    if (!isNameStart(FData[FPos])) fail(QStringLiteral("invalid character in %1").arg(QLatin1String(what)));
    const qsizetype start = FPos;
    while (FPos < FSize && isNameChar(FData[FPos])) ++FPos;
    return intern(start, FPos - start);
  }

  // A control character other than tab, LF or CR may not appear literally; it can only arrive as a
  // character reference.
  void checkRaw(qsizetype pos) {
    if (isForbiddenRaw(FData[pos]))
      failAtPos(pos, QStringLiteral("invalid character U+%1").arg(hex(FData[pos], 4)));
  }

  // Version and encoding are cleared first, so they hold only what this declaration states; a
  // declaration without a version fails the version test below.
  void parseDeclaration(TXmlDocument& doc) {
    FPos += 5;
    doc.HasDeclaration = true;
    doc.DeclaredVersion.clear();
    doc.DeclaredEncoding.clear();
    for (;;) {
      skipSpace();
      if (FPos >= FSize) failEnd("the XML declaration");
      if (startsWith(u"?>")) {
        FPos += 2;
        break;
      }
      const QString name = parseName("the XML declaration");
      const QString value = parseAttributeValue();
      // The pseudo-attributes may come in any order and are read by the general attribute-value
      // rules; standalone is accepted and ignored.
      if (name == QLatin1String("version"))
        doc.DeclaredVersion = value;
      else if (name == QLatin1String("encoding"))
        doc.DeclaredEncoding = value.toLower();
      else if (name != QLatin1String("standalone"))
        fail(QStringLiteral("unknown attribute \"%1\" in the XML declaration").arg(name));
    }
    if (!doc.DeclaredVersion.startsWith(QLatin1String("1.")))
      fail(QStringLiteral("unsupported XML version \"%1\"").arg(doc.DeclaredVersion));
  }

  QString parseComment() {
    FPos += 4;
    const qsizetype start = FPos;
    // The loop stops when fewer than three characters remain to test for "-->", so a comment with
    // no end fails at the document end.
    for (; FPos + 2 < FSize; ++FPos) {
      if (FData[FPos] == '-' && FData[FPos + 1] == '-' && FData[FPos + 2] == '>') {
        QString comment = FText.mid(start, FPos - start);
        FPos += 3;
        return comment;
      }
      checkRaw(FPos);
    }
    failEnd("a comment");
  }

  void parseProcessingInstruction() {
    FPos += 2;
    const QString target = parseName("a processing instruction");
    // The target "xml", in any letter case, is reserved for the declaration.
    if (target.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
      fail(QStringLiteral("XML declaration not at the start of the document"));
    for (; FPos + 1 < FSize; ++FPos) {
      if (FData[FPos] == '?' && FData[FPos + 1] == '>') {
        FPos += 2;
        return;
      }
      checkRaw(FPos);
    }
    failEnd("a processing instruction");
  }

  // Resolves the reference at FPos ("&...;") and appends its character.
  void parseReference(QString& out) {
    const qsizetype start = FPos;
    ++FPos;
    // Decimal, or hexadecimal after a lower-case "x": "&#65;" and "&#x41;" both give "A".
    if (FPos < FSize && FData[FPos] == '#') {
      ++FPos;
      const bool hex = FPos < FSize && FData[FPos] == 'x';
      if (hex) ++FPos;
      char32_t value = 0;
      int digits = 0;
      while (FPos < FSize && FData[FPos] != ';') {
        const char16_t c = FData[FPos];
        int d;
        if (c >= '0' && c <= '9')
          d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
          d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
          d = c - 'A' + 10;
        else
          failAtPos(start, QStringLiteral("invalid character reference"));
        value = value * (hex ? 16 : 10) + char32_t(d);
        // Tested after every digit, so a long run of digits stops at the first value past U+10FFFF
        // instead of overflowing.
        if (value > 0x10FFFF) failAtPos(start, QStringLiteral("character reference out of range"));
        ++digits;
        ++FPos;
      }
      if (FPos >= FSize) failEnd("a character reference");
      // "&#;" and "&#x;" carry no digits and are refused.
      if (digits == 0) failAtPos(start, QStringLiteral("invalid character reference"));
      ++FPos;
      // Control characters are accepted as references (the writer stores them that way);
      // NUL and surrogate halves are not characters at all.
      if (value == 0 || (value >= 0xD800 && value <= 0xDFFF))
        failAtPos(start, QStringLiteral("character reference to an invalid character"));
      if (value > 0xFFFF) {
        out.append(QChar(QChar::highSurrogate(value)));
        out.append(QChar(QChar::lowSurrogate(value)));
      } else {
        out.append(QChar(char16_t(value)));
      }
      return;
    }
    const qsizetype nameStart = FPos;
    while (FPos < FSize && FPos - nameStart < 32 && isNameChar(FData[FPos])) ++FPos;
    if (FPos >= FSize) failEnd("an entity reference");
    if (FData[FPos] != ';') failAtPos(start, QStringLiteral("\"&\" not followed by an entity reference"));
    const std::u16string_view name(FData + nameStart, size_t(FPos - nameStart));
    ++FPos;
    // Only the five predefined entities exist, since no DOCTYPE can declare more.
    if (name == u"lt")
      out.append(QChar('<'));
    else if (name == u"gt")
      out.append(QChar('>'));
    else if (name == u"amp")
      out.append(QChar('&'));
    else if (name == u"apos")
      out.append(QChar('\''));
    else if (name == u"quot")
      out.append(QChar('"'));
    else
      failAtPos(start, QStringLiteral("unknown entity \"&%1;\"")
                           .arg(QString::fromUtf16(name.data(), qsizetype(name.size()))));
  }

  // Reads optional blanks, "=", optional blanks and a quoted value, and leaves FPos just after the
  // closing quote.
  QString parseAttributeValue() {
    skipSpace();
    if (FPos >= FSize) failEnd("an attribute");
    if (FData[FPos] != '=') fail(QStringLiteral("\"=\" expected after an attribute name"));
    ++FPos;
    skipSpace();
    if (FPos >= FSize) failEnd("an attribute");
    const char16_t quote = FData[FPos];
    if (quote != '"' && quote != '\'') fail(QStringLiteral("quoted attribute value expected"));
    ++FPos;
    // The common case, a short value without references or line breaks, is shared.
    for (qsizetype end = FPos; end < FSize && end - FPos <= 32; ++end) {
      const char16_t c = FData[end];
      if (c == quote) {
        const qsizetype start = FPos;
        FPos = end + 1;
        return intern(start, end - start);
      }
      // A reference, "<" or control character (tab and line ends included) sends the value to the
      // slow path below, which restarts at the opening quote; so does a value longer than 32
      // characters.
      if (c == '&' || c == '<' || c < 0x20) break;
    }
    QString value;
    for (;;) {
      if (FPos >= FSize) failEnd("an attribute value");
      const char16_t c = FData[FPos];
      if (c == quote) {
        ++FPos;
        return value;
      }
      if (c == '<') fail(QStringLiteral("\"<\" in an attribute value"));
      if (c == '&') {
        parseReference(value);
        continue;
      }
      checkRaw(FPos);
      // Literal whitespace in attribute values becomes a blank (XML attribute normalisation).
      value.append(isSpace(c) ? QChar(' ') : QChar(c));
      ++FPos;
    }
  }

  // Parses "<name attrs...>" or "<name attrs.../>" at FPos into e; returns true when empty.
  bool parseStartTag(TXmlElement& e) {
    // The position recorded for the element is that of its "<", found through the position cache.
    const qsizetype tagStart = FPos;
    ++FPos;
    e.setName(parseName("an element name"));
    int line, column;
    position(tagStart, line, column);
    e.setPosition(line, column);
    for (;;) {
      const qsizetype before = FPos;
      skipSpace();
      if (FPos >= FSize) failEnd("a start tag");
      const char16_t c = FData[FPos];
      if (c == '>') {
        ++FPos;
        return false;
      }
      if (c == '/') {
        if (FPos + 1 >= FSize) failEnd("a start tag");
        if (FData[FPos + 1] != '>') fail(QStringLiteral("\">\" expected after \"/\""));
        FPos += 2;
        return true;
      }
      // before is the position after the name or the previous value, so a missing blank is caught:
      // <a b="1"c="2"> fails at c.
      if (before == FPos) fail(QStringLiteral("blank expected between attributes"));
      const qsizetype nameAt = FPos;
      const QString name = parseName("an attribute name");
      const QString value = parseAttributeValue();
      // A repeated name is reported at its own position, before setAttribute could overwrite the
      // first value.
      if (e.hasAttribute(name)) failAtPos(nameAt, QStringLiteral("duplicate attribute \"%1\"").arg(name));
      e.setAttribute(name, value);
    }
  }

  // An element on the explicit stack, with the text gathered so far and whether all of that text
  // is whitespace.
  struct TOpen {
    TXmlElement* element;
    QString text;
    bool blank = true;
  };

  static void finish(TOpen& open) {
    // Indentation between child elements is layout, not content.
    if (open.element->childCount() > 0 && open.blank) open.text.clear();
    open.element->setText(open.text);
  }

  void parseElementTree(TXmlElement& root) {
    std::vector<TOpen> stack;
    // An empty root such as <r/> ends the tree at once, and its text stays empty.
    if (parseStartTag(root)) return;
    stack.push_back({&root, {}, true});
    while (!stack.empty()) {
      // Running out of text with elements still open is reported with the innermost element's
      // name.
      if (FPos >= FSize) failEnd(QStringLiteral("element <%1>").arg(stack.back().element->name()));
      TOpen& top = stack.back();
      const char16_t c = FData[FPos];
      if (c == '<') {
        if (startsWith(u"</")) {
          FPos += 2;
          const qsizetype nameAt = FPos;
          const QString name = parseName("an end tag");
          // An end tag must name the innermost open element exactly; the message cites the line of
          // its start tag.
          if (name != top.element->name())
            failAtPos(nameAt, QStringLiteral("end tag </%1> does not match start tag <%2> of line %3")
                                  .arg(name, top.element->name())
                                  .arg(top.element->line()));
          skipSpace();
          if (FPos >= FSize) failEnd("an end tag");
          if (FData[FPos] != '>') fail(QStringLiteral("\">\" expected in an end tag"));
          ++FPos;
          finish(top);
          stack.pop_back();
        } else if (startsWith(u"<!--")) {
          // Comments inside an element are dropped without splitting its text: "a<!--x-->b" gives
          // "ab".
          parseComment();
        } else if (startsWith(u"<![CDATA[")) {
          FPos += 9;
          const qsizetype start = FPos;
          // CDATA content is taken as it stands, with no references resolved, and marks the text
          // as not blank even when it is only whitespace.
          for (;; ++FPos) {
            if (FPos + 2 >= FSize) failEnd("a CDATA section");
            if (FData[FPos] == ']' && FData[FPos + 1] == ']' && FData[FPos + 2] == '>') break;
            checkRaw(FPos);
          }
          top.text.append(QStringView(FData + start, FPos - start));
          top.blank = false;
          FPos += 3;
        } else if (startsWith(u"<?")) {
          parseProcessingInstruction();
        } else if (startsWith(u"<!")) {
          fail(QStringLiteral("unexpected markup inside an element"));
        } else {
          // The stack holds the open ancestors, root included, so a 257th level is refused before
          // its start tag is read, even for an empty element.
          if (int(stack.size()) >= kXmlMaxDepth)
            fail(QStringLiteral("elements nested deeper than %1 levels").arg(kXmlMaxDepth));
          TXmlElement& child = top.element->appendChild(QString());
          // Only a child with content is pushed; an empty one is already complete.
          if (!parseStartTag(child)) stack.push_back({&child, {}, true});
        }
      } else if (c == '&') {
        parseReference(top.text);
        top.blank = false;
      } else {
        const qsizetype start = FPos;
        bool blank = true;
        // Plain text runs up to the next markup or reference and is appended as it stands, with
        // its line ends already LF.
        while (FPos < FSize && FData[FPos] != '<' && FData[FPos] != '&') {
          checkRaw(FPos);
          if (!isSpace(FData[FPos])) blank = false;
          ++FPos;
        }
        top.text.append(QStringView(FData + start, FPos - start));
        if (!blank) top.blank = false;
      }
    }
  }
};

}  // namespace

TXmlDocument parseXml(const QByteArray& bytes) {
  // The size limit is tested on the raw bytes, before decoding allocates anything.
  if (bytes.size() > kXmlMaxDocumentSize)
    throw TException(QStringLiteral("XML error: document too large (%1 bytes, at most %2)")
                         .arg(bytes.size())
                         .arg(kXmlMaxDocumentSize));
  // The whole document is decoded before parsing starts, so an encoding error is reported ahead of
  // any markup error.
  TParser parser(decodeDocument(bytes));
  return parser.parse();
}
