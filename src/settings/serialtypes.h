// The serialization engine's shared vocabulary: the value types (their numbers are written into
// streams), serialization modes and flags, the folder types a store file is placed by, and the
// fixed texts every stream carries.
#pragma once

#include <QString>

// The web address of the program's maker: written into every document and stream comment; the
// stream reader requires it in the second comment.
extern const QString kMakerWebAddress;
// Named in the first comment of every stream; mode detection looks for it.
extern const QString kStreamSignature;

enum TSerializableValueType : int {
  svtUnknown = 0,
  svtString = 1,
  svtInteger = 2,
  svtWord = 3,
  svtBoolean = 4,
  svtFloat = 5,
  svtInt64 = 6,
  svtSerializableObject = 7,
  svtStringList = 8,
  svtObjectList = 9,
};
QString valueTypeName(TSerializableValueType t);
// Values held as objects: nested objects, string lists and object lists.
inline bool isObjectType(TSerializableValueType t) {
  return t == svtSerializableObject || t == svtStringList || t == svtObjectList;
}

enum TSerializationMode : int { smBinary, smIni, smXML, smDFM, smRegistry, smOldXML, smUnknownXML };

enum TSerializationFlag : int { sfObscured = 0, sfCompact = 1, sfCompactValidation = 2 };
// A set of TSerializationFlag: bit n is flag n.
using TSerializationFlags = unsigned;
constexpr TSerializationFlags flagBit(TSerializationFlag f) { return 1u << unsigned(f); }

enum TPropertySerializationFlag : int { psfObscured = 0, psfCDATA = 1 };
using TPropertySerializationFlags = unsigned;

enum TFileRegistryFolderType : int { frftUser, frftAdmin, frftHidden, frftUserData, frftPublicDocuments };
