// Where the program keeps its files. Every folder function returns its folder with a trailing
// "/". Failures are TException with the texts users and logs know; folder creation problems are
// also reported through a hook that the logging library installs (base sits beneath the logger).
#pragma once

#include <QString>
#include <exception>
#include <functional>

#include "base/modulefile.h"

// Folder of the executable; a trailing "x64/" (any case) is removed.
QString InstallFolder();
// The user's documents folder: XDG_DOCUMENTS_DIR from the user-dirs file, else $HOME/Documents.
// Empty when neither can be had.
QString myDocuments();
// myDocuments + "Carvoth/Tolvane/", cached. Created on first use, and then made the current
// folder.
QString userFolder();
QString UserLanguageFolder();
// Local application data + "/Carvoth/Tolvane/", created when missing.
QString userDataFolder();
// Local application data + "/" + company + "/" + application + "/", not created here.
QString AppDataFolder();
// PUBLIC/Documents/, else ALLUSERSPROFILE/Documents/, else /var/lib/tolvane/. With
// TOLVANE_SERVICE_ROOT set (a relocated service, as the tests run it), always that folder's
// var/lib/tolvane/: no file of a relocated service is read or written in the system's folders.
QString PublicDocumentsFolder();
// LOCALAPPDATA, else APPDATA, else XDG_DATA_HOME, else $HOME/.local/share (no trailing "/").
QString localApplicationData();
// The account's private temporary folder: TEMP, else TMPDIR, when it belongs to the account and no
// other account can write it; otherwise (a shared folder such as /tmp, or neither set) its
// subfolder "tolvane-<uid>" (of /tmp when neither is set), made with mode 0700 and checked: a
// folder, not a link, of this account, mode 0700. When another account holds that name (or the
// folder cannot be used at all), a private folder "tmp-<uid>" under the application data folder,
// with a warning naming both. Raises only when that fails too.
QString TempFolder();

// The account's run-time folder: XDG_RUNTIME_DIR when it belongs to the account and no other
// account can write it, else TempFolder() (ends in "/").
QString RuntimeFolder();

// Creates a folder with all missing parents. A failure logs "cannot force directories for %s"
// through the reporter; an exception while creating raises "Unable to create directory " + folder.
void forceFolder(const QString& folder);

using TFolderErrorReporter = std::function<void(const QString& text, const std::exception* e)>;
void setFolderErrorReporter(TFolderErrorReporter reporter);
// Warnings (a temporary folder that is not private) go here; those raised before a reporter is
// installed are handed to it when it is.
using TFolderWarningReporter = std::function<void(const QString& text)>;
void setFolderWarningReporter(TFolderWarningReporter reporter);

// Test support: forget cached folders.
void resetFolderCachesForTesting();
