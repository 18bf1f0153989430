// The format of one stream save or load: the stream version and the flags, and the signature
// comment that carries them at the head of every stream document, written and read here.
#pragma once

#include <QString>

#include "settings/serialtypes.h"

class TSerializationInfo final {
 public:
  int Version = 4;
  TSerializationFlags SaveFlags = 0;

  bool Obscured() const { return SaveFlags & flagBit(sfObscured); }
  // The flags' names without their "sf" prefix, joined by ",".
  QString FlagsAsString() const;

  // signature="TSerializableObject-signature" version="4" flags="Obscured", or for version 1
  // signature=TSerializableObject-signature version=1 obscured=True.
  QString SignatureComment() const;
  // Reads a first comment written by any version; raises "bad signature found: ", "Not supported:
  // stream version" or "bad flags found: ".
  static TSerializationInfo FromSignatureComment(const QString& comment);
};
