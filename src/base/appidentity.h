// Identity of the running executable among the maker's applications, and the two process-wide
// name providers that the folder functions and the diagnostic logger build their names from.
#pragma once

#include <QString>
#include <functional>

enum TCarvothApplication : int {
  cvaCurrent = 0,  // the running application
  cvaReserved1 = 1,
  cvaReserved2 = 2,
  cvaReserved3 = 3,
  cvaReserved4 = 4,
  cvaReserved5 = 5,
  cvaReserved6 = 6,
  cvaReserved7 = 7,
  cvaTolvane = 8,
  cvaReserved9 = 9,
  cvaReserved10 = 10,
  cvaReserved11 = 11,
};

// "cvaTolvane" and so on.
QString applicationIdentityName(TCarvothApplication app);
// Identity from an executable path: base name without extension, a trailing "32"/"64" dropped,
// matched against the enumerator names without "cva", letter case ignored. Throws TException
// when nothing matches.
TCarvothApplication applicationIdentityFromPath(const QString& executablePath);
// Identity of the running executable (ModuleFileName).
TCarvothApplication currentApplicationIdentity();

using TNameProvider = std::function<QString()>;
// "Carvoth" unless replaced.
extern TNameProvider CompanyNameProvider;
// The identity's name without "cva" ("Tolvane") unless replaced.
extern TNameProvider ApplicationNameProvider;
// CompanyNameProvider followed by " service": the default diagnostic log's name in service mode.
QString ServiceLogName();
// The program's display name used for the user folders.
QString programDisplayName();
