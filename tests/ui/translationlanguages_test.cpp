// The table of languages: its rows in order, the parts derived from a row, and the lookups by
// name, code and locale identifier.
#include <gtest/gtest.h>

#include <QSet>

#include "ui/translation/translationlanguages.h"

namespace {

TEST(LanguageTable, HoldsTheEmptyRowAndOneHundredThirtyFiveLanguagesInTheirOrder) {
  const std::vector<TLanguage>& rows = languageTable();
  // 136 rows are the empty row at index 0 plus 135 languages.
  ASSERT_EQ(rows.size(), 136u);
  EXPECT_TRUE(rows[0].isEmpty());
  EXPECT_TRUE(rows[0].Name.isEmpty() && rows[0].Culture.isEmpty() && rows[0].ISO639x.isEmpty());
  // Spot checks pin the order and show that codes may carry a script prefix ("Cy-", "Lt-") or a
  // country part longer than two letters ("CHS").
  EXPECT_EQ(rows[1].Code, "af-ZA");
  EXPECT_EQ(rows[20].Code, "Cy-az-AZ");
  EXPECT_EQ(rows[31].Code, "zh-CHS");
  EXPECT_EQ(rows[50].Code, "en-US");
  EXPECT_EQ(rows[135].Code, "Lt-uz-UZ");
  QSet<QString> codes, cultures;
  // Starting at 1 leaves out the empty row, whose fields are all empty.
  for (size_t i = 1; i < rows.size(); ++i) {
    const TLanguage& r = rows[i];
    EXPECT_FALSE(r.Name.isEmpty() || r.ISO639x.isEmpty()) << r.Code.toStdString();
    // A locale identifier is "0x" followed by four hex digits, six characters in all.
    EXPECT_TRUE(r.Culture.startsWith("0x") && r.Culture.size() == 6) << r.Code.toStdString();
    // Codes are lowered so two that differ only in case count as one.
    codes << r.Code.toLower();
    cultures << r.Culture;
  }
  EXPECT_EQ(codes.size(), 135) << "every code once";
  EXPECT_EQ(cultures.size(), 135) << "every locale identifier once";
  // The fallback row is the en-US row.
  const TLanguage us = fallbackLanguage();
  EXPECT_EQ(us.Name, "English - United States");
  EXPECT_EQ(us.Culture, "0x0409");
  EXPECT_EQ(us.ISO639x, "ENU");
  EXPECT_EQ(languageByCode("zh-CHT").Name, "Chinese (Traditional)");
}

TEST(LanguageTable, DerivedPartsAndEquality) {
  const struct {
    const char* Code;
    const char* LanguageName;
    const char* CountryName;
    const char* LanguageCode;
    const char* CountryCode;
  } cases[] = {
      {"en-US", "English", "United States", "en", "US"},
      {"Cy-sr-SP", "Serbian (Cyrillic)", "Serbia", "Cy-sr", "SP"},
      {"zh-CHS", "Chinese (Simplified)", "", "zh", "CHS"},
      {"div-MV", "Dhivehi", "Maldives", "div", "MV"},
  };
  for (const auto& c : cases) {
    // The language code is everything before the last '-', so "Cy-sr-SP" gives "Cy-sr"; for zh-CHS
    // the country name is empty while its country code is still "CHS".
    const TLanguage row = languageByCode(c.Code);
    EXPECT_EQ(row.LanguageName(), c.LanguageName) << c.Code;
    EXPECT_EQ(row.CountryName(), c.CountryName) << c.Code;
    EXPECT_EQ(row.LanguageCode(), c.LanguageCode) << c.Code;
    EXPECT_EQ(row.CountryCode(), c.CountryCode) << c.Code;
  }
  // Equality compares only code and name, each without regard to case, and ignores the locale
  // identifier.
  TLanguage other = languageByCode("de-DE");
  other.Code = "DE-de";
  other.Name = "GERMAN - germany";
  other.Culture.clear();
  EXPECT_TRUE(other == languageByCode("de-DE")) << "code and name, ignoring case";
  EXPECT_FALSE(other == languageByCode("de-AT"));
}

TEST(LanguageTable, LookupsByNameCodeAndIdentifier) {
  const struct {
    const char* Text;
    const char* Code;  // "" for the empty row
  } byName[] = {
      {"English", "en-AU"},  // the first name containing it, in the sorted order of names
      {"german", "de-AT"},  {"German - Germany", "de-DE"}, {"(simplified)", "zh-CHS"}, {"Russia", "ru-RU"},
      {"Klingon", ""},
  };
  for (const auto& c : byName) EXPECT_EQ(languageByName(c.Text).Code, c.Code) << c.Text;
  // Code lookup ignores case but needs the whole code.
  EXPECT_EQ(languageByCode("DE-de").Name, "German - Germany");
  EXPECT_TRUE(languageByCode("de").isEmpty()) << "the whole code";
  EXPECT_EQ(languageByCulture("0x0419").Code, "ru-RU");
  // The lookup by locale identifier accepts lowercase hex digits.
  EXPECT_EQ(languageByCulture("0x0c07").Code, "de-AT");
  EXPECT_TRUE(languageByCulture("0x9999").isEmpty());
  // The sorted list holds the 135 codes in lower case, without the empty row.
  const QStringList& sorted = sortedLanguageCodes();
  EXPECT_EQ(sorted.size(), 135);
  EXPECT_EQ(sorted.first(), "af-za");
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
}

TEST(LanguageTable, TheLocalLanguageIsTheLookupOfItsNameOrTheFallback) {
  // The forced name goes through the same search as languageByName, so "German" gives its first
  // match, de-AT.
  setLocalLanguageNameForTesting("German");
  EXPECT_EQ(localLanguage().Code, "de-AT");
  setLocalLanguageNameForTesting("Klingon");
  // A name that matches no row gives the fallback en-US.
  EXPECT_EQ(localLanguage().Code, "en-US");
  // An empty string lifts the override, and the name and row found then must not be empty.
  setLocalLanguageNameForTesting(QString());
  EXPECT_FALSE(localLanguageName().isEmpty());
  EXPECT_FALSE(localLanguage().isEmpty());
}

}  // namespace
