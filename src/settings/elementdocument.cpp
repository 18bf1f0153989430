/*
 * Writes each property of a serializable object as a child element and reads such children back.
 * Object-valued properties go to recursive helpers that handle serializable objects, object lists
 * and string lists. Save takes each property's text and lets the object override it; Load maps
 * each element's name back to a property, hands unknown elements to the object, and brackets the
 * loop with the object's Before and After hooks.
 */
#include "settings/elementdocument.h"

#include "base/exception.h"
#include "base/urlmask.h"
#include "logging/logger.h"
#include "settings/serializable.h"
#include "settings/xmldom.h"

namespace {
bool debugOn() { return GetGlobalLogLevel() >= llDebug; }

bool holdsObject(const TSerializableObjectProperty& p) {
  // With property info the declared kind decides; without it, the value type does.
  return p.PropInfo ? isClassKind(p.PropInfo->Kind) : isObjectType(p.ValueType);
}

// A null object becomes IsNil="True"; a serializable object records its actual class name so the
// reader can create it again; list entries become "item" children, and object items are written
// recursively.
void writeElementObject(TXmlElement& element, const TObject* obj) {
  if (!obj) {
    element.setAttribute(QStringLiteral("IsNil"), QStringLiteral("True"));
  } else if (const auto* so = dynamic_cast<const TSerializableObject*>(obj)) {
    element.setAttribute(QStringLiteral("classname"), so->ActualClassName());
    const_cast<TSerializableObject*>(so)->SaveToXML(element);
  } else if (const auto* ol = dynamic_cast<const TObjectList*>(obj)) {
    for (int i = 0; i < ol->Count(); ++i)
      writeElementObject(element.appendChild(QStringLiteral("item")), ol->Items(i));
  } else if (const auto* sl = dynamic_cast<const TStringList*>(obj)) {
    for (int i = 0; i < sl->Count(); ++i) element.appendChild(QStringLiteral("item"), sl->Strings(i));
  } else {
    throw TException(QStringLiteral("Not implemented: ") + obj->ClassName());
  }
}

std::unique_ptr<TObject> readElementObject(const TXmlElement& element, const QString& className, int depth);

void fillElementObject(TObject* obj, const TXmlElement& element, int depth) {
  // depth grows by one for each nested object list; beyond 64 the read throws instead of recursing
  // further. Objects of any other type are left untouched.
  if (depth > 64) throw TException(QStringLiteral("Objects nested too deeply"));
  if (auto* so = dynamic_cast<TSerializableObject*>(obj)) {
    so->LoadFromXML(element);
  } else if (auto* ol = dynamic_cast<TObjectList*>(obj)) {
    // An existing list is emptied first, so the element's items replace its content rather than
    // extend it.
    ol->Clear();
    for (const auto& item : element.children())
      ol->Add(readElementObject(*item, item->attribute(QStringLiteral("classname")), depth + 1));
  } else if (auto* sl = dynamic_cast<TStringList*>(obj)) {
    sl->Clear();
    for (const auto& item : element.children()) sl->Add(item->text());
  }
}

std::unique_ptr<TObject> readElementObject(const TXmlElement& element, const QString& className, int depth) {
  // A nil element yields null before the class name is checked, so a nil item needs no classname.
  if (element.attribute(QStringLiteral("IsNil")) == QLatin1String("True")) return nullptr;
  if (className.isEmpty()) throw TException(QStringLiteral("Not implemented: ") + element.name());
  // An unregistered name still yields an anonymous object carrying that name, so records of
  // unknown classes survive a load.
  std::unique_ptr<TObject> obj = TClassRegistry::CreateNewInstance(className);
  fillElementObject(obj.get(), element, depth);
  return obj;
}
}  // namespace

void TElementDocument::Save(TSerializableObject& object, TXmlElement& node) {
  object.CheckSupportedVersion();
  object.BeforeSave();
  const bool debug = debugOn();
  for (int i = 0; i < object.AllPropertyCount(); ++i) {
    const TSerializableObjectProperty& p = *object.Property(i);
    const QString persisted = object.PersistName(p);
    if (holdsObject(p)) {
      writeElementObject(node.appendChild(persisted), p.ObjectValue.get());
      continue;
    }
    // The logged text is the value before SaveValueOverride; both log lines mask URL passwords,
    // but the element receives the overridden text unmasked.
    QString text = object.PropertyText(p);
    if (debug)
      logDebug(QStringLiteral("Saving property %1 (persisted as %2) to xml as: %3")
                   .arg(p.Name, persisted, maskUrlPasswords(text)));
    text = object.SaveValueOverride(p, text);
    if (debug) {
      logDebug(QStringLiteral("  overriden value is: %1").arg(maskUrlPasswords(text)));
      logDebug(QStringLiteral("  target XML node is ") + node.name());
      logDebug(QStringLiteral("  target XML element type is xeElement"));
    }
    node.appendChild(persisted, text);
  }
  object.AfterSave();
}

void TElementDocument::Load(TSerializableObject& object, const TXmlElement& node) {
  object.BeforeLoad(node);
  if (debugOn()) logDebug(object.ClassName() + QStringLiteral(".LoadFromXML"));
  for (int i = 0; i < node.childCount(); ++i) {
    const TXmlElement& element = node.child(i);
    // A document may change the level itself (LogLevel), so it is looked at for every element.
    const bool debug = debugOn();
    // UnPersistName turns the stored name back into a property name; when FindProp finds nothing,
    // the mapped text stands in as the name in messages.
    const QString mapped = object.UnPersistName(element.name());
    TSerializableObjectProperty* p = object.FindProp(mapped);
    const QString name = p ? p->Name : mapped;
    if (!p) {
      const QString value = element.text();
      if (debug)
        logDebug(QStringLiteral("  UNKNOWN: xml: %1 (prop: %2) = %3")
                     .arg(element.name(), mapped, maskUrlPasswords(value)));
      try {
        object.UnknownProperty(mapped, element, value);
      } catch (const std::exception& e) {
        // The logged line includes the value (passwords masked); the exception that is raised
        // leaves it out.
        logError(
            QStringLiteral("Cannot process unknown property value for: %1 (xml: %2, %3): %4 having value %5")
                .arg(mapped, element.name())
                .arg(i)
                .arg(exceptionMessage(e), maskUrlPasswords(value)));
        throw TException(QStringLiteral("Cannot process unknown property value for: %1 (xml: %2, %3): %4")
                             .arg(mapped, element.name())
                             .arg(i)
                             .arg(exceptionMessage(e)));
      }
      continue;
    }
    try {
      if (holdsObject(*p)) {
        // A nil element clears the property, an existing object is filled in place and keeps its
        // class, and only a missing object is created from the classname attribute.
        if (element.attribute(QStringLiteral("IsNil")) == QLatin1String("True")) {
          p->ObjectValue.reset();
        } else if (p->ObjectValue) {
          fillElementObject(p->ObjectValue.get(), element, 1);
        } else {
          p->ObjectValue = readElementObject(element, element.attribute(QStringLiteral("classname")), 1);
        }
        continue;
      }
      const QString value = object.LoadValueOverride(*p, element.text());
      if (debug) logDebug(QStringLiteral("  ") + name + QStringLiteral(" = ") + maskUrlPasswords(value));
      object.SetPropertyText(*p, value);
    } catch (const std::exception& e) {
      // The number in the message is the element's position among the children, not the property
      // index.
      const QString message = QStringLiteral("Cannot set property value for: %1 (%2): %3")
                                  .arg(name)
                                  .arg(i)
                                  .arg(exceptionMessage(e));
      logError(message);
      throw TException(message);
    }
  }
  if (debugOn()) logDebug(QStringLiteral("  ----"));
  object.AfterLoad();
}
