/*
 * Defines the fixed texts the stream code shares and turns a value type into its enumerator's
 * name.
 */
#include "settings/serialtypes.h"

const QString kMakerWebAddress = QStringLiteral("https://www.carvoth.example");
const QString kStreamSignature = QStringLiteral("TSerializableObject-signature");

QString valueTypeName(TSerializableValueType t) {
  static const char* const names[] = {"svtUnknown",    "svtString",    "svtInteger", "svtWord",
                                      "svtBoolean",    "svtFloat",     "svtInt64",   "svtSerializableObject",
                                      "svtStringList", "svtObjectList"};
  const int i = int(t);
  // Numbers outside 0..9 come back as digits, e.g. 12 gives "12"; the table order must follow the
  // enum.
  return i >= 0 && i < 10 ? QString::fromLatin1(names[i]) : QString::number(i);
}
