#include "settings/atomicfile.h"

#include "base/exception.h"

void writeFileAtomically(const QByteArray&, const QByteArray&, unsigned) {
  throw TException(QStringLiteral("not ready"));
}
void writeFileAtomically(const QString& path, const QByteArray& bytes, unsigned mode) {
  writeFileAtomically(path.toUtf8(), bytes, mode);
}
QByteArray readWholeFile(const QByteArray&, qsizetype) { throw TException(QStringLiteral("not ready")); }
QByteArray readWholeFile(const QString& path, qsizetype maxSize) {
  return readWholeFile(path.toUtf8(), maxSize);
}
