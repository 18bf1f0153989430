#include "base/version.h"

std::array<int, 4> programVersionNumbers() {
  return {TOLVANE_VERSION_MAJOR, TOLVANE_VERSION_MINOR, TOLVANE_VERSION_PATCH, TOLVANE_VERSION_TWEAK};
}

QString versionTextOf(int major, int minor, int release, int build) {
  if (build != 0) return QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build);
  QString text = QStringLiteral("%1.%2").arg(major).arg(minor);
  if (release != 0) text += QStringLiteral(".%1").arg(release);
  return text;
}

QString programVersionText() {
  const auto v = programVersionNumbers();
  return versionTextOf(v[0], v[1], v[2], v[3]);
}
