// The fixed table of languages that language files are matched against: 135 rows of culture name
// ("en-US"), English display name ("English - United States"), Windows locale identifier
// ("0x0409") and Windows three-letter abbreviation ("ENU"). Row 0 is the empty row (no language).
// Lookups by name find the first row, in the sorted order of the lower-case names, whose name
// contains the text ignoring case ("English" finds "English - Australia"); lookups by code match
// the whole code ignoring case. Both give the empty row when nothing matches.
//
// The local language is the English name of the language of the user's locale (QLocale::system():
// LC_ALL, else LC_NUMERIC, else LANG); the C locale counts as English, and the few languages Qt
// names otherwise than the table ("Persian") get the table's name ("Farsi").
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

struct TLanguage {
  QString Code;     // "en-US"
  QString Name;     // "English - United States"
  QString Culture;  // "0x0409"
  QString ISO639x;  // "ENU"

  // Name before its last "-", trimmed ("English"); the whole name when it has no "-".
  QString LanguageName() const;
  // Name after its last "-", trimmed ("United States"); empty when it has no "-".
  QString CountryName() const;
  // Code before its last "-" ("en"); CountryCode: after it ("US").
  QString LanguageCode() const;
  QString CountryCode() const;
  bool isEmpty() const { return Code.isEmpty(); }
  // Code and Name equal ignoring case.
  bool operator==(const TLanguage& other) const;
};

// The table in its fixed order, the empty row first.
const std::vector<TLanguage>& languageTable();
TLanguage languageByName(const QString& text);
TLanguage languageByCode(const QString& code);
TLanguage languageByCulture(const QString& localeIdentifier);
// Every code of the table in lower case, sorted.
const QStringList& sortedLanguageCodes();
// The row of en-US, which stands in when nothing else matches.
TLanguage fallbackLanguage();

// "English", "German": the English name of the user's language.
QString localLanguageName();
// The lookup by name of the local language, or the en-US row.
TLanguage localLanguage();
// Tests: the local language name to use instead of the locale's (empty: the locale's again).
void setLocalLanguageNameForTesting(const QString& name);
