// Stores of objects in stream-format files: where a store file lies by folder type
// (GetRegistryFileName), and whole-file saves and loads. A save builds the stream in memory and
// replaces the file in one step, with the permission bits the object asks for (StoreFileMode,
// StoreFolderMode); a load reads the whole file, and a missing or empty file leaves the object as
// it is. The object keeps which file it was stored in and whether it came from it (see
// TSerializableObject::LoadFromFile and SaveToFileRegistry).
#pragma once

#include <QString>

#include "settings/serialtypes.h"

class TSerializableObject;

class TStreamFile final {
 public:
  // The folder of folderType followed by fileName (which may name a subfolder). Raises the
  // folder's error when it cannot be determined.
  static QString GetRegistryFileName(const QString& fileName, TFileRegistryFolderType folderType);
  // Creates the file's folder with missing parents; an empty name is a programming error.
  static void Save(TSerializableObject& object, const QString& fileName, TSerializationMode mode,
                   TSerializationFlags flags, int enforceVersion);
  // True when a file was read into object; failures raise the reader's message followed by
  // " in file " and the name.
  static bool Load(TSerializableObject& object, const QString& fileName);
};
