#include "base/urlmask.h"

#include <QRegularExpression>

QString maskUrlPasswords(const QString& text) {
  if (!text.contains(QLatin1String("://"))) return text;
  // scheme "://" user ":" password "@": the password runs to the last "@" before the host part
  // ends, so a password holding "@" is masked whole.
  static const QRegularExpression re(
      QStringLiteral(R"re(([A-Za-z][A-Za-z0-9+.\-]*://[^\s/:@]*:)[^\s/]*@)re"));
  QString out = text;
  out.replace(re, QStringLiteral("\\1***@"));
  return out;
}
