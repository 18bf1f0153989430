// The list file of run mode 2: a new file in the private temporary folder that names the files
// of one run, one a line, for a command that reads them from there.
#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include "engine/listfilerecord.h"
#include "engine/namelist.h"

// Creates the list file in folder (created when missing): "LIS" + hexadecimal number + ".tmp",
// never an existing file. Returns its full name, and its identity in *id.
QByteArray createListFile(const QByteArray& folder, listfiles::TFileId* id = nullptr);
// Writes the names one per line (LF, no byte-order mark). Names with a line break are not
// written; they are returned in skipped. Raises on a write failure.
void writeListFile(const QByteArray& listFile, const TNameList& files, QByteArrayList* skipped);
