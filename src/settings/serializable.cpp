/*
 * Implements the base of every persisted object: the constructor turns each row of the class's
 * property table into a property entry, and AddProperty appends entries that live only in this
 * object and hold their value as a QVariant. Values are read and written as text through the rows
 * or the stored value, with hooks subclasses may override, while the actual writing and reading is
 * handed to the element document, stream reader and writer, stream file and class registry.
 * Defaults must be registered before AfterConstruction, which applies them, creates the objects of
 * class-typed properties and then loads the registry file.
 */
#include "settings/serializable.h"

#include <QFile>

#include "base/exception.h"
#include "logging/logger.h"
#include "settings/elementdocument.h"
#include "settings/streamfile.h"
#include "settings/streamreader.h"
#include "settings/streamwriter.h"

// Keeps pointers to the rows of *table in FProperties and in each entry, so the table must outlive
// the object; a null table gives an object with no table properties.
TSerializableObject::TSerializableObject(const TPropTable* table) {
  if (!table) return;
  for (const TPropInfo& info : *table) {
    // Lookups by table name use the lower-cased name, which makes them case-insensitive.
    const QString lower = info.Name.toLower();
    FPropertyNames << lower;
    FProperties.insert(lower, &info);
    auto p = std::make_unique<TSerializableObjectProperty>();
    p->FOwner = this;
    p->Name = info.Name;
    p->PropInfo = &info;
    p->ValueType = info.ValueType();
    FAllProperties.push_back(std::move(p));
  }
}

TSerializableObject::~TSerializableObject() = default;

QString TSerializableObject::ActualClassName() const {
  return FActualClassName.isEmpty() ? ClassName() : FActualClassName;
}

int TSerializableObject::SerializerVersion() const {
  // Returns the loaded version only for an object with an actual class name set and a positive
  // loaded version, e.g. one loaded at version 2 reports 2; otherwise 4.
  return !FActualClassName.isEmpty() && FLoadedVersion > 0 ? FLoadedVersion : 4;
}

void TSerializableObject::SetDefaultPropertyValue(const QString& name, const QVariant& value) {
  // Defaults are keyed by row, so a later call for the same property replaces the earlier value;
  // only table rows can take one.
  const TPropInfo* info = FProperties.value(name.toLower());
  if (!info)
    throw TException(
        QStringLiteral("PROGRAMMING ERROR: no published property %1 to take a default").arg(name));
  FDefaultPropValues.insert(info, value);
}

void TSerializableObject::AfterConstruction() {
  // Defaults come first and the file load last, so values read from the file win over the
  // defaults.
  ApplyDefaultPropertyValues();
  if (FManageObjectProperties) {
    for (auto& p : FAllProperties) {
      if (!p->PropInfo || !isClassKind(p->PropInfo->Kind)) continue;
      // An object already present means AfterConstruction ran before; calling it twice throws.
      if (p->ObjectValue)
        throw TException(
            QStringLiteral("PROGRAMMING ERROR: object property %1 is already assigned").arg(p->Name));
      // The CreatePropertyObject hook is asked first; a null result falls back to the class
      // registry by the row's class name.
      std::unique_ptr<TObject> obj = CreatePropertyObject(p->Name, p->PropInfo->ClassName);
      if (!obj) obj = CreateNewInstance(p->PropInfo->ClassName);
      p->ObjectValue = std::move(obj);
    }
  }
  // A missing file leaves the defaults in place without error.
  if (!FRegistryFileName.isEmpty() && QFile::exists(FRegistryFileName)) LoadFromFile(FRegistryFileName);
}

void TSerializableObject::ApplyDefaultPropertyValues() {
  for (size_t i = 0; i < FAllProperties.size(); ++i) {
    const auto& p = FAllProperties[i];
    const TPropInfo* info = p->PropInfo;
    if (!info || isClassKind(info->Kind)) continue;
    try {
      const auto it = FDefaultPropValues.constFind(info);
      // A row with no registered default gets its own getter value written back through its
      // setter, so every simple row passes through its setter once.
      info->Set(*this, it != FDefaultPropValues.constEnd() ? it.value() : info->Get(*this));
    } catch (const std::exception& e) {
      // The index in both messages is the position in FAllProperties; the failure is logged, then
      // raised again.
      logError(QStringLiteral("Cannot set default property value for: %1 (%2): %3")
                   .arg(p->Name)
                   .arg(i)
                   .arg(exceptionMessage(e)));
      throw TException(QStringLiteral("Cannot set property value for: %1 (%2): %3")
                           .arg(p->Name)
                           .arg(i)
                           .arg(exceptionMessage(e)));
    }
  }
}

TSerializableObjectProperty* TSerializableObject::FindProp(const QString& name) const {
  // Linear, case-insensitive search over table and added properties alike; an empty name never
  // matches.
  if (name.isEmpty()) return nullptr;
  for (const auto& p : FAllProperties)
    if (p->Name.compare(name, Qt::CaseInsensitive) == 0) return p.get();
  return nullptr;
}

TSerializableObjectProperty* TSerializableObject::AddProperty(const QString& name,
                                                              TSerializableValueType valueType,
                                                              const QVariant& value,
                                                              std::unique_ptr<TObject> objectValue,
                                                              TPropertySerializationFlags flags) {
  // Names are unique regardless of case, table rows included.
  if (FindProp(name)) throw TException(QStringLiteral("Property %1 already exists").arg(name));
  auto p = std::make_unique<TSerializableObjectProperty>();
  p->FOwner = this;
  p->FFlags = flags;
  p->Name = name;
  p->Value = value;
  p->ObjectValue = std::move(objectValue);
  p->ValueType = valueType;
  FAllProperties.push_back(std::move(p));
  // The returned pointer stays owned by this object and is valid until DeleteProperty removes the
  // entry.
  return FAllProperties.back().get();
}

void TSerializableObject::DeleteProperty(const QString& name) {
  for (auto it = FAllProperties.begin(); it != FAllProperties.end(); ++it) {
    // Only added properties can be removed; a table row or an unknown name is left as is without
    // error.
    if ((*it)->PropInfo == nullptr && (*it)->Name.compare(name, Qt::CaseInsensitive) == 0) {
      FAllProperties.erase(it);
      return;
    }
  }
}

QVariant TSerializableObject::GetPropertyValue(const QString& name) const {
  const TSerializableObjectProperty* p = FindProp(name);
  if (!p) return {};
  // Table rows with a getter read live from the object; everything else, class-kind rows included,
  // returns the stored Value, and unknown names give an invalid QVariant.
  if (p->PropInfo && p->PropInfo->Get) return p->PropInfo->Get(*this);
  return p->Value;
}

TObject* TSerializableObject::objectProperty(const QString& name) const {
  const TSerializableObjectProperty* p = FindProp(name);
  return p ? p->ObjectValue.get() : nullptr;
}

void TSerializableObject::SetPersistName(const QString& propertyName, const QString& persistName) {
  const TPropInfo* info = FProperties.value(propertyName.toLower());
  if (!info)
    throw TException(QStringLiteral("PROGRAMMING ERROR: no published property %1").arg(propertyName));
  FPersistNames.insert(info, persistName);
  // Both directions are recorded; the reverse map is keyed by the lower-cased persisted name.
  FUnPersistNames.insert(persistName.toLower(), info->Name);
}

QString TSerializableObject::PersistName(const TSerializableObjectProperty& p) const {
  if (p.PropInfo) {
    const auto it = FPersistNames.constFind(p.PropInfo);
    if (it != FPersistNames.constEnd()) return it.value();
  }
  return p.Name;
}

QString TSerializableObject::UnPersistName(const QString& persistedName) const {
  // Unmapped names come back unchanged: after SetPersistName("Data", "Records"), "records" gives
  // "Data" and "Other" gives "Other".
  return FUnPersistNames.value(persistedName.toLower(), persistedName);
}

QString TSerializableObject::PropertyText(const TSerializableObjectProperty& p) const {
  // Class-kind rows have no getter, so they reach ValueText with an empty QVariant and raise its
  // Not implemented error.
  if (const TPropInfo* info = p.PropInfo) return info->ValueText(info->Get ? info->Get(*this) : QVariant());
  switch (p.ValueType) {
    case svtString:
      return p.Value.toString();
    case svtInteger:
    case svtWord:
    case svtInt64:
      // Values set from text stay QStrings and come back verbatim, e.g. "0012"; numeric values are
      // formatted in decimal.
      return p.Value.typeId() == QMetaType::QString ? p.Value.toString()
                                                    : QString::number(p.Value.toLongLong());
    case svtBoolean:
      return p.Value.typeId() == QMetaType::Bool ? booleanText(p.Value.toBool()) : p.Value.toString();
    case svtFloat:
      return p.Value.typeId() == QMetaType::Double ? floatText(p.Value.toDouble()) : p.Value.toString();
    default:
      throw TException(QStringLiteral("Not implemented: ") + p.Name + QStringLiteral(": ") +
                       valueTypeName(p.ValueType));
  }
}

void TSerializableObject::SetPropertyText(TSerializableObjectProperty& p, const QString& text) {
  if (const TPropInfo* info = p.PropInfo) {
    info->Set(*this, info->ValueFromText(text));
    return;
  }
  switch (p.ValueType) {
    case svtString:
    case svtInteger:
    case svtWord:
    case svtBoolean:
    case svtFloat:
    case svtInt64:
      // The text is stored as is, without checking it against the value type.
      p.Value = text;
      return;
    default:
      throw TException(QStringLiteral("Not implemented: ") + p.Name + QStringLiteral(": ") +
                       valueTypeName(p.ValueType));
  }
}

// The base hooks return the text unchanged.
QString TSerializableObject::SaveValueOverride(const TSerializableObjectProperty&,
                                               const QString& text) const {
  return text;
}
QString TSerializableObject::LoadValueOverride(const TSerializableObjectProperty&,
                                               const QString& text) const {
  return text;
}

void TSerializableObject::SetValueType(TSerializableObjectProperty& p, TSerializableValueType type) {
  // Only a switch between simple types is allowed; object-valued entries keep their type.
  if (isObjectType(p.ValueType)) throw TException(QStringLiteral("cannot convert from object values"));
  if (isObjectType(type)) throw TException(QStringLiteral("cannot convert to object values"));
  p.ValueType = type;
}

void TSerializableObject::BeforeLoad(const TXmlElement&) {}

bool TSerializableObject::UnknownProperty(const QString&, const TXmlElement&, const QString&) {
  return false;
}

// For an added property the class comes from the object it currently holds, or is empty when it
// holds none.
QString TSerializableObject::PropertyClassName(const TSerializableObjectProperty& p) const {
  if (p.PropInfo) return p.PropInfo->ClassName;
  return p.ObjectValue ? p.ObjectValue->ClassName() : QString();
}

void TSerializableObject::CheckSupportedVersion() const {
  const int mine = SerializerVersion();
  // Walks nested serializable objects, object lists and objects attached to string lists,
  // comparing every level with this object's version: with a top version of 1, a record at any
  // depth with version 4 throws.
  std::function<void(const TObject*)> check = [&](const TObject* o) {
    if (!o) return;
    if (const auto* so = dynamic_cast<const TSerializableObject*>(o)) {
      if (so->SerializerVersion() > mine)
        throw TException(QStringLiteral("Serializer version of nested %1 - %2 must be <= %3")
                             .arg(so->ActualClassName())
                             .arg(so->SerializerVersion())
                             .arg(mine));
      for (const auto& p : so->FAllProperties) check(p->ObjectValue.get());
    } else if (const auto* ol = dynamic_cast<const TObjectList*>(o)) {
      for (int i = 0; i < ol->Count(); ++i) check(ol->Items(i));
    } else if (const auto* sl = dynamic_cast<const TStringList*>(o)) {
      for (int i = 0; i < sl->Count(); ++i) check(sl->Objects(i));
    }
  };
  for (const auto& p : FAllProperties) check(p->ObjectValue.get());
}

void TSerializableObject::CopyFrom(const TSerializableObject& source) {
  // Copies by saving source in the default stream format and loading that into this object;
  // copying onto itself returns at once.
  if (&source == this) return;
  LoadFromStream(const_cast<TSerializableObject&>(source).SaveToStream());
}

std::unique_ptr<TSerializableObject> TSerializableObject::Clone() const {
  // The copy is built by the registry under the actual class name and must be serializable, else
  // Not implemented is thrown.
  std::unique_ptr<TObject> obj = CreateNewInstance(ActualClassName());
  auto* copy = dynamic_cast<TSerializableObject*>(obj.get());
  if (!copy) throw TException(QStringLiteral("Not implemented: ") + ActualClassName());
  // Ownership moves from the TObject pointer to the typed one without freeing the object in
  // between.
  obj.release();
  std::unique_ptr<TSerializableObject> result(copy);
  result->CopyFrom(*this);
  return result;
}

QString TSerializableObject::ToString() const {
  // The text is the stream in the default mode, read as UTF-8.
  return QString::fromUtf8(const_cast<TSerializableObject*>(this)->SaveToStream());
}

void TSerializableObject::SetLoadedFormat(int version, TSerializationFlags flags, TSerializationMode mode) {
  FLoadedVersion = version;
  FLoadedFlags = flags;
  FLoadedMode = mode;
}

// ---- Writing and reading: the codecs, stream files and the class registry -------------------

void TSerializableObject::SaveToXML(TXmlElement& node) { TElementDocument::Save(*this, node); }

void TSerializableObject::LoadFromXML(const TXmlElement& node) {
  struct TLoadingFlag {
    bool& flag;
    // FLoading stays true while the document loads and is cleared on exit, even when loading
    // throws.
    explicit TLoadingFlag(bool& f) : flag(f) { flag = true; }
    ~TLoadingFlag() { flag = false; }
  } loading(FLoading);
  TElementDocument::Load(*this, node);
}

QByteArray TSerializableObject::SaveToStream(TSerializationMode mode, TSerializationFlags flags,
                                             int enforceVersion) {
  return TStreamWriter::Save(*this, mode, flags, enforceVersion);
}

void TSerializableObject::LoadFromStream(const QByteArray& data) { TStreamReader::Load(*this, data); }

TSerializationMode TSerializableObject::DetectSerializationMode(const QByteArray& head) {
  return TStreamReader::DetectSerializationMode(head);
}

TSerializationMode TSerializableObject::DetectSerializationMode(const QString& fileName) {
  return TStreamReader::DetectSerializationMode(fileName);
}

void TSerializableObject::SaveToFile(const QString& fileName, TSerializationMode mode,
                                     TSerializationFlags flags, int enforceVersion) {
  TStreamFile::Save(*this, fileName, mode, flags, enforceVersion);
}

void TSerializableObject::LoadFromFile(const QString& fileName) {
  // The file name is kept even when loading fails; the loaded flag is only set here, never
  // cleared.
  FRegistryFileName = fileName;
  if (TStreamFile::Load(*this, fileName)) FLoadedFromFileRegistry = true;
}

QString TSerializableObject::GetRegistryFileName(const QString& fileName,
                                                 TFileRegistryFolderType folderType) {
  return TStreamFile::GetRegistryFileName(fileName, folderType);
}

void TSerializableObject::SaveToFileRegistry(const QString& fileName, TFileRegistryFolderType folderType,
                                             TSerializationMode mode, TSerializationFlags flags) {
  FRegistryFileName = GetRegistryFileName(fileName, folderType);
  SaveToFileRegistry(mode, flags);
}

void TSerializableObject::SaveToFileRegistry(TSerializationMode mode, TSerializationFlags flags) {
  SaveToFile(FRegistryFileName, mode, flags);
  // Reached only when SaveToFile did not throw.
  FLoadedFromFileRegistry = true;
}

void TSerializableObject::LoadFromFileRegistry(const QString& fileName, TFileRegistryFolderType folderType) {
  LoadFromFile(GetRegistryFileName(fileName, folderType));
}

void TSerializableObject::SetRegistryFile(const QString& fileName, TFileRegistryFolderType folderType) {
  FRegistryFileName = GetRegistryFileName(fileName, folderType);
  // Points the object at a file without reading or writing it, and resets the loaded format to
  // version 0, no flags, XML.
  FLoadedFromFileRegistry = false;
  SetLoadedFormat(0, 0, smXML);
}

// Thin forwards to the class registry.
void TSerializableObject::RegisterClass(const QString& className, TFactory factory) {
  TClassRegistry::RegisterClass(className, std::move(factory));
}

bool TSerializableObject::IsClassRegistered(const QString& className) {
  return TClassRegistry::IsClassRegistered(className);
}

std::unique_ptr<TObject> TSerializableObject::CreateNewInstance(const QString& className) {
  return TClassRegistry::CreateNewInstance(className);
}
