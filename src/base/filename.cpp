/*
 * Turns byte-string file names into one readable line by checking UTF-8 sequence by sequence and
 * escaping what fails. It also adds a trailing slash to paths in byte or text form.
 */
#include "base/filename.h"

#include <QStringDecoder>

QString displayName(const QByteArray& name) {
  QString out;
  out.reserve(name.size());
  const auto* p = reinterpret_cast<const unsigned char*>(name.constData());
  const qsizetype n = name.size();
  qsizetype i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    int len = 0;
    // Lead bytes C0, C1 and those above F4 keep length 0 and are escaped; C0 and C1 could only
    // start overlong two-byte forms.
    if (c < 0x80)
      len = 1;
    else if ((c & 0xE0) == 0xC0 && c >= 0xC2)
      len = 2;
    else if ((c & 0xF0) == 0xE0)
      len = 3;
    else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
      len = 4;
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
    if (ok && len == 3) {
      // reject overlong forms and surrogates
      if ((c == 0xE0 && p[i + 1] < 0xA0) || (c == 0xED && p[i + 1] >= 0xA0)) ok = false;
    }
    if (ok && len == 4) {
      // F0 followed by less than 90 is overlong; F4 followed by 90 or more lies beyond U+10FFFF.
      if ((c == 0xF0 && p[i + 1] < 0x90) || (c == 0xF4 && p[i + 1] >= 0x90)) ok = false;
    }
    // Control characters (C0, DEL and the C1 range U+0080-U+009F) are escaped.
    if (ok && ((len == 1 && (c < 0x20 || c == 0x7F)) || (len == 2 && c == 0xC2 && p[i + 1] < 0xA0)))
      ok = false;
    if (ok && c == '\\') {
      // A real backslash is doubled, so "\\x41" and an escaped byte never look alike.
      out += QLatin1String("\\\\");
      ++i;
    } else if (ok) {
      out += QString::fromUtf8(name.constData() + i, len);
      i += len;
    } else {
      // Only the first byte of a failed sequence is escaped, and checking resumes at the next
      // byte. NEL, bytes C2 85, shows as "\xc2\x85", since 85 alone is no lead byte.
      out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
      ++i;
    }
  }
  return out;
}

QByteArray withTrailingSlash(const QByteArray& path) { return path.endsWith('/') ? path : path + '/'; }

QString withTrailingSlash(const QString& path) {
  return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}
