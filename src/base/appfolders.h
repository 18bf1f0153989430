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
// PUBLIC/Documents/, else ALLUSERSPROFILE/Documents/, else /var/lib/tolvane/.
QString PublicDocumentsFolder();
// LOCALAPPDATA, else APPDATA, else XDG_DATA_HOME, else $HOME/.local/share (no trailing "/").
QString localApplicationData();
// TEMP, else TMPDIR, else /tmp/tolvane-<uid>/ (created with mode 0700, never shared between
// accounts).
QString TempFolder();

// Creates a folder with all missing parents. A failure logs "cannot force directories for %s"
// through the reporter; an exception while creating raises "Unable to create directory " + folder.
void forceFolder(const QString& folder);

using TFolderErrorReporter = std::function<void(const QString& text, const std::exception* e)>;
void setFolderErrorReporter(TFolderErrorReporter reporter);

// Test support: forget cached folders.
void resetFolderCachesForTesting();
