/*
 * Holds language-file text as ordered lines grouped under sections, and turns value escapes to and
 * from characters. The constructor reads and decodes the whole file and hands the text to setText,
 * which splits it into a head of lines before any section and a list of sections. text rebuilds
 * that same layout, and UpdateFile encodes it back in the stored code page and byte-order mark.
 * Lookups scan sections in file order through find and findSection, so the first of duplicate
 * sections or names is the one read and changed. WriteString edits a value in place or inserts it,
 * leaving comment and blank lines where they stand.
 */
#include "ui/translation/translationini.h"

#include <QFile>
#include <QFileInfo>
#include "settings/atomicfile.h"

#include "ui/translation/translationencoding.h"

namespace {
bool isOctal(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('7'); }

// Every escape error carries the whole offending value after a blank line, so the message shows
// which value is wrong.
[[noreturn]] void escapeError(const char* what, const QString& value) {
  throw ETranslationEscape(QString::fromLatin1(what) + QStringLiteral("\r\n\r\n") + value);
}
}  // namespace

QString DecodeEscapes(const QString& value) {
  // A value without a backslash is returned as it is, with no new string built.
  if (!value.contains(QLatin1Char('\\'))) return value;
  QString out;
  out.reserve(value.size());
  const qsizetype n = value.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = value[i];
    if (c != QLatin1Char('\\')) {
      out += c;
      continue;
    }
    // A backslash as the last character has nothing to escape, e.g. "abc\" raises here.
    if (i + 1 >= n) escapeError("Trailing \\ needs to be followed by another \\ or 3 Octal digits", value);
    const QChar d = value[i + 1];
    int simple = -1;
    switch (d.unicode()) {
      case '\\':
        simple = '\\';
        break;
      case 'a':
        simple = 7;
        break;
      case 'b':
        simple = 8;
        break;
      case 't':
        simple = 9;
        break;
      case 'n':
        simple = 10;
        break;
      case 'v':
        simple = 11;
        break;
      case 'f':
        simple = 12;
        break;
      case 'r':
        simple = 13;
        break;
      case 'e':
        simple = 27;
        break;
      default:
        break;
    }
    // ++i skips the escape letter, and the loop's own increment then moves past it.
    if (simple >= 0) {
      out += QChar(simple);
      ++i;
    } else if (isOctal(d)) {
      // The three digits sit at i+1 to i+3, so i+3 must still be inside the value: "\10" at the
      // end fails here.
      if (i + 3 >= n) escapeError("\\OOO Expecting 3 trailing octal digits", value);
      if (!isOctal(value[i + 2]) || !isOctal(value[i + 3]))
        escapeError("\\OOO You must specify all 3 octal digits (Leading zeros are required)", value);
      // Digits weigh 64, 8 and 1, so "\101" gives 64+0+1 = 65, "A". A first digit of 4 to 7 always
      // exceeds 0377 (255), e.g. "\400" = 256, and raises below.
      const int code =
          (d.unicode() - '0') * 64 + (value[i + 2].unicode() - '0') * 8 + (value[i + 3].unicode() - '0');
      if (code > 0377) escapeError("\\OOO Maximum octal value is \\377:", value);
      out += QChar(code);
      i += 3;
    } else {
      // Any other character after a backslash, such as "\x", is kept with its backslash, and the
      // scan resumes after it.
      out += c;
      out += d;
      ++i;
    }
  }
  return out;
}

QString EncodeEscapes(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (const QChar c : value) {
    const char16_t u = c.unicode();
    switch (u) {
      case '\\':
        out += QLatin1String("\\\\");
        continue;
      case 7:
        out += QLatin1String("\\a");
        continue;
      case 8:
        out += QLatin1String("\\b");
        continue;
      case 9:
        out += QLatin1String("\\t");
        continue;
      case 10:
        out += QLatin1String("\\n");
        continue;
      case 11:
        out += QLatin1String("\\v");
        continue;
      case 12:
        out += QLatin1String("\\f");
        continue;
      case 13:
        out += QLatin1String("\\r");
        continue;
      case 27:
        out += QLatin1String("\\e");
        continue;
      default:
        break;
    }
    // The remaining control characters become three zero-padded octal digits, e.g. character 1 as
    // "\001" and 0 as "\000", which DecodeEscapes reads back.
    if (u < 32)
      out += QLatin1Char('\\') + QStringLiteral("%1").arg(int(u), 3, 8, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

QString EncodeIniValue(const QString& value) {
  QString out = EncodeEscapes(value);
  // Only the outermost blank on each side needs escaping: "  x" becomes "\040 x", and the inner
  // blank survives trimming because the line then starts with a backslash.
  if (out.startsWith(QLatin1Char(' '))) out.replace(0, 1, QStringLiteral("\\040"));
  if (out.endsWith(QLatin1Char(' '))) out.replace(out.size() - 1, 1, QStringLiteral("\\040"));
  return out;
}

TCVMemIniFile::TCVMemIniFile(const QString& fileName, int codePage)
    : FFileName(fileName), FCodePage(codePage) {
  // The code page is kept even when the file is missing, so a later UpdateFile writes in it;
  // FByteOrderMark then stays false.
  if (!QFileInfo::exists(fileName)) return;
  // Language files and their encodings.cfg are configuration: only a file of this account or root
  // that no other account can write is read.
  setText(decodeText(readWholeFile(fileName, kMaxLanguageFileSize, TReadRule::Configuration), codePage,
                     &FByteOrderMark));
}

void TCVMemIniFile::setText(const QString& text) {
  FHead.clear();
  FSections.clear();
  // Splitting on "\n" and trimming each line also drops the "\r" of Windows line ends. Raw lines
  // are stored trimmed, so their indentation is not written back.
  for (QString line : text.split(QLatin1Char('\n'))) {
    line = line.trimmed();
    std::vector<TLine>& into = FSections.empty() ? FHead : FSections.back().Lines;
    // A bracketed line opens a new section even when an earlier one has the same name; the name
    // between the brackets is trimmed.
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      FSections.push_back({line.mid(1, line.size() - 2).trimmed(), {}});
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // A line starting with ";" is a comment even when it contains "=", and a line starting with
    // "=" has no name; both are kept as raw lines. Name and value around the first "=" are
    // trimmed, so "a = b=c" stores name a and value "b=c".
    if (eq > 0 && !line.startsWith(QLatin1Char(';')) && !line.left(eq).trimmed().isEmpty())
      into.push_back({line.left(eq).trimmed(), line.mid(eq + 1).trimmed(), QString()});
    else
      into.push_back({QString(), QString(), line});
  }
  // The text's last line end gives no line of its own.
  std::vector<TLine>& last = FSections.empty() ? FHead : FSections.back().Lines;
  // For "a=1\n" the split yields "a=1" and an empty piece, which is dropped here; text() adds the
  // line end back.
  if (!last.empty() && last.back().Name.isEmpty() && last.back().Raw.isEmpty()) last.pop_back();
}

QString TCVMemIniFile::text() const {
  QString out;
  auto put = [&out](const std::vector<TLine>& lines) {
    for (const TLine& l : lines)
      out += (l.Name.isEmpty() ? l.Raw : l.Name + QLatin1Char('=') + l.Value) + QLatin1Char('\n');
  };
  put(FHead);
  for (const TSection& s : FSections) {
    out += QLatin1Char('[') + s.Name + QStringLiteral("]\n");
    put(s.Lines);
  }
  return out;
}

QStringList TCVMemIniFile::sections() const {
  QStringList out;
  for (const TSection& s : FSections)
    if (!out.contains(s.Name, Qt::CaseInsensitive)) out << s.Name;
  return out;
}

QStringList TCVMemIniFile::keys(const QString& section) const {
  QStringList out;
  for (const TSection& s : FSections) {
    // Names are gathered from every section with this name, so repeated sections read as one, and
    // each name is listed once.
    if (s.Name.compare(section, Qt::CaseInsensitive) != 0) continue;
    for (const TLine& l : s.Lines)
      if (!l.Name.isEmpty() && !out.contains(l.Name, Qt::CaseInsensitive)) out << l.Name;
  }
  return out;
}

// Gives the first matching line in file order across all sections of that name; raw lines never
// match because their Name is empty.
const TCVMemIniFile::TLine* TCVMemIniFile::find(const QString& section, const QString& name) const {
  for (const TSection& s : FSections) {
    if (s.Name.compare(section, Qt::CaseInsensitive) != 0) continue;
    for (const TLine& l : s.Lines)
      if (!l.Name.isEmpty() && l.Name.compare(name, Qt::CaseInsensitive) == 0) return &l;
  }
  return nullptr;
}

TCVMemIniFile::TSection* TCVMemIniFile::findSection(const QString& section) {
  for (TSection& s : FSections)
    if (s.Name.compare(section, Qt::CaseInsensitive) == 0) return &s;
  return nullptr;
}

bool TCVMemIniFile::ValueExists(const QString& section, const QString& name) const {
  return find(section, name) != nullptr;
}

QString TCVMemIniFile::ReadString(const QString& section, const QString& name,
                                  const QString& defaultValue) const {
  const TLine* line = find(section, name);
  return line ? line->Value : defaultValue;
}

void TCVMemIniFile::WriteString(const QString& section, const QString& name, const QString& value) {
  if (const TLine* line = find(section, name)) {
    // The line belongs to this object, which WriteString may change, so the cast is sound; find is
    // shared with the const readers.
    const_cast<TLine*>(line)->Value = value;
    return;
  }
  // A missing section is appended at the end of the file; new values never go into the head before
  // the first section.
  TSection* s = findSection(section);
  if (!s) {
    FSections.push_back({section, {}});
    s = &FSections.back();
  }
  // After the section's last value, before the blank lines and comments that end it.
  auto at = s->Lines.end();
  while (at != s->Lines.begin() && std::prev(at)->Name.isEmpty()) --at;
  // With lines "a=1", ";note" and "" the walk stops at position 1, so the new value follows "a=1"
  // and the comment and blank line stay last.
  s->Lines.insert(at, {name, value, QString()});
}

void TCVMemIniFile::UpdateFile() const {
  // The whole text is encoded every time, with the byte-order mark the file had when it was read.
  writeFileAtomically(FFileName, encodeText(text(), FCodePage, FByteOrderMark));
}
