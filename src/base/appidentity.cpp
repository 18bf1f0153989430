/*
 * Maps the running executable's file name onto a fixed table of identity names, and builds the
 * company and application names from it. The application name provider works out the identity
 * again on every call, and can throw.
 */
#include "base/appidentity.h"

#include <QFileInfo>

#include "base/exception.h"
#include "base/modulefile.h"

namespace {
const char* const kIdentityNames[] = {
    "cvaCurrent",   "cvaReserved1", "cvaReserved2", "cvaReserved3", "cvaReserved4",  "cvaReserved5",
    "cvaReserved6", "cvaReserved7", "cvaTolvane",   "cvaReserved9", "cvaReserved10", "cvaReserved11",
};
}  // namespace

QString applicationIdentityName(TCarvothApplication app) {
  const int i = static_cast<int>(app);
  // Values outside the table, such as 12, come back as "cva12" instead of throwing.
  if (i < 0 || i >= int(std::size(kIdentityNames))) return QStringLiteral("cva%1").arg(i);
  return QString::fromLatin1(kIdentityNames[i]);
}

TCarvothApplication applicationIdentityFromPath(const QString& executablePath) {
  QString name = QFileInfo(executablePath).completeBaseName();
  // "/usr/bin/Tolvane64" gives "Tolvane", then "cvaTolvane", which matches index 8.
  // completeBaseName removes only the last extension.
  if (name.endsWith(QLatin1String("32")) || name.endsWith(QLatin1String("64"))) name.chop(2);
  const QString wanted = QStringLiteral("cva") + name;
  for (int i = 0; i < int(std::size(kIdentityNames)); ++i) {
    if (wanted.compare(QLatin1String(kIdentityNames[i]), Qt::CaseInsensitive) == 0)
      return static_cast<TCarvothApplication>(i);
  }
  throw TException(
      QStringLiteral("Unknown application identity \"%1\" for executable %2").arg(wanted, executablePath));
}

TCarvothApplication currentApplicationIdentity() { return applicationIdentityFromPath(ModuleFileName()); }

TNameProvider CompanyNameProvider = [] { return QStringLiteral("Carvoth"); };

TNameProvider ApplicationNameProvider = [] {
  // mid(3) drops the "cva" prefix.
  return applicationIdentityName(currentApplicationIdentity()).mid(3);
};

QString ServiceLogName() { return CompanyNameProvider() + QStringLiteral(" service"); }

QString programDisplayName() { return QStringLiteral("Tolvane"); }
