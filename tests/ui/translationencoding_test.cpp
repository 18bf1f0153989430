// The encoding of language files: the detector's charsets as Windows code pages, detection of
// real files, the Arabic names that skip it, and "encodings.cfg" remembering each file's page.
#include <gtest/gtest.h>

#include <QDir>

#include "testenv.h"
#include "ui/translation/translationencoding.h"
#include "ui/translation/translationini.h"

namespace {
using testenv::readFile;
using testenv::writeFile;

// Each charset name the detector can report must map to one page; -1 marks names with no page (the
// empty name and an unknown one), and ASCII maps to 0.
TEST(TranslationEncoding, CharsetsMapToTheirWindowsCodePages) {
  const struct {
    const char* Charset;
    int CodePage;
  } cases[] = {
      {"ASCII", 0},           {"UTF-8", 65001},       {"utf-16le", 1200},
      {"WINDOWS-1251", 1251}, {"WINDOWS-1252", 1252}, {"ISO-8859-1", 28591},
      {"ISO-8859-15", 28605}, {"KOI8-R", 20866},      {"IBM866", 866},
      {"SHIFT_JIS", 932},     {"GB18030", 54936},     {"BIG5", 950},
      {"EUC-KR", 51949},      {"TIS-620", 874},       {"", -1},
      {"X-UNKNOWN", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(charsetToCodePage(c.Charset), c.CodePage) << c.Charset;
    // Only rows with a page of 0 or above are checked for conversion, so 0 itself must count as a
    // valid page while the -1 rows are skipped.
    if (c.CodePage >= 0) {
      EXPECT_TRUE(isValidCodePage(c.CodePage)) << c.CodePage << " cannot be converted here";
    }
  }
  // A number absent from the table must be refused.
  EXPECT_FALSE(isValidCodePage(4711));
}

// Detection writes each result under [CodePages] in "encodings.cfg" beside the language files,
// keyed by file name, and a later call answers from that entry before looking at the bytes.
TEST(TranslationEncoding, DetectsEachFileOnceAndThenReadsTheCache) {
  const QString folder = testenv::testFolder() + "Languages/";
  // The folder has to exist before writeFile can put the language files in it.
  QDir().mkpath(folder);
  // Enough Russian text in Windows-1251 for the detector to be sure.
  const QByteArray cyrillic = encodeText(
      QString::fromUtf8("[global]\n2030=Без имени\n2040= (изменено)\n2050=Сохранить текущие настройки?\n"
                        "4440=Чтобы новый язык вступил в силу, необходимо выйти из программы %s\n"
                        "2011=Добро пожаловать в программу %s! Эта программа следит за папками.\n"),
      1251);
  // German with UTF-8 multibyte sequences must give cpUtf8, pure ASCII gives 0, and both Arabic
  // names give cpArabic even though their bytes are UTF-8.
  const struct {
    const char* Name;
    QByteArray Content;
    int CodePage;
  } files[] = {
      {"ru-RU.ini", cyrillic, 1251},
      {"de-DE.ini", QByteArray("[global]\n2040= (ge\xC3\xA4ndert)\n2030=Unbenannt \xE2\x80\x93 neu\n"),
       cpUtf8},
      {"en-US.ini", QByteArray("[global]\n2030=Untitled\n"), 0},
      // Named as Arabic: 1256 whatever the bytes say.
      {"arabic.ini", QByteArray("[global]\n2030=\xC3\xA4\n"), cpArabic},
      {"xx-AR.ini", QByteArray("[global]\n2030=\xC3\xA4\n"), cpArabic},
  };
  // Each file is detected right after it is written, so every detection adds its own entry to the
  // cache.
  for (const auto& f : files) {
    writeFile(folder + f.Name, f.Content);
    EXPECT_EQ(DetectCharacterEncoding(folder + f.Name), f.CodePage) << f.Name;
  }
  // encodingCacheFile turns any language file path into the cache path in the same folder.
  const TCVMemIniFile cache(encodingCacheFile(folder + "ru-RU.ini"));
  EXPECT_EQ(cache.FileName(), folder + "encodings.cfg");
  // Pages are stored as decimal strings, so the ASCII file's entry is "0".
  for (const auto& f : files)
    EXPECT_EQ(cache.ReadString("CodePages", f.Name), QString::number(f.CodePage)) << f.Name;
  // Reading the Russian file in page 1251 must give back the text it was encoded from.
  EXPECT_EQ(TCVMemIniFile(folder + "ru-RU.ini", 1251).ReadString("global", "2030"),
            QString::fromUtf8("Без имени"));

  // The second read believes the cache, even when the file has changed since.
  writeFile(folder + "de-DE.ini", "[global]\n2030=plain\n");
  // de-DE.ini now holds only ASCII, yet the cached cpUtf8 is returned.
  EXPECT_EQ(DetectCharacterEncoding(folder + "de-DE.ini"), cpUtf8);
  // The cache is replaced by hand with an entry that disagrees with the content and one holding
  // the failed value -1.
  writeFile(folder + "encodings.cfg", "[CodePages]\nde-DE.ini=1252\nen-US.ini=-1\n");
  // A cached page of 0 or above is returned as is, without reading the file.
  EXPECT_EQ(DetectCharacterEncoding(folder + "de-DE.ini"), 1252);
  EXPECT_EQ(DetectCharacterEncoding(folder + "en-US.ini"), 0) << "a failed detection is tried again";
  // The fresh result replaces the -1 entry.
  EXPECT_TRUE(readFile(folder + "encodings.cfg").contains("en-US.ini=0"));
}

TEST(TranslationEncoding, TextConvertsBothWaysInItsCodePage) {
  const QString text = QString::fromUtf8("Größe – Размер");
  // mark starts true so the next check proves decodeText clears it.
  bool mark = true;
  EXPECT_EQ(decodeText(encodeText(text, cpUtf8), cpUtf8, &mark), text);
  EXPECT_FALSE(mark);
  // With the third argument set, encodeText adds what decodeText then reports as true through
  // mark; without it the flag comes back false.
  EXPECT_EQ(decodeText(encodeText(text, 1200, true), 1200, &mark), text);
  EXPECT_TRUE(mark);
  // "\x65" is a separate escape because "\xDFe" would be read as one hex escape; the dash has its
  // own byte in 1252, while each of the six Cyrillic letters becomes '?'.
  EXPECT_EQ(encodeText(text, 1252), QByteArray("Gr\xF6\xDF\x65 \x96 ??????")) << "what 1252 lacks becomes ?";
  EXPECT_EQ(decodeText("Gr\xF6\xDF\x65", 1252), QString::fromUtf8("Größe"));
  // A lone 0xFF is not valid UTF-8 and decodes to U+FFFD, given here as its UTF-8 bytes.
  EXPECT_EQ(decodeText("a\xFF", cpUtf8), QString::fromUtf8("a\xEF\xBF\xBD"));
}

}  // namespace
