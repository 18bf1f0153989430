// Language files in memory: the escapes of their values both ways with their errors, and a file
// read, changed and written again in its code page with its comments kept.
#include <gtest/gtest.h>

#include <QFile>

#include "testenv.h"
#include "ui/translation/translationencoding.h"
#include "ui/translation/translationini.h"

namespace {
using testenv::readFile;
using testenv::writeFile;

TEST(TranslationEscapes, DecodeTurnsEscapesIntoCharactersAndKeepsTheRest) {
  // A backslash with an unknown letter keeps both characters, three octal digits give that code
  // (377 is 255), a NUL stays part of the string, a doubled backslash leaves one backslash and a
  // plain n, and an empty value gives a null string.
  const struct {
    const char* Value;
    QString Expected;
  } cases[] = {
      {"two\\nwords", QStringLiteral("two\nwords")},
      {"a\\qb", QStringLiteral("a\\qb")},  // no escape meaning: both characters stay
      {"\\101", QStringLiteral("A")},
      {"\\377", QString(QChar(0xFF))},
      {"\\000x", QString(QChar(0)) + QStringLiteral("x")},
      {"\\\\n", QStringLiteral("\\n")},
      {"\\a\\b\\t\\n\\v\\f\\r\\e", QString::fromLatin1("\a\b\t\n\v\f\r\x1b")},
      {"no escapes", QStringLiteral("no escapes")},
      {"", QString()},
  };
  // fromLatin1 turns each byte of the literal into one character, so the expected codes match the
  // bytes.
  for (const auto& c : cases) EXPECT_EQ(DecodeEscapes(QString::fromLatin1(c.Value)), c.Expected) << c.Value;
}

TEST(TranslationEscapes, BadEscapesRaiseWithTheWholeValueAndTheHelpOnEscapes) {
  // Each message names the escape form, then the rule broken: 400 octal is 256, above 377; 8 is
  // not an octal digit; one or two digits, or a bare trailing backslash, leave the escape
  // unfinished.
  const struct {
    const char* Value;
    const char* Message;
  } cases[] = {
      {"x\\400y", "\\OOO Maximum octal value is \\377:"},
      {"x\\18y", "\\OOO You must specify all 3 octal digits (Leading zeros are required)"},
      {"x\\1", "\\OOO Expecting 3 trailing octal digits"},
      {"x\\12", "\\OOO Expecting 3 trailing octal digits"},
      {"x\\", "Trailing \\ needs to be followed by another \\ or 3 Octal digits"},
  };
  for (const auto& c : cases) {
    try {
      DecodeEscapes(QString::fromLatin1(c.Value));
      // ADD_FAILURE records the failure without leaving the loop, so the remaining values are
      // still checked.
      ADD_FAILURE() << c.Value << " was decoded";
    } catch (const ETranslationEscape& e) {
      // The message is the rule's text, a blank line made of two CRLF pairs, then the whole value
      // that failed.
      EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromLatin1(c.Message) + "\r\n\r\n" + c.Value);
      // Every escape error carries the same help context.
      EXPECT_EQ(e.HelpContext, 530);
    }
  }
}

TEST(TranslationEscapes, EncodeWritesControlCharactersAsEscapesAndDecodeReadsThemBack) {
  // The backslash is doubled, tab, CR, LF and ESC get letter escapes, and the other control
  // characters become three octal digits, as \x01 gives \001 and \x1f gives \037.
  EXPECT_EQ(EncodeEscapes(QString::fromLatin1("a\\b\tc\r\nd\x1b\x01\x1f")),
            QStringLiteral("a\\\\b\\tc\\r\\nd\\e\\001\\037"));
  // Letters outside ASCII and the dash pass through unescaped.
  EXPECT_EQ(EncodeEscapes(QString::fromUtf8("Ärger – Ошибка")), QString::fromUtf8("Ärger – Ошибка"));
  QString all;
  // Codes 0 to 399 cover every control character, the whole Latin-1 range and some beyond it, and
  // the round trip must return each one exactly.
  for (int c = 0; c < 400; ++c) all += QChar(c);
  EXPECT_EQ(DecodeEscapes(EncodeEscapes(all)), all);
}

TEST(TranslationIni, ReadsSectionsIgnoringCaseAndWritesBackWithCommentsAndCodePage) {
  const QString file = testenv::testFolder() + "ru.ini";
  // Windows-1251: "Отмена" and "Файл".
  writeFile(file,
            "; comment before\n[TForm]\nbtnCancel.Caption=\xce\xf2\xec\xe5\xed\xe0\n"
            "btnCancel.Caption=second\n\n; end of TForm\n[global]\n2030 = \xd4\xe0\xe9\xeb\n");
  // The page given here decodes the file's bytes, and UpdateFile later encodes with it again.
  TCVMemIniFile ini(file, 1251);
  // Section and key names match without regard to case, and of two equal keys in one section the
  // first is read.
  EXPECT_EQ(ini.ReadString("tform", "BTNCANCEL.caption"), QString::fromUtf8("Отмена"))
      << "the first of two wins";
  // The blanks around '=' are dropped from both key and value.
  EXPECT_EQ(ini.ReadString("global", "2030"), QString::fromUtf8("Файл"));
  // A missing key returns the default given as third argument.
  EXPECT_EQ(ini.ReadString("global", "9999", "none"), "none");
  // Sections keep the spelling and order they have in the file.
  EXPECT_EQ(ini.sections(), QStringList({"TForm", "global"}));

  ini.WriteString("TForm", "btnOK.Caption", QString::fromUtf8("Хорошо"));
  ini.WriteString("TNew", "x.Caption", "y");
  ini.UpdateFile();
  // The new key follows the last key of its section, before the blank line and the comment; the
  // duplicate key and both comments survive, "2030 = " is written back as "2030=", the new section
  // goes at the end, and the Cyrillic value is written in 1251.
  EXPECT_EQ(readFile(file),
            QByteArray("; comment before\n[TForm]\nbtnCancel.Caption=\xce\xf2\xec\xe5\xed\xe0\n"
                       "btnCancel.Caption=second\nbtnOK.Caption=\xd5\xee\xf0\xee\xf8\xee\n\n"
                       "; end of TForm\n[global]\n2030=\xd4\xe0\xe9\xeb\n[TNew]\nx.Caption=y\n"));

  // No page is given here, and a missing file opens without error and without sections.
  const TCVMemIniFile missing(testenv::testFolder() + "none.ini");
  EXPECT_TRUE(missing.sections().isEmpty()) << "a file that does not exist is empty";
}

TEST(TranslationIni, AUtf8FileKeepsItsByteOrderMark) {
  const QString file = testenv::testFolder() + "de.ini";
  // The file starts with the UTF-8 byte order mark.
  writeFile(file, "\xEF\xBB\xBF[global]\n2030=Unbenannt\n");
  TCVMemIniFile ini(file, cpUtf8);
  // The mark is skipped when reading, so the first section name stays clean.
  EXPECT_EQ(ini.sections(), QStringList({"global"}));
  ini.WriteString("global", "2040", QString::fromUtf8(" (geändert)"));
  ini.UpdateFile();
  // On writing, the mark comes back first and the new value is written as UTF-8.
  EXPECT_EQ(readFile(file), QByteArray("\xEF\xBB\xBF[global]\n2030=Unbenannt\n2040= (ge\xC3\xA4ndert)\n"));
}

}  // namespace
