// The element document: an object written as one child element per property under a given XML
// element, in property order and under the persisted names, and read back from such an element
// (elements matched by name without regard to case, unknown ones offered to UnknownProperty,
// properties without an element left as they are). The settings documents' body; the document
// around it (root, comment, file) is TSettingsBase's. Works on the object's public interface;
// TSerializableObject::SaveToXML / LoadFromXML are the entry points.
#pragma once

class TSerializableObject;
class TXmlElement;

class TElementDocument final {
 public:
  static void Save(TSerializableObject& object, TXmlElement& node);
  // A failing element stops the load with "Cannot set property value for: name (index): reason";
  // the elements before it stay applied.
  static void Load(TSerializableObject& object, const TXmlElement& node);
};
