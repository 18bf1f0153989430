/*
 * Holds the table of numbered English texts and turns a number into the current language's text.
 * Translation goes through TStringLoader::current() when there is one. Formatting goes through
 * formatText, a strict printf-like formatter with argument indexes. translatedMessageText works
 * the other way round: it turns each message format into a regular expression, recovers the values
 * from an English line, and formats that message again by number, so the translation gets the same
 * values.
 */
#include "ui/translation/translationtexts.h"

#include <QRegularExpression>
#include <algorithm>

#include "base/exception.h"
#include "ui/translation/stringloader.h"

namespace {
// Lookups scan this table in order and stop at the first row with the number. translatedStateText
// and translatedMessageText choose rows by number range, so a new state or message text needs a
// number inside its range.
const std::vector<TNumberedText> kTexts = {
    {txtCheckingForUpdate, "Checking for update...please wait"},
    {txtUpdateDateInvalid, "%s date information found in invalid format %s"},
    {txtUpdateAvailable, "A %s update is available - would you like to see What's New?"},
    {txtLatestVersion, "You already have the latest version of %s - no download is necessary"},
    {txtUpdateNotFound, "%s update information not found"},
    {txtWelcome, "Welcome to %s!"},
    {txtInvalidParameter, "Invalid command line parameter %s"},
    {txtUntitled, "Untitled"},
    {txtModified, " (modified)"},
    {txtSaveCurrentSettings, "Save current settings?"},
    {txtInvalidDdeMessage, "Invalid DDE message %s"},
    {txtTipFileNotFound, "\tCouldn't find Tip Of The Day file %s"},
    {txtExitBeforeNewLanguage, "You must exit %s before the new language will take effect"},
    {txtSaveCurrentSettingsOnClose, "Save current settings?"},
    {txtStateOpenManagerError, "Error opening service manager"},
    {txtStateNotInstalled, "Not installed"},
    {txtStateQueryError, "Error querying service status"},
    {txtStateStopped, "Installed, stopped"},
    {txtStateStarting, "Installed, starting"},
    {txtStateStopping, "Installed, stopping"},
    {txtStateRunning, "Installed, running"},
    {txtStateContinuing, "Installed, continuing"},
    {txtStatePausing, "Installed, pausing"},
    {txtStatePaused, "Installed, paused"},
    {txtStateLogActive, "Active"},
    {txtStateLogInactive, "Inactive"},
    {txtStateLastAccessEnabled, "File last access enabled"},
    {txtStateLastAccessDisabled, "File last access disabled"},
    {txtUpdateOutOfDate, " This copy of %s may be out of date "},
    {txtUpdateAbort, "Abort"},
    {txtUpdateAborted, "Aborted"},
    {txtUpdateConnectError, "Error connecting to web site"},
    {txtAboutVersion, "Version %s %s"},
    {txtAboutCannotFindFile, "Cannot find file: %s"},
    {txtAboutCannotLoadFile, "Cannot load file: %s"},
    {txtRibbonMinimize, "Minimize the Ribbon"},
    {txtRibbonExpand, "Expand the Ribbon"},
    {txtRibbonAddToQuickAccess, "Add to Quick Access Toolbar"},
    {txtRibbonRemoveFromQuickAccess, "Remove from Quick Access Toolbar"},
    {txtRibbonCustomize, "Customize %s"},
    {txtRibbonLoadError, "An error occurred while trying to load the Ribbon resource \"%s\": %s (%x)"},
    {txtDeleteForeignLogFile,
     "The log file %s holds lines that Tolvane did not write in this session.\r\n\r\nDelete the file?"},
    {txtMsgCommandBlank, "Action tab\\Command is blank"},
    {txtMsgCommandMissing,
     "Action tab\\Command [%s] does not exist - what will Tolvane do when an event occurs?"},
    {txtMsgNoFileCommandMissing,
     "Options tab\\If No Files Arrives command [%s] does not exist - what will Tolvane do when no files "
     "arrive?"},
    {txtMsgNothingToWatch, "No Actions To Watch (watch deletes, watch new files etc) have been checked"},
    {txtMsgChooseHowToRun,
     "Choose how to run the command: the parameters hold %s, and \"How to Run the Command\" on the Options "
     "tab "
     "has no choice"},
    {txtMsgTestFilesIgnored, "Note: %d files(s) were ignored due to not matching filespec of %s"},
    {txtMsgFolderMissing, "Folder %s does not exist"},
    {txtMsgCannotWatch, "Cannot watch \"%s\": %s"},
    {txtMsgFolderLineInvalid, "Folder line \"%s\" is neither a folder nor an ftp:// or ftps:// location"},
    {txtMsgNotASettingsDocument, "%s is not a Tolvane settings document"},
};

// Every parse or type failure in formatText ends here, with the whole format in the message.
[[noreturn]] void formatError(const QString& format) {
  throw TException(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format));
}

// Only these integer types pass "%d", "%u" and "%x"; a string of digits, a double or a bool is
// refused.
bool isInteger(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return true;
    default:
      return false;
  }
}
}  // namespace

const std::vector<TNumberedText>& numberedTexts() { return kTexts; }

QString englishText(int number) {
  for (const TNumberedText& t : kTexts)
    if (t.Number == number) return QString::fromUtf8(t.English);
  throw TException(QStringLiteral("PROGRAMMING ERROR: no numbered text %1").arg(number));
}

// Only the English of rows numbered from txtStateOpenManagerError to txtStateLastAccessDisabled is
// compared, exactly and case-sensitively; a text equal to some other row's English comes back
// unchanged.
QString translatedStateText(const QString& english) {
  for (const TNumberedText& t : kTexts)
    if (t.Number >= txtStateOpenManagerError && t.Number <= txtStateLastAccessDisabled &&
        english == QLatin1String(t.English))
      return translatedText(t.Number, english);
  return english;
}

QString translatedMessageText(const QString& english) {
  struct TPattern {
    int Number;
    QRegularExpression Match;
    QList<bool> Numbers;  // which values are "%d"
  };
  // Each message text as a pattern: "%s" any text, "%d" a number, everything else as it stands.
  static const std::vector<TPattern> patterns = [] {
    std::vector<TPattern> out;
    for (const TNumberedText& t : kTexts) {
      if (t.Number < txtMsgCommandBlank) continue;
      const QString format = QString::fromUtf8(t.English);
      QString pattern = QStringLiteral("^");
      QList<bool> numbers;
      qsizetype literal = 0;
      // Only "%s" and "%d" open a group; any other "%" is copied as literal text. For "Folder %s
      // does not exist" the '%' is at 7, so "Folder " is escaped, "(.*?)" is added, and literal
      // moves to 9, past the 's'.
      for (qsizetype i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != QLatin1Char('%') ||
            (format[i + 1] != QLatin1Char('s') && format[i + 1] != QLatin1Char('d')))
          continue;
        pattern += QRegularExpression::escape(format.mid(literal, i - literal));
        const bool number = format[i + 1] == QLatin1Char('d');
        pattern += number ? QStringLiteral("(-?[0-9]+)") : QStringLiteral("(.*?)");
        numbers << number;
        literal = ++i + 1;
      }
      // The closing '$' makes the whole line match, so each lazy group still takes everything up
      // to the next literal.
      pattern += QRegularExpression::escape(format.mid(literal)) + QLatin1Char('$');
      out.push_back(
          {t.Number, QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption), numbers});
    }
    return out;
  }();
  // Lines are matched one at a time, each without its trailing "\r" so that "\r\n" text matches
  // too; the "\r" is put back after the translated line.
  QStringList lines = english.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    const bool cr = line.endsWith(QLatin1Char('\r'));
    const QString text = cr ? line.chopped(1) : line;
    for (const TPattern& p : patterns) {
      const QRegularExpressionMatch m = p.Match.match(text);
      if (!m.hasMatch()) continue;
      QVariantList args;
      for (int k = 0; k < p.Numbers.size(); ++k)
        args << (p.Numbers[k] ? QVariant(m.captured(k + 1).toLongLong()) : QVariant(m.captured(k + 1)));
      line = numberedFormat(p.Number, args) + (cr ? QStringLiteral("\r") : QString());
      break;
    }
  }
  return lines.join(QLatin1Char('\n'));
}

QString numberedText(int number) { return translatedText(number, englishText(number)); }

QString numberedFormat(int number, const QVariantList& args) {
  return translatedFormat(number, englishText(number), args);
}

// With no current loader the English text comes back unchanged; otherwise the loader is asked for
// the number, with the English as its second argument.
QString translatedText(int number, const QString& english) {
  TStringLoader* loader = TStringLoader::current();
  return loader ? loader->loadResourceStr(number, english) : english;
}

QString translatedFormat(int number, const QString& english, const QVariantList& args) {
  auto english_ = [&] {
    try {
      return formatText(english, args);
    } catch (const std::exception&) {
      return QStringLiteral("FormatErr(%1):").arg(number) + english;
    }
  };
  TStringLoader* loader = TStringLoader::current();
  // When the current loader's myIsLibrary is set, no translation is looked up and only the English
  // format is used.
  if (!loader || loader->myIsLibrary) return english_();
  const QString translated = loader->loadResourceStr(number, english);
  try {
    return formatText(translated, args);
  } catch (const std::exception&) {
    return english_();
  }
}

QString formatText(const QString& format, const QVariantList& args) {
  QString out;
  out.reserve(format.size() + 32);
  // next is the index of the argument the next specifier takes. "%1:s" sets it and later
  // specifiers go on from there, so "%1:s %s" with a, b, c gives "b c".
  int next = 0;
  const qsizetype n = format.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = format[i];
    if (c != QLatin1Char('%')) {
      out += c;
      continue;
    }
    // A '%' as the last character has no type and raises; "%%" writes one '%'.
    if (++i >= n) formatError(format);
    if (format[i] == QLatin1Char('%')) {
      out += QLatin1Char('%');
      continue;
    }
    // [index ":"] ["-"] [width] ["." precision] type
    auto number = [&]() -> int {
      // -1 means that no digits were read; a value over 100000 raises.
      int v = -1;
      while (i < n && format[i].isDigit()) {
        v = (v < 0 ? 0 : v * 10) + format[i].digitValue();
        if (v > 100000) formatError(format);
        ++i;
      }
      return v;
    };
    int value = number();
    if (value >= 0 && i < n && format[i] == QLatin1Char(':')) {
      next = value;
      ++i;
      value = -1;
    }
    bool left = false;
    // A '-' is read only before the width, so "%-5s" left-aligns, while "%5-s" reaches the type
    // switch with '-' and raises.
    if (value < 0 && i < n && format[i] == QLatin1Char('-')) {
      left = true;
      ++i;
    }
    const int width = value >= 0 ? value : number();
    int precision = -1;
    if (i < n && format[i] == QLatin1Char('.')) {
      ++i;
      precision = number();
      // A '.' with no digits after it raises.
      if (precision < 0) formatError(format);
    }
    if (i >= n || next >= args.size()) formatError(format);
    const QVariant& arg = args[next++];
    QString text;
    // The type letter is read ignoring case, so "%S" and "%X" work like "%s" and "%x".
    switch (format[i].toLower().unicode()) {
      case 's':
        text = arg.toString();
        if (precision >= 0) text.truncate(precision);
        break;
      case 'd':
      case 'u':
        if (!isInteger(arg)) formatError(format);
        text = QString::number(arg.toLongLong());
        // The precision pads the digits with zeros after any sign: -5 with "%.3d" gives "-005".
        if (precision > 0) {
          const bool negative = text.startsWith(QLatin1Char('-'));
          QString digits = negative ? text.mid(1) : text;
          digits = digits.rightJustified(precision, QLatin1Char('0'));
          text = negative ? QLatin1Char('-') + digits : digits;
        }
        break;
      case 'x':
        if (!isInteger(arg)) formatError(format);
        // Hex digits are upper case and come from the unsigned value: 255 gives "FF", and with
        // "%.4x" "00FF".
        text = QString::number(arg.toULongLong(), 16).toUpper();
        if (precision > 0) text = text.rightJustified(precision, QLatin1Char('0'));
        break;
      default:
        formatError(format);
    }
    // The width pads with spaces and never truncates: 42 with "%5d" gives "   42", and with "%-5d"
    // "42   ".
    if (width > 0) text = left ? text.leftJustified(width) : text.rightJustified(width);
    out += text;
  }
  return out;
}
