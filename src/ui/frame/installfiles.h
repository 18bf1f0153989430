// First-run copying: files shipped in the installation folder (example documents, scripts,
// language files) copied into the user's folder. A copy step takes the files matching a wildcard
// in a subfolder of the installation folder and copies each one the target lacks; in the
// overwrite mode also each one whose copy in the target is older than the installed file. A copy
// keeps the installed file's modification time (so an upgrade's newer file replaces it later). A
// file that cannot be copied is logged and left out.
#pragma once

#include <QString>

enum TCopyInstallFileMode { cifmFirstRun, cifmUpgradeKeepExisting, cifmUpgradeOverwrite };

// subFolder: relative to the installation folder ("" or "Languages"); wildcard: "*.tvx", "*.*"
// (every file); targetFolder: created when missing. Returns the number of files copied.
int copyInstallStep(const QString& installFolder, const QString& subFolder, const QString& wildcard,
                    const QString& targetFolder, TCopyInstallFileMode mode);
