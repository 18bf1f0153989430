// A language file in memory (TCVMemIniFile): an INI text of bracketed sections and name=value
// lines, read whole in the code page its encoding cache names and written back in the same code
// page (with the byte-order mark it had). Sections and names compare ignoring case; the first of
// two equal names wins. Lines that are neither section headers nor name=value pairs (comments,
// blank lines) are kept where they stand when the file is written again. Names and values are
// trimmed, so a value that begins or ends with a blank is written with that blank as "\040"
// (EncodeIniValue).
//
// Values are stored as they stand in the file; DecodeEscapes turns the escapes of a value ("\n",
// "\t", "\101" ...) into characters and EncodeEscapes does the reverse for a value written back.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "base/exception.h"

// A value whose escapes cannot be decoded. HelpContext names the help page that explains escapes.
class ETranslationEscape final : public TException {
 public:
  explicit ETranslationEscape(const QString& message) : TException(message, "ETranslationEscape") {}
  int HelpContext = 530;
};

// "\\" "\a" "\b" "\t" "\n" "\v" "\f" "\r" "\e" and "\" with three octal digits (at most "\377")
// become their characters; "\" with any other character is kept as both characters. A trailing
// "\" or an incomplete or too large octal escape raises ETranslationEscape naming the value.
QString DecodeEscapes(const QString& value);
// Characters 7 to 13, 27 and "\" as the escapes above, every other character below 32 as "\" and
// three octal digits, everything else as it is.
QString EncodeEscapes(const QString& value);
// A value as a language file line holds it: EncodeEscapes, and a blank at either end as "\040"
// (lines are trimmed when read).
QString EncodeIniValue(const QString& value);
// The largest language file read (a larger one is refused).
constexpr qsizetype kMaxLanguageFileSize = 16 * 1024 * 1024;

class TCVMemIniFile final {
 public:
  TCVMemIniFile() = default;
  // Reads the file decoded with codePage (0 or below: the system's encoding, UTF-8); a file
  // that does not exist gives an empty one with that name. A file that cannot be read raises.
  explicit TCVMemIniFile(const QString& fileName, int codePage = 0);

  const QString& FileName() const { return FFileName; }
  int CodePage() const { return FCodePage; }

  void setText(const QString& text);
  QString text() const;

  QStringList sections() const;
  QStringList keys(const QString& section) const;
  bool ValueExists(const QString& section, const QString& name) const;
  // The value as it stands in the file (escapes not decoded), or defaultValue.
  QString ReadString(const QString& section, const QString& name,
                     const QString& defaultValue = QString()) const;
  // Sets a value as it is to stand in the file, adding the section and the name when missing.
  void WriteString(const QString& section, const QString& name, const QString& value);
  // Writes the whole file in its code page (through a temporary file that replaces it). Raises
  // when it cannot be written.
  void UpdateFile() const;

 private:
  struct TLine {
    QString Name;  // empty for a line that is kept as it is (Raw)
    QString Value;
    QString Raw;
  };
  struct TSection {
    QString Name;
    std::vector<TLine> Lines;
  };
  const TLine* find(const QString& section, const QString& name) const;
  TSection* findSection(const QString& section);

  QString FFileName;
  int FCodePage = 0;
  bool FByteOrderMark = false;
  std::vector<TLine> FHead;  // lines before the first section
  std::vector<TSection> FSections;
};
