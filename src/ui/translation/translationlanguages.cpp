/*
 * Answers questions about languages from one fixed table of rows, each holding a code, an English
 * name, a locale identifier and an abbreviation. Row 0 is blank, and every lookup returns it when
 * nothing matches. The indexes over the table are built once on first use. Lower-case codes are
 * kept sorted and found by binary search, lower-case names are kept sorted and searched by
 * substring, and lower-case locale identifiers sit in a map. The local language is Qt's system
 * language name, renamed where the table words it differently, or a name set for testing; it is
 * looked up by name, with en-US as the fallback.
 */
#include "ui/translation/translationlanguages.h"

#include <QLocale>
#include <algorithm>
#include <map>

namespace {
// One table row as literal strings; TIndexes turns each into a TLanguage with its fields in the
// same order.
struct TRow {
  const char* Code;
  const char* Name;
  const char* Culture;
  const char* ISO639x;
};

// Rows without an abbreviation of their own hold a blank marker.
constexpr TRow kRows[] = {
    {"", "", "", ""},
    {"af-ZA", "Afrikaans - South Africa", "0x0436", "AFK"},
    {"sq-AL", "Albanian - Albania", "0x041C", "SQI"},
    {"ar-DZ", "Arabic - Algeria", "0x1401", "ARG"},
    {"ar-BH", "Arabic - Bahrain", "0x3C01", "ARH"},
    {"ar-EG", "Arabic - Egypt", "0x0C01", "ARE"},
    {"ar-IQ", "Arabic - Iraq", "0x0801", "ARI"},
    {"ar-JO", "Arabic - Jordan", "0x2C01", "ARJ"},
    {"ar-KW", "Arabic - Kuwait", "0x3401", "ARK"},
    {"ar-LB", "Arabic - Lebanon", "0x3001", "ARB"},
    {"ar-LY", "Arabic - Libya", "0x1001", "ARL"},
    {"ar-MA", "Arabic - Morocco", "0x1801", "ARM"},
    {"ar-OM", "Arabic - Oman", "0x2001", "ARO"},
    {"ar-QA", "Arabic - Qatar", "0x4001", "ARQ"},
    {"ar-SA", "Arabic - Saudi Arabia", "0x0401", "ARA"},
    {"ar-SY", "Arabic - Syria", "0x2801", "ARS"},
    {"ar-TN", "Arabic - Tunisia", "0x1C01", "ART"},
    {"ar-AE", "Arabic - United Arab Emirates", "0x3801", "ARU"},
    {"ar-YE", "Arabic - Yemen", "0x2401", "ARY"},
    {"hy-AM", "Armenian - Armenia", "0x042B", "HYE"},
    {"Cy-az-AZ", "Azeri (Cyrillic) - Azerbaijan", "0x082C", "AZE"},
    {"Lt-az-AZ", "Azeri (Latin) - Azerbaijan", "0x042C", "AZE"},
    {"eu-ES", "Basque - Basque", "0x042D", "EUQ"},
    {"be-BY", "Belarusian - Belarus", "0x0423", "BEL"},
    {"bg-BG", "Bulgarian - Bulgaria", "0x0402", "BGR"},
    {"ca-ES", "Catalan - Catalan", "0x0403", "CAT"},
    {"zh-CN", "Chinese - China", "0x0804", "CHS"},
    {"zh-HK", "Chinese - Hong Kong SAR", "0x0C04", "ZHH"},
    {"zh-MO", "Chinese - Macau SAR", "0x1404", "ZHM"},
    {"zh-SG", "Chinese - Singapore", "0x1004", "ZHI"},
    {"zh-TW", "Chinese - Taiwan", "0x0404", "CHT"},
    {"zh-CHS", "Chinese (Simplified)", "0x0004", " "},
    {"zh-CHT", "Chinese (Traditional)", "0x7C04", " "},
    {"hr-HR", "Croatian - Croatia", "0x041A", "HRV"},
    {"cs-CZ", "Czech - Czech Republic", "0x0405", "CSY"},
    {"da-DK", "Danish - Denmark", "0x0406", "DAN"},
    {"div-MV", "Dhivehi - Maldives", "0x0465", "DIV"},
    {"nl-BE", "Dutch - Belgium", "0x0813", "NLB"},
    {"nl-NL", "Dutch - The Netherlands", "0x0413", "NLD"},
    {"en-AU", "English - Australia", "0x0C09", "ENA"},
    {"en-BZ", "English - Belize", "0x2809", "ENL"},
    {"en-CA", "English - Canada", "0x1009", "ENC"},
    {"en-CB", "English - Caribbean", "0x2409", "ENB"},
    {"en-IE", "English - Ireland", "0x1809", "ENI"},
    {"en-JM", "English - Jamaica", "0x2009", "ENJ"},
    {"en-NZ", "English - New Zealand", "0x1409", "ENZ"},
    {"en-PH", "English - Philippines", "0x3409", "ENP"},
    {"en-ZA", "English - South Africa", "0x1C09", "ENS"},
    {"en-TT", "English - Trinidad and Tobago", "0x2C09", "ENT"},
    {"en-GB", "English - United Kingdom", "0x0809", "ENG"},
    {"en-US", "English - United States", "0x0409", "ENU"},
    {"en-ZW", "English - Zimbabwe", "0x3009", "ENW"},
    {"et-EE", "Estonian - Estonia", "0x0425", "ETI"},
    {"fo-FO", "Faroese - Faroe Islands", "0x0438", "FOS"},
    {"fa-IR", "Farsi - Iran", "0x0429", "FAR"},
    {"fi-FI", "Finnish - Finland", "0x040B", "FIN"},
    {"fr-BE", "French - Belgium", "0x080C", "FRB"},
    {"fr-CA", "French - Canada", "0x0C0C", "FRC"},
    {"fr-FR", "French - France", "0x040C", "FRA"},
    {"fr-LU", "French - Luxembourg", "0x140C", "FRL"},
    {"fr-MC", "French - Monaco", "0x180C", "FRM"},
    {"fr-CH", "French - Switzerland", "0x100C", "FRS"},
    {"gl-ES", "Galician - Galician", "0x0456", "GLC"},
    {"ka-GE", "Georgian - Georgia", "0x0437", "KAT"},
    {"de-AT", "German - Austria", "0x0C07", "DEA"},
    {"de-DE", "German - Germany", "0x0407", "DEU"},
    {"de-LI", "German - Liechtenstein", "0x1407", "DEC"},
    {"de-LU", "German - Luxembourg", "0x1007", "DEL"},
    {"de-CH", "German - Switzerland", "0x0807", "DES"},
    {"el-GR", "Greek - Greece", "0x0408", "ELL"},
    {"gu-IN", "Gujarati - India", "0x0447", "GUJ"},
    {"he-IL", "Hebrew - Israel", "0x040D", "HEB"},
    {"hi-IN", "Hindi - India", "0x0439", "HIN"},
    {"hu-HU", "Hungarian - Hungary", "0x040E", "HUN"},
    {"is-IS", "Icelandic - Iceland", "0x040F", "ISL"},
    {"id-ID", "Indonesian - Indonesia", "0x0421", "IND"},
    {"it-IT", "Italian - Italy", "0x0410", "ITA"},
    {"it-CH", "Italian - Switzerland", "0x0810", "ITS"},
    {"ja-JP", "Japanese - Japan", "0x0411", "JPN"},
    {"kn-IN", "Kannada - India", "0x044B", "KAN"},
    {"kk-KZ", "Kazakh - Kazakhstan", "0x043F", "KKZ"},
    {"kok-IN", "Konkani - India", "0x0457", "KNK"},
    {"ko-KR", "Korean - Korea", "0x0412", "KOR"},
    {"ky-KZ", "Kyrgyz - Kazakhstan", "0x0440", "KYR"},
    {"lv-LV", "Latvian - Latvia", "0x0426", "LVI"},
    {"lt-LT", "Lithuanian - Lithuania", "0x0427", "LTH"},
    {"mk-MK", "Macedonian (FYROM)", "0x042F", "MKI"},
    {"ms-BN", "Malay - Brunei", "0x083E", "MSB"},
    {"ms-MY", "Malay - Malaysia", "0x043E", "MSL"},
    {"mr-IN", "Marathi - India", "0x044E", "MAR"},
    {"mn-MN", "Mongolian - Mongolia", "0x0450", "MON"},
    {"nb-NO", "Norwegian (Bokmål) - Norway", "0x0414", "NOR"},
    {"nn-NO", "Norwegian (Nynorsk) - Norway", "0x0814", "NON"},
    {"pl-PL", "Polish - Poland", "0x0415", "PLK"},
    {"pt-BR", "Portuguese - Brazil", "0x0416", "PTB"},
    {"pt-PT", "Portuguese - Portugal", "0x0816", "PTG"},
    {"pa-IN", "Punjabi - India", "0x0446", "PAN"},
    {"ro-RO", "Romanian - Romania", "0x0418", "ROM"},
    {"ru-RU", "Russian - Russia", "0x0419", "RUS"},
    {"sa-IN", "Sanskrit - India", "0x044F", "SAN"},
    {"Cy-sr-SP", "Serbian (Cyrillic) - Serbia", "0x0C1A", "SRB"},
    {"Lt-sr-SP", "Serbian (Latin) - Serbia", "0x081A", "SRL"},
    {"sk-SK", "Slovak - Slovakia", "0x041B", "SKY"},
    {"sl-SI", "Slovenian - Slovenia", "0x0424", "SLV"},
    {"es-AR", "Spanish - Argentina", "0x2C0A", "ESS"},
    {"es-BO", "Spanish - Bolivia", "0x400A", "ESB"},
    {"es-CL", "Spanish - Chile", "0x340A", "ESL"},
    {"es-CO", "Spanish - Colombia", "0x240A", "ESO"},
    {"es-CR", "Spanish - Costa Rica", "0x140A", "ESC"},
    {"es-DO", "Spanish - Dominican Republic", "0x1C0A", "ESD"},
    {"es-EC", "Spanish - Ecuador", "0x300A", "ESF"},
    {"es-SV", "Spanish - El Salvador", "0x440A", "ESE"},
    {"es-GT", "Spanish - Guatemala", "0x100A", "ESG"},
    {"es-HN", "Spanish - Honduras", "0x480A", "ESH"},
    {"es-MX", "Spanish - Mexico", "0x080A", "ESM"},
    {"es-NI", "Spanish - Nicaragua", "0x4C0A", "ESI"},
    {"es-PA", "Spanish - Panama", "0x180A", "ESA"},
    {"es-PY", "Spanish - Paraguay", "0x3C0A", "ESZ"},
    {"es-PE", "Spanish - Peru", "0x280A", "ESR"},
    {"es-PR", "Spanish - Puerto Rico", "0x500A", "ESU"},
    {"es-ES", "Spanish - Spain", "0x0C0A", "ESN"},
    {"es-UY", "Spanish - Uruguay", "0x380A", "ESY"},
    {"es-VE", "Spanish - Venezuela", "0x200A", "ESV"},
    {"sw-KE", "Swahili - Kenya", "0x0441", "SWK"},
    {"sv-FI", "Swedish - Finland", "0x081D", "SVF"},
    {"sv-SE", "Swedish - Sweden", "0x041D", "SVE"},
    {"syr-SY", "Syriac - Syria", "0x045A", "SYR"},
    {"ta-IN", "Tamil - India", "0x0449", "TAM"},
    {"tt-RU", "Tatar - Russia", "0x0444", "TTT"},
    {"te-IN", "Telugu - India", "0x044A", "TEL"},
    {"th-TH", "Thai - Thailand", "0x041E", "THA"},
    {"tr-TR", "Turkish - Turkey", "0x041F", "TRK"},
    {"uk-UA", "Ukrainian - Ukraine", "0x0422", "UKR"},
    {"ur-PK", "Urdu - Pakistan", "0x0420", "URD"},
    {"Cy-uz-UZ", "Uzbek (Cyrillic) - Uzbekistan", "0x0843", "UZB"},
    {"Lt-uz-UZ", "Uzbek (Latin) - Uzbekistan", "0x0443", "UZB"},
};

// The three indexes, built once: codes and names in lower case (sorted), locale identifiers.
struct TIndexes {
  // Rows keeps kRows's order, so the indexes below refer to rows by position, and position 0 is
  // the blank row.
  std::vector<TLanguage> Rows;
  // Codes and Names pair a lower-case key with its row, and are sorted by key, then by row.
  std::vector<std::pair<QString, int>> Codes;
  std::vector<std::pair<QString, int>> Names;
  // Holds each locale identifier in lower case; a repeated identifier would keep its first row,
  // because emplace does not replace an existing key.
  std::map<QString, int> Cultures;
  // Repeats the keys of Codes, so these codes are lower case, e.g. "cy-az-az" for "Cy-az-AZ".
  QStringList SortedCodes;
  TIndexes() {
    for (const TRow& r : kRows)
      Rows.push_back({QString::fromUtf8(r.Code), QString::fromUtf8(r.Name), QString::fromUtf8(r.Culture),
                      QString::fromUtf8(r.ISO639x)});
    // Starting at 1 keeps the blank row out of every index, so no search can match it; it is
    // reached only as the not-found result.
    for (int i = 1; i < int(Rows.size()); ++i) {
      Codes.emplace_back(Rows[i].Code.toLower(), i);
      Names.emplace_back(Rows[i].Name.toLower(), i);
      Cultures.emplace(Rows[i].Culture.toLower(), i);
    }
    std::sort(Codes.begin(), Codes.end());
    std::sort(Names.begin(), Names.end());
    for (const auto& c : Codes) SortedCodes << c.first;
  }
};

const TIndexes& indexes() {
  // A function-local static is built on the first call, once even with concurrent callers, and
  // lives until the program ends.
  static const TIndexes idx;
  return idx;
}

// Set by setLocalLanguageNameForTesting; while it is non-empty it replaces the system's language
// name.
QString gLocalOverride;

// Qt's English names where the table calls a language otherwise.
QString tableName(QLocale::Language language) {
  // The result goes to languageByName, so it only has to be contained in a table name: "Norwegian"
  // matches both Norwegian rows, and "Farsi" matches "Farsi - Iran". C and AnyLanguage count as
  // English.
  switch (language) {
    case QLocale::C:
    case QLocale::AnyLanguage:
      return QStringLiteral("English");
    case QLocale::Persian:
      return QStringLiteral("Farsi");
    case QLocale::Azerbaijani:
      return QStringLiteral("Azeri");
    case QLocale::Divehi:
      return QStringLiteral("Dhivehi");
    case QLocale::NorwegianBokmal:
    case QLocale::NorwegianNynorsk:
      return QStringLiteral("Norwegian");
    default:
      return QLocale::languageToString(language);
  }
}
}  // namespace

QString TLanguage::LanguageName() const {
  // Splits at the last "-", so "Arabic - Algeria" gives "Arabic" here and "Algeria" from
  // CountryName. A name without "-", such as "Chinese (Simplified)", is all language, with an
  // empty country.
  const qsizetype dash = Name.lastIndexOf(QLatin1Char('-'));
  return (dash < 0 ? Name : Name.left(dash)).trimmed();
}

QString TLanguage::CountryName() const {
  const qsizetype dash = Name.lastIndexOf(QLatin1Char('-'));
  return dash < 0 ? QString() : Name.mid(dash + 1).trimmed();
}

QString TLanguage::LanguageCode() const {
  // Also splits at the last "-": "Cy-az-AZ" gives "Cy-az" and country code "AZ", and "zh-CHS"
  // gives "zh" and "CHS". The blank row gives two empty strings.
  const qsizetype dash = Code.lastIndexOf(QLatin1Char('-'));
  return dash < 0 ? Code : Code.left(dash);
}

QString TLanguage::CountryCode() const {
  const qsizetype dash = Code.lastIndexOf(QLatin1Char('-'));
  return dash < 0 ? QString() : Code.mid(dash + 1);
}

bool TLanguage::operator==(const TLanguage& other) const {
  // Only code and name take part, both ignoring case; culture and abbreviation are not compared.
  return Code.compare(other.Code, Qt::CaseInsensitive) == 0 &&
         Name.compare(other.Name, Qt::CaseInsensitive) == 0;
}

const std::vector<TLanguage>& languageTable() { return indexes().Rows; }

TLanguage languageByName(const QString& text) {
  const TIndexes& idx = indexes();
  const QString wanted = text.toLower();
  // Names are scanned in sorted order and the first one containing the text wins. So "english"
  // gives "English - Australia", and "azeri" gives the Cyrillic row, which sorts before the Latin
  // one. An empty text is contained in every name and gives the first sorted name, Afrikaans.
  for (const auto& [name, row] : idx.Names)
    if (name.contains(wanted)) return idx.Rows[row];
  return idx.Rows[0];
}

TLanguage languageByCode(const QString& code) {
  const TIndexes& idx = indexes();
  const QString wanted = code.toLower();
  // The probe pairs the code with row 0, which no index entry holds. It therefore sorts before
  // every entry of the same code, and lower_bound lands on that entry if there is one, so "EN-us"
  // finds en-US.
  const auto it = std::lower_bound(idx.Codes.begin(), idx.Codes.end(), std::make_pair(wanted, 0));
  if (it != idx.Codes.end() && it->first == wanted) return idx.Rows[it->second];
  return idx.Rows[0];
}

TLanguage languageByCulture(const QString& localeIdentifier) {
  const TIndexes& idx = indexes();
  // The identifier is lower-cased like the keys, so "0x041C" and "0x041c" find the same row; an
  // unknown identifier gives the blank row.
  const auto it = idx.Cultures.find(localeIdentifier.toLower());
  return it == idx.Cultures.end() ? idx.Rows[0] : idx.Rows[it->second];
}

// These are the lower-case codes in sorted order, not the table's own spelling.
const QStringList& sortedLanguageCodes() { return indexes().SortedCodes; }

// en-US is in the table, so this never gives the blank row.
TLanguage fallbackLanguage() { return languageByCode(QStringLiteral("en-US")); }

QString localLanguageName() {
  // The test override wins whenever it is set; otherwise the system locale's language is used,
  // renamed by tableName.
  if (!gLocalOverride.isEmpty()) return gLocalOverride;
  return tableName(QLocale::system().language());
}

TLanguage localLanguage() {
  // When no table name contains the local name, languageByName returns row 0, whose fields are all
  // empty, and isEmpty on that row decides the fallback to en-US. An English system gets "English
  // - Australia", the first English row in sorted order.
  const TLanguage row = languageByName(localLanguageName());
  return row.isEmpty() ? fallbackLanguage() : row;
}

// Passing an empty name turns the override off again.
void setLocalLanguageNameForTesting(const QString& name) { gLocalOverride = name; }
