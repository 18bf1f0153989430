/*
 * Converts property values between their QVariant form and the text the documents carry, choosing
 * the conversion by row kind; the parsing helpers reject bad text with a TException whose message
 * masks URL passwords.
 */
#include "settings/proptable.h"

#include <QLocale>
#include <cstdint>
#include <limits>

#include "base/exception.h"
#include "base/urlmask.h"

namespace {
QString invalidInteger(const QString& text) {
  // Conversion messages reach the diagnostic log: a misplaced URL keeps its password hidden.
  return QStringLiteral("'%1' is not a valid integer value").arg(maskUrlPasswords(text));
}

// Surrounding spaces are trimmed and the value must fall within [lo, hi]; e.g. " 70000 " parses
// for Integer but is rejected for Word, whose upper bound is 65535.
qint64 parseInteger(const QString& text, qint64 lo, qint64 hi) {
  bool ok = false;
  const qint64 v = text.trimmed().toLongLong(&ok, 10);
  if (!ok || v < lo || v > hi) throw TException(invalidInteger(text));
  return v;
}

bool parseBoolean(const QString& text) {
  // Matching ignores case but not spaces: "true" and "FALSE" are accepted, "1" and " True" are
  // not.
  if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
  if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
  throw TException(QStringLiteral("Invalid property element: %1").arg(maskUrlPasswords(text)));
}

double parseFloat(const QString& text) {
  bool ok = false;
  // The C locale fixes '.' as the decimal separator whatever the user's locale, so "1,5" is
  // rejected.
  const double v = QLocale::c().toDouble(text.trimmed(), &ok);
  if (!ok)
    throw TException(QStringLiteral("'%1' is not a valid floating point value").arg(maskUrlPasswords(text)));
  return v;
}
}  // namespace

QString booleanText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

// Seventeen significant digits let a double read back to the same value; 0.1 becomes
// "0.10000000000000001".
QString floatText(double v) { return QString::number(v, 'g', 17); }

TSerializableValueType TPropInfo::ValueType() const {
  switch (Kind) {
    case TPropKind::Integer:
      return svtInteger;
    case TPropKind::Word:
      return svtWord;
    case TPropKind::Int64:
      return svtInt64;
    case TPropKind::Boolean:
      return svtBoolean;
    case TPropKind::Enumeration:
      // Enumerations are written by name, hence as strings.
      return svtString;
    case TPropKind::Float:
      return svtFloat;
    case TPropKind::String:
      return svtString;
    case TPropKind::Object:
      return svtSerializableObject;
    case TPropKind::StringList:
      return svtStringList;
    case TPropKind::ObjectList:
      return svtObjectList;
  }
  throw TException(QStringLiteral("Not implemented: ") + Name);
}

QString TPropInfo::ValueText(const QVariant& v) const {
  switch (Kind) {
    case TPropKind::Integer:
      return QString::number(v.toInt());
    case TPropKind::Word:
      return QString::number(v.toUInt());
    case TPropKind::Int64:
      return QString::number(v.toLongLong());
    case TPropKind::Boolean:
      return booleanText(v.toBool());
    case TPropKind::Enumeration: {
      const int ord = v.toInt();
      // An ordinal outside the name list falls back to its decimal number; with three names, 5
      // gives "5".
      return ord >= 0 && ord < EnumNames.size() ? EnumNames.at(ord) : QString::number(ord);
    }
    case TPropKind::Float:
      return floatText(v.toDouble());
    case TPropKind::String:
      return v.toString();
    default:
      throw TException(QStringLiteral("Not implemented: ") + Name);
  }
}

QVariant TPropInfo::ValueFromText(const QString& text) const {
  switch (Kind) {
    case TPropKind::Integer:
      return int(parseInteger(text, std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max()));
    case TPropKind::Word:
      return uint(parseInteger(text, 0, 65535));
    case TPropKind::Int64:
      // toLongLong reports failure on overflow, so out-of-range text fails through ok.
      return parseInteger(text, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    case TPropKind::Boolean:
      return parseBoolean(text);
    case TPropKind::Enumeration: {
      // The loop does not stop at a match, so if two names differ only in letter case the later
      // ordinal wins.
      int ord = -1;
      for (int i = 0; i < EnumNames.size(); ++i)
        if (EnumNames.at(i).compare(text, Qt::CaseInsensitive) == 0) ord = i;
      if (ord < 0)
        throw TException(QStringLiteral("Invalid property element: %1").arg(maskUrlPasswords(text)));
      return ord;
    }
    case TPropKind::Float:
      return parseFloat(text);
    case TPropKind::String:
      // Strings pass through untrimmed.
      return text;
    default:
      throw TException(QStringLiteral("Not implemented: ") + Name);
  }
}
