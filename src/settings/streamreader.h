// The stream format's reader (XML mode): checks the signature and owner comments, then reads
// the object's records under the root element into an existing object, unobscuring texts as the
// flags say. Records of names the class does not have become added properties, so they are
// written back on the next save; nested objects and list items are created by class name
// (TClassRegistry). Also tells the kinds of serialized bytes apart (DetectSerializationMode).
// Works on the object's public interface; TSerializableObject::LoadFromStream is the entry
// point.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "settings/serializationinfo.h"

class TObject;
class TSerializableObject;
class TXmlElement;

class TStreamReader final {
 public:
  // Reads data into object and records the stream's version and flags on it. A failure leaves
  // what was read before it.
  static void Load(TSerializableObject& object, const QByteArray& data);

  // From the first bytes: a 32-bit value 1..4 is the binary mode, ";" an ini file, XML (also
  // after a UTF-8 byte order mark) an old element document when "UseRTTI" is in the first 200
  // bytes, a stream when the signature is, else unknown XML; anything else raises
  // "Not implemented: " with the character and its code.
  static TSerializationMode DetectSerializationMode(const QByteArray& head);
  static TSerializationMode DetectSerializationMode(const QString& fileName);

 private:
  explicit TStreamReader(const TSerializationInfo& info) : FInfo(info) {}
  void readObject(TSerializableObject& obj, const TXmlElement& element, int depth);
  std::unique_ptr<TObject> readAttached(const TXmlElement& element, int depth);
  QString leaf(const TXmlElement& parent, const QString& name) const;

  TSerializationInfo FInfo;
};
