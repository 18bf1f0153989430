// The stream format in XML mode: writer, reader and the file operations around them.
#include <sys/stat.h>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "base/appfolders.h"
#include "base/appidentity.h"
#include "base/exception.h"
#include "logging/logger.h"
#include "settings/atomicfile.h"
#include "settings/obscure.h"
#include "settings/serializable.h"
#include "settings/xmldom.h"

namespace {
// The first prolog comment of every stream must carry this value as its signature attribute, or
// LoadFromStream rejects the stream.
const QString kSignature = QStringLiteral("TSerializableObject-signature");
// Objects inside objects; far below the XML reader's own depth limit.
constexpr int kMaxObjectDepth = 60;

// Properties of these three types keep an owned object in ObjectValue instead of text. A stored
// type and a property's type must fall on the same side of this split.
bool isObjectType(TSerializableValueType t) {
  return t == svtSerializableObject || t == svtStringList || t == svtObjectList;
}

// A record's name becomes an element name (streams of version 1 and 2, element documents), so
// only names that XML can carry are taken from a file.
bool isElementName(const QString& name) {
  // Example: "Name_1.x" passes, while "1st", "a b" and "" fail.
  if (name.isEmpty() || !(name.at(0).isLetter() || name.at(0) == QLatin1Char('_'))) return false;
  for (const QChar c : name)
    if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.')))
      return false;
  return true;
}

// Produces the comma-separated names that LoadFromStream parses back; when no flag is set, the
// result is an empty string.
QString flagsText(TSerializationFlags flags) {
  QStringList names;
  if (flags & flagBit(sfObscured)) names << QStringLiteral("Obscured");
  if (flags & flagBit(sfCompact)) names << QStringLiteral("Compact");
  if (flags & flagBit(sfCompactValidation)) names << QStringLiteral("CompactValidation");
  return names.join(QLatin1Char(','));
}
}  // namespace

// Writes one object as elements: ClassName, PropCount, and a Properties element with one record
// per property. From version 3 on, values sit in PropValue; in versions 1 and 2 they sit under the
// persisted name, and version 1 puts list entries under Elements.
class TStreamWriter {
 public:
  TStreamWriter(int version, bool obscured) : V(version), FObscured(obscured) {}

  void writeObject(TXmlElement& element, const TSerializableObject& obj) {
    leaf(element, QStringLiteral("ClassName"), obj.ActualClassName());
    leaf(element, QStringLiteral("PropCount"), QString::number(obj.AllPropertyCount()));
    TXmlElement& props = element.appendChild(QStringLiteral("Properties"));
    for (int i = 0; i < obj.AllPropertyCount(); ++i) {
      const TSerializableObjectProperty& p = *obj.Property(i);
      const QString persisted = obj.PersistName(p);
      // Records are named by their index (0, 1, 2, ...), and the index is also stored as
      // PropIndex.
      TXmlElement& rec = props.appendChild(QString::number(i));
      leaf(rec, QStringLiteral("PropName"), persisted);
      leaf(rec, QStringLiteral("PropIndex"), QString::number(i));
      leaf(rec, QStringLiteral("ValueType"), QString::number(int(p.ValueType)));
      const QString valueName = V >= 3 ? QStringLiteral("PropValue") : persisted;
      if (isObjectType(p.ValueType)) {
        const TObject* o = p.ObjectValue.get();
        // A null object writes IsNil True and no value element; on reading, this resets the
        // property's object.
        leaf(rec, QStringLiteral("IsNil"), o ? QStringLiteral("False") : QStringLiteral("True"));
        if (!o) continue;
        const QString container = V >= 3   ? QStringLiteral("PropValue")
                                  : V == 1 ? QStringLiteral("Elements")
                                           : persisted;
        // A string list writes Count and one child per entry, with the text in Str and the
        // attached object in Obj; an object list writes only the Obj children.
        if (p.ValueType == svtStringList) {
          const auto* sl = dynamic_cast<const TStringList*>(o);
          if (!sl) throw TException(QStringLiteral("Not implemented: ") + o->ClassName());
          leaf(rec, QStringLiteral("Count"), QString::number(sl->Count()));
          TXmlElement& c = rec.appendChild(container);
          for (int j = 0; j < sl->Count(); ++j) {
            TXmlElement& e = c.appendChild(QString::number(j));
            leaf(e, QStringLiteral("Str"), sl->Strings(j));
            writeAttached(e.appendChild(QStringLiteral("Obj")), sl->Objects(j));
          }
        } else if (p.ValueType == svtObjectList) {
          const auto* ol = dynamic_cast<const TObjectList*>(o);
          if (!ol) throw TException(QStringLiteral("Not implemented: ") + o->ClassName());
          leaf(rec, QStringLiteral("Count"), QString::number(ol->Count()));
          TXmlElement& c = rec.appendChild(container);
          for (int j = 0; j < ol->Count(); ++j)
            writeAttached(c.appendChild(QString::number(j)).appendChild(QStringLiteral("Obj")), ol->Items(j));
        } else {
          writeAttached(rec.appendChild(valueName), o);
        }
        continue;
      }
      // Scalar values are written as PropertyText passed through SaveValueOverride, the
      // counterpart of LoadValueOverride on reading.
      leaf(rec, valueName, obj.SaveValueOverride(p, obj.PropertyText(p)));
    }
  }

 private:
  // With the obscured flag, every leaf text passes through ObscureText, names and counts included,
  // so the reader must unobscure every leaf.
  void leaf(TXmlElement& parent, const QString& name, const QString& text) {
    parent.appendChild(name, FObscured ? ObscureText(text) : text);
  }
  // som records how an attached object was written: "0" for none, "2" for a nested serializable
  // object whose elements go directly into this element.
  void writeAttached(TXmlElement& element, const TObject* o) {
    if (!o) {
      element.setAttribute(QStringLiteral("som"), QStringLiteral("0"));
      return;
    }
    const auto* so = dynamic_cast<const TSerializableObject*>(o);
    if (!so) throw TException(QStringLiteral("Not implemented: ") + o->ClassName());
    element.setAttribute(QStringLiteral("som"), QStringLiteral("2"));
    writeObject(element, *so);
  }

  int V;
  bool FObscured;
};

// Reads what TStreamWriter writes into an existing object. Properties found by name receive their
// values, unknown names become new properties, and properties without a record keep their current
// values.
class TStreamReader {
 public:
  TStreamReader(int version, bool obscured) : V(version), FObscured(obscured) {}

  void readObject(TSerializableObject& obj, const TXmlElement& element, int depth) {
    // depth counts nested objects, 0 for the root, so a stream nested beyond kMaxObjectDepth fails
    // before the recursion goes deeper.
    if (depth > kMaxObjectDepth) throw TException(QStringLiteral("Objects nested too deeply"));
    const QString className = leaf(element, QStringLiteral("ClassName"));
    // The class name is compared without regard to case and must match the object being filled.
    if (className.compare(obj.ActualClassName(), Qt::CaseInsensitive) != 0)
      throw TException(
          QStringLiteral("Found class \"%1\" instead of %2").arg(className, obj.ActualClassName()));
    leaf(element, QStringLiteral("PropCount"));
    const TXmlElement* props = element.firstChild(QStringLiteral("Properties"));
    // Without a Properties element nothing is loaded, and the object keeps every value.
    if (!props) return;
    for (const auto& recHolder : props->children()) {
      const TXmlElement& rec = *recHolder;
      const QString name = leaf(rec, QStringLiteral("PropName"));
      const QString vtText = leaf(rec, QStringLiteral("ValueType"));
      bool ok = false;
      const int vtNumber = vtText.toInt(&ok);
      // Only numbers from 0 to svtObjectList are accepted, so the type read from the file is a
      // value of the enumeration.
      if (!ok || vtNumber < 0 || vtNumber > int(svtObjectList))
        throw TException(QStringLiteral("Invalid value type \"%1\" of property %2").arg(vtText, name));
      const auto vt = TSerializableValueType(vtNumber);
      // FUnPersistNames maps a lowercased persisted name to the property's current name; a name
      // not in it is used as written.
      const QString mapped = obj.FUnPersistNames.value(name.toLower(), name);
      TSerializableObjectProperty* p = obj.FindProp(mapped);
      const QString valueName = V >= 3 ? QStringLiteral("PropValue") : name;
      // A scalar record for an object property, or an object record for a scalar property, is
      // refused instead of being read into the wrong kind of slot.
      if (p && isObjectType(p->ValueType) != isObjectType(vt))
        throw TException(
            QStringLiteral("Property %1 cannot take a value of type %2").arg(name, valueTypeName(vt)));
      // An unknown name is kept as a new property of the stored type, unless that type is
      // svtUnknown or the name could not be written back as an element name.
      if (!p) {
        logDebug(QStringLiteral("  Cannot find property \"%1\" in class %2. Assuming unknown string.")
                     .arg(name, obj.ActualClassName()));
        if (vt == svtUnknown)
          throw TException(QStringLiteral("Not implemented: ") + name + QStringLiteral(": svtUnknown"));
        if (!isElementName(name)) throw TException(QStringLiteral("Invalid property name \"%1\"").arg(name));
        p = obj.AddProperty(name, vt);
      }
      if (!isObjectType(vt)) {
        const QString text = leaf(rec, valueName);
        obj.SetPropertyText(*p, obj.LoadValueOverride(*p, text));
        continue;
      }
      // IsNil is read only for object types; "True" in any case clears the property's object.
      const QString isNil = leaf(rec, QStringLiteral("IsNil"));
      if (isNil.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        p->ObjectValue.reset();
        continue;
      }
      const QString container = V >= 3   ? QStringLiteral("PropValue")
                                : V == 1 ? QStringLiteral("Elements")
                                         : name;
      if (vt == svtStringList) {
        // An existing list of the right class is reused and emptied. Otherwise ObjectValue is
        // replaced with a new list, which drops any object of another class.
        auto* sl = dynamic_cast<TStringList*>(p->ObjectValue.get());
        if (!sl) {
          p->ObjectValue = std::make_unique<TStringList>();
          sl = static_cast<TStringList*>(p->ObjectValue.get());
        }
        sl->Clear();
        for (const auto& item : child(rec, container).children())
          sl->Add(leaf(*item, QStringLiteral("Str")),
                  readAttached(child(*item, QStringLiteral("Obj")), depth));
      } else if (vt == svtObjectList) {
        auto* ol = dynamic_cast<TObjectList*>(p->ObjectValue.get());
        if (!ol) {
          p->ObjectValue = std::make_unique<TObjectList>();
          ol = static_cast<TObjectList*>(p->ObjectValue.get());
        }
        ol->Clear();
        for (const auto& item : child(rec, container).children())
          ol->Add(readAttached(child(*item, QStringLiteral("Obj")), depth));
      } else {
        // A single attached object replaces the property's object entirely, and is null when som
        // is "0".
        p->ObjectValue = readAttached(child(rec, valueName), depth);
      }
    }
  }

 private:
  // Every required element is fetched here, so the error for a missing one names both the element
  // and its parent.
  static const TXmlElement& child(const TXmlElement& parent, const QString& name) {
    const TXmlElement* c = parent.firstChild(name);
    if (!c) throw TException(QStringLiteral("Element \"%1\" missing in \"%2\"").arg(name, parent.name()));
    return *c;
  }
  QString leaf(const TXmlElement& parent, const QString& name) const {
    const QString& text = child(parent, name).text();
    return FObscured ? UnobscureText(text) : text;
  }
  // som defaults to "0" when the attribute is absent, which gives null, and "1" is accepted as
  // well as "2". The named class is created by name and must be serializable; it takes the stream
  // version before its properties are read one level deeper.
  std::unique_ptr<TObject> readAttached(const TXmlElement& element, int depth) {
    const QString som = element.attribute(QStringLiteral("som"), QStringLiteral("0"));
    if (som == QLatin1String("0")) return nullptr;
    if (som != QLatin1String("1") && som != QLatin1String("2"))
      throw TException(QStringLiteral("Invalid som value \"%1\"").arg(som));
    const QString className = leaf(element, QStringLiteral("ClassName"));
    std::unique_ptr<TObject> obj = TSerializableObject::CreateNewInstance(className);
    auto* so = dynamic_cast<TSerializableObject*>(obj.get());
    if (!so) throw TException(QStringLiteral("Not implemented: ") + className);
    so->FLoadedVersion = V;
    readObject(*so, element, depth + 1);
    return obj;
  }

  int V;
  bool FObscured;
};

// Builds the complete XML stream in memory, and callers decide where it goes. Only XML mode gets
// past the checks, and since compact flags are then refused, the flag sets that work are none or
// Obscured alone.
QByteArray TSerializableObject::SaveToStream(TSerializationMode mode, TSerializationFlags flags,
                                             int enforceVersion) {
  CheckSupportedVersion();
  BeforeSave();
  if (mode != smBinary && mode != smXML) throw TException(QStringLiteral("Not implemented: "));
  // The binary mode and the compact XML variant are part of the engine's design but nothing in
  // this program writes them.
  if (mode == smBinary) throw TException(QStringLiteral("Not implemented: binary stream"));
  const TSerializationFlags compact = flagBit(sfCompact);
  const TSerializationFlags valid = flagBit(sfCompact) | flagBit(sfCompactValidation);
  if (!(flags == 0 || flags == flagBit(sfObscured) ||
        (SerializerVersion() >= 2 && (flags == compact || flags == valid))))
    throw TException(
        QStringLiteral("PROGRAMMING ERROR: unsupported serialization flags %1").arg(flagsText(flags)));
  if (flags & compact) throw TException(QStringLiteral("Not implemented: compact stream"));

  // Example with SerializerVersion 3: enforceVersion 0 writes version 3 and 2 writes version 2,
  // while 4 fails with the supported-version message and 5 with the EnforceVersion message.
  int version = enforceVersion;
  if (version < 0) throw TException(QStringLiteral("Not supported: EnforceVersion must be 0 or positive"));
  if (version == 0) version = SerializerVersion();
  if (version > SerializerVersion()) {
    if (version > 4)
      throw TException(
          QStringLiteral(
              "Not supported: EnforceVersion %1 must be smaller or equal to current serializer version %2")
              .arg(version)
              .arg(SerializerVersion()));
    throw TException(
        QStringLiteral("Not supported: Version %1 must be smaller or equal to supported version %2")
            .arg(version)
            .arg(SerializerVersion()));
  }
  const bool obscured = flags & flagBit(sfObscured);

  TXmlDocument doc;
  // Version 1 uses the unquoted obscured= form and later versions the quoted flags= form; the
  // attribute pattern in LoadFromStream accepts both.
  doc.addComment(version == 1 ? QStringLiteral("signature=%1 version=%2 obscured=%3")
                                    .arg(kSignature)
                                    .arg(version)
                                    .arg(obscured ? QStringLiteral("True") : QStringLiteral("False"))
                              : QStringLiteral("signature=\"%1\" version=\"%2\" flags=\"%3\"")
                                    .arg(kSignature)
                                    .arg(version)
                                    .arg(flagsText(flags)));
  doc.addText(QStringLiteral("\r\n"));
  // The second prolog comment holds the owner text, which LoadFromStream requires to contain
  // OwnerComment().
  doc.addComment(OwnerComment());
  doc.addText(QStringLiteral("\r\n"));
  doc.Root.setName(XmlRootName());
  TStreamWriter(version, obscured).writeObject(doc.Root, *this);
  QByteArray bytes = writeXml(doc);
  AfterStreamSave(bytes);
  AfterSave();
  // After a successful save the object records the version, flags and mode it was written with, as
  // a load does.
  FLoadedVersion = version;
  FLoadedFlags = flags;
  FLoadedMode = mode;
  return bytes;
}

// Accepts XML whose first prolog comment carries the signature, a version from 0 to 4 and known
// flags, whose second comment contains OwnerComment() and whose root is XmlRootName(). Anything
// else throws before a property is changed.
void TSerializableObject::LoadFromStream(const QByteArray& data) {
  BeforeStreamLoad();
  const TSerializationMode mode = DetectSerializationMode(data);
  if (mode == smOldXML)
    throw TException(
        QStringLiteral("PROGRAMMING ERROR: Previous version XML found. This is not supported here."));
  // Only the XML mode is written by this program; the binary and ini forms are not read.
  if (mode == smBinary) throw TException(QStringLiteral("Not implemented: binary stream"));
  if (mode != smXML && mode != smUnknownXML) throw TException(QStringLiteral("Not implemented: ini file"));
  const TXmlDocument doc = parseXml(data);
  const QStringList comments = doc.prologComments();
  if (comments.isEmpty()) throw TException(QStringLiteral("no comment found. bad xml?"));

  QHash<QString, QString> attrs;
  // Matches key=value pairs with a quoted or bare value: signature="S" version="3" flags="" gives
  // S, 3 and an empty string for the three keys.
  static const QRegularExpression attrRe(QStringLiteral(R"re((\w+)=(?:"([^"]*)"|(\S*)))re"));
  for (auto it = attrRe.globalMatch(comments.at(0)); it.hasNext();) {
    const auto m = it.next();
    attrs.insert(m.captured(1), m.capturedLength(2) > 0 || m.captured(0).endsWith(QLatin1Char('"'))
                                    ? m.captured(2)
                                    : m.captured(3));
  }
  if (attrs.value(QStringLiteral("signature")) != kSignature)
    throw TException(QStringLiteral("bad signature found: ") + comments.at(0));
  bool ok = false;
  const int version = attrs.value(QStringLiteral("version")).toInt(&ok);
  if (!ok || version < 0 || version > 4)
    throw TException(
        QStringLiteral("Not supported: stream version \"%1\"").arg(attrs.value(QStringLiteral("version"))));
  TSerializationFlags flags = 0;
  // A flags attribute, even an empty one, takes precedence over the version-1 obscured attribute.
  // An unknown name in the list rejects the stream; "Obscured" sets only the obscured bit.
  if (attrs.contains(QStringLiteral("flags"))) {
    const QString text = attrs.value(QStringLiteral("flags"));
    for (const QString& name : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      if (name == QLatin1String("Obscured"))
        flags |= flagBit(sfObscured);
      else if (name == QLatin1String("Compact"))
        flags |= flagBit(sfCompact);
      else if (name == QLatin1String("CompactValidation"))
        flags |= flagBit(sfCompactValidation);
      else
        throw TException(QStringLiteral("bad flags found: ") + text);
    }
  } else if (attrs.value(QStringLiteral("obscured")).compare(QLatin1String("True"), Qt::CaseInsensitive) ==
             0) {
    flags |= flagBit(sfObscured);
  }
  // Compact streams are recognised but not read.
  if (flags & flagBit(sfCompact)) throw TException(QStringLiteral("Not implemented: compact stream"));
  if (comments.size() < 2 || !comments.at(1).contains(OwnerComment()))
    throw TException(QStringLiteral("bad comment value found: ") +
                     (comments.size() < 2 ? QString() : comments.at(1)));
  if (doc.Root.name() != XmlRootName())
    throw TException(QStringLiteral("Node name \"%1\" is not registered. Use RegisterXmlNodeClassName in the "
                                    "initialization section of the unit where it is defined.")
                         .arg(doc.Root.name()));
  // Values go straight into this object, so a failure part-way leaves the properties read so far
  // in place.
  TStreamReader(version, flags & flagBit(sfObscured)).readObject(*this, doc.Root, 0);
  FLoadedVersion = version;
  FLoadedFlags = flags;
  FLoadedMode = smXML;
  CheckSupportedVersion();
}

// Creates the folder with any missing parents, setting its bits only when it was created here and
// a nonzero StoreFolderMode is asked for. The file's bits are forced unless the mode is 0666.
void TSerializableObject::SaveToFile(const QString& fileName, TSerializationMode mode,
                                     TSerializationFlags flags, int enforceVersion) {
  logDebug(QStringLiteral("saving %1 to file %2").arg(ActualClassName(), fileName));
  if (fileName.isEmpty()) throw TException(QStringLiteral("PROGRAMMING ERROR: SaveToFile needs a file name"));
  const QString folder = QFileInfo(fileName).absolutePath();
  if (!QFileInfo(folder).isDir()) {
    forceFolder(folder);
    if (StoreFolderMode() != 0) ::chmod(QFile::encodeName(folder).constData(), StoreFolderMode());
  }
  // The whole document is built in memory first; the file is replaced in one step.
  const QByteArray bytes = SaveToStream(mode, flags, enforceVersion);
  writeFileAtomically(fileName, bytes, StoreFileMode());
  // A store shared with a group (the service's) gets its bits exactly, whatever the umask.
  if (StoreFileMode() != 0666) ::chmod(QFile::encodeName(fileName).constData(), StoreFileMode());
}

// FRegistryFileName is set first, so a later SaveToFileRegistry targets this file even when it
// does not exist yet. A missing or empty file returns with the values unchanged and
// FLoadedFromFileRegistry not set.
void TSerializableObject::LoadFromFile(const QString& fileName) {
  FRegistryFileName = fileName;
  const QFileInfo info(fileName);
  if (!info.exists()) return;
  try {
    const QByteArray bytes = readWholeFile(fileName, kXmlMaxDocumentSize);
    if (bytes.isEmpty()) return;
    LoadFromStream(bytes);
  } catch (const std::exception& e) {
    throw TException(exceptionMessage(e) + QStringLiteral(" in file ") + fileName);
  }
  FLoadedFromFileRegistry = true;
}

// Uses the same folder rules as TStreamFile::GetRegistryFileName: the folder of folderType, with a
// trailing slash ensured, followed by fileName.
QString TSerializableObject::GetRegistryFileName(const QString& fileName,
                                                 TFileRegistryFolderType folderType) {
  QString base;
  switch (folderType) {
    case frftUser:
    case frftUserData:
      base = localApplicationData();
      if (folderType == frftUserData) {
        if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
        base += CompanyNameProvider() + QLatin1Char('/') + ApplicationNameProvider();
      }
      break;
    case frftAdmin:
      base = qEnvironmentVariable("ALLUSERSPROFILE");
      if (base.isEmpty()) throw TException(QStringLiteral("ALLUSERSPROFILE environment variable not set."));
      break;
    case frftHidden:
    case frftPublicDocuments:
      base = PublicDocumentsFolder();
      if (base.isEmpty() || !QFileInfo(base).isDir())
        throw TException(QStringLiteral("Cannot get public documents folder."));
      break;
    default:
      throw TException(QStringLiteral("Not implemented: "));
  }
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  return base + fileName;
}

void TSerializableObject::SaveToFileRegistry(const QString& fileName, TFileRegistryFolderType folderType,
                                             TSerializationMode mode, TSerializationFlags flags) {
  FRegistryFileName = GetRegistryFileName(fileName, folderType);
  SaveToFileRegistry(mode, flags);
}

// Saves to the file remembered by LoadFromFile, SetRegistryFile or the other overload, then marks
// the object as tied to that file.
void TSerializableObject::SaveToFileRegistry(TSerializationMode mode, TSerializationFlags flags) {
  SaveToFile(FRegistryFileName, mode, flags);
  FLoadedFromFileRegistry = true;
}

void TSerializableObject::LoadFromFileRegistry(const QString& fileName, TFileRegistryFolderType folderType) {
  LoadFromFile(GetRegistryFileName(fileName, folderType));
}

// Points the object at a store file without reading or writing it, and resets the loaded state to
// version 0, no flags and XML mode.
void TSerializableObject::SetRegistryFile(const QString& fileName, TFileRegistryFolderType folderType) {
  FRegistryFileName = GetRegistryFileName(fileName, folderType);
  FLoadedFromFileRegistry = false;
  FLoadedVersion = 0;
  FLoadedFlags = 0;
  FLoadedMode = smXML;
}
