// The stream format's writer (XML mode, not compact): the signature and owner comments, then
// the object under the root element as ClassName, PropCount and numbered property records,
// nested objects and lists included; with the obscured flag every leaf text is enciphered.
// Element names depend on the stream version (value elements are named by the property before
// version 3). Works on the object's public interface; TSerializableObject::SaveToStream is the
// entry point.
#pragma once

#include <QByteArray>
#include <QString>

#include "settings/serializationinfo.h"

class TObject;
class TSerializableObject;
class TXmlElement;

class TStreamWriter final {
 public:
  // The whole stream text. enforceVersion 0 writes the object's SerializerVersion; a lower one
  // writes that older form. Records the version, flags and mode on the object.
  static QByteArray Save(TSerializableObject& object, TSerializationMode mode, TSerializationFlags flags,
                         int enforceVersion);

 private:
  explicit TStreamWriter(const TSerializationInfo& info) : FInfo(info) {}
  void writeObject(TXmlElement& element, const TSerializableObject& obj);
  void writeAttached(TXmlElement& element, const TObject* o);
  void leaf(TXmlElement& parent, const QString& name, const QString& text);

  TSerializationInfo FInfo;
};
