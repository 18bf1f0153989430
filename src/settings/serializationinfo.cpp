/*
 * Converts a stream's format (its version and save flags) to and from the signature comment at the
 * head of a stream document. SignatureComment writes either the unquoted version-1 form, which has
 * an obscured attribute, or the quoted later form, whose flags list comes from FlagsAsString.
 * FromSignatureComment parses either form into a fresh TSerializationInfo and throws TException on
 * a wrong signature, an unsupported version or an unknown flag name.
 */
#include "settings/serializationinfo.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include "base/exception.h"

// Names are added in bit order, so bits 0 and 2 give "Obscured,CompactValidation"; bits beyond the
// three known flags are dropped, and no flags give an empty string.
QString TSerializationInfo::FlagsAsString() const {
  QStringList names;
  if (SaveFlags & flagBit(sfObscured)) names << QStringLiteral("Obscured");
  if (SaveFlags & flagBit(sfCompact)) names << QStringLiteral("Compact");
  if (SaveFlags & flagBit(sfCompactValidation)) names << QStringLiteral("CompactValidation");
  return names.join(QLatin1Char(','));
}

QString TSerializationInfo::SignatureComment() const {
  // Version 1 carries only the obscured bit, as True or False; the Compact flags cannot be
  // expressed in that form.
  if (Version == 1)
    return QStringLiteral("signature=%1 version=%2 obscured=%3")
        .arg(kStreamSignature)
        .arg(Version)
        .arg(Obscured() ? QStringLiteral("True") : QStringLiteral("False"));
  return QStringLiteral("signature=\"%1\" version=\"%2\" flags=\"%3\"")
      .arg(kStreamSignature)
      .arg(Version)
      .arg(FlagsAsString());
}

TSerializationInfo TSerializationInfo::FromSignatureComment(const QString& comment) {
  QHash<QString, QString> attrs;
  // Each attribute is name=value, where the value is either double-quoted (it may hold spaces or
  // be empty) or runs up to the next whitespace.
  static const QRegularExpression attrRe(QStringLiteral(R"re((\w+)=(?:"([^"]*)"|(\S*)))re"));
  for (auto it = attrRe.globalMatch(comment); it.hasNext();) {
    const auto m = it.next();
    // For name="" group 2 is empty but the match ends in a quote, so the empty quoted value is
    // taken; a later duplicate name overwrites an earlier one.
    attrs.insert(m.captured(1), m.capturedLength(2) > 0 || m.captured(0).endsWith(QLatin1Char('"'))
                                    ? m.captured(2)
                                    : m.captured(3));
  }
  if (attrs.value(QStringLiteral("signature")) != kStreamSignature)
    throw TException(QStringLiteral("bad signature found: ") + comment);
  TSerializationInfo info;
  bool ok = false;
  info.Version = attrs.value(QStringLiteral("version")).toInt(&ok);
  // Only versions 0 to 4 pass; a missing or non-numeric version fails toInt and is reported with
  // its raw text.
  if (!ok || info.Version < 0 || info.Version > 4)
    throw TException(
        QStringLiteral("Not supported: stream version \"%1\"").arg(attrs.value(QStringLiteral("version"))));
  // A flags attribute takes precedence; obscured is consulted only when flags is absent, and is
  // compared without regard to case.
  if (attrs.contains(QStringLiteral("flags"))) {
    const QString text = attrs.value(QStringLiteral("flags"));
    for (const QString& name : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      if (name == QLatin1String("Obscured"))
        info.SaveFlags |= flagBit(sfObscured);
      else if (name == QLatin1String("Compact"))
        info.SaveFlags |= flagBit(sfCompact);
      else if (name == QLatin1String("CompactValidation"))
        info.SaveFlags |= flagBit(sfCompactValidation);
      else
        throw TException(QStringLiteral("bad flags found: ") + text);
    }
  } else if (attrs.value(QStringLiteral("obscured")).compare(QLatin1String("True"), Qt::CaseInsensitive) ==
             0) {
    info.SaveFlags |= flagBit(sfObscured);
  }
  return info;
}
