// The serialization engine's object model. A persisted class derives from TSerializableObject
// and hands the base its property table (proptable.h). The object keeps the list of its
// properties (the table's rows, then properties added at run time), the registered defaults, the
// names properties are persisted under, and what the last stream load or save found; it applies
// the defaults after construction and converts property values to and from text.
//
// Writing and reading live elsewhere and only use the object's public interface; the members
// named after them forward:
//   SaveToXML / LoadFromXML           the element document       TElementDocument (elementdocument.h)
//   SaveToStream / LoadFromStream     the stream format          TStreamWriter, TStreamReader
//   SaveToFile / LoadFromFile, ...    stream files and placement TStreamFile (streamfile.h)
//   RegisterClass / CreateNewInstance the class registry         TClassRegistry (classregistry.h)
//
// Construction: a concrete class registers its defaults in its constructor and then calls
// AfterConstruction() as the last statement of its own constructor (or is built through
// makeSerializable<T>()), which applies the defaults through the setters.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "settings/classregistry.h"
#include "settings/objectlists.h"
#include "settings/proptable.h"
#include "settings/serialtypes.h"

class TXmlElement;

// One property of one object: a published one (PropInfo set) or one added at run time.
class TSerializableObjectProperty {
 public:
  TPropertySerializationFlags FFlags = 0;
  TSerializableObject* FOwner = nullptr;
  QString Name;
  QVariant Value;                        // added properties: the value
  std::unique_ptr<TObject> ObjectValue;  // class-typed values
  TSerializableValueType ValueType = svtUnknown;
  const TPropInfo* PropInfo = nullptr;
};

class TSerializableObject : public TObject {
 public:
  // table: the class's property table (static, outliving every object), or none for an
  // anonymous object.
  explicit TSerializableObject(const TPropTable* table = nullptr);
  ~TSerializableObject() override;

  QString ClassName() const override { return QStringLiteral("TSerializableObject"); }
  // The class an anonymous object stands for, else ClassName().
  QString ActualClassName() const;
  void setActualClassName(const QString& name) { FActualClassName = name; }

  // Registers a default for a published property (name matched without regard to case).
  void SetDefaultPropertyValue(const QString& name, const QVariant& value);
  // Applies the defaults, creates the objects of class-typed properties and loads the registry
  // file when one is named. Call once, as the last step of the most derived constructor.
  void AfterConstruction();

  TSerializableObjectProperty* FindProp(const QString& name) const;
  TSerializableObjectProperty* AddProperty(const QString& name, TSerializableValueType valueType,
                                           const QVariant& value = QVariant(),
                                           std::unique_ptr<TObject> objectValue = nullptr,
                                           TPropertySerializationFlags flags = 0);
  void DeleteProperty(const QString& name);
  int AllPropertyCount() const { return int(FAllProperties.size()); }
  TSerializableObjectProperty* Property(int i) const { return FAllProperties.at(size_t(i)).get(); }
  QVariant GetPropertyValue(const QString& name) const;
  // The object held by a class-typed property, or none.
  TObject* objectProperty(const QString& name) const;
  // Writes a property under another element name (both directions).
  void SetPersistName(const QString& propertyName, const QString& persistName);
  QString PersistName(const TSerializableObjectProperty& p) const;
  // The property name a persisted element or record name stands for (the name itself when no
  // property is persisted under it).
  QString UnPersistName(const QString& persistedName) const;

  // Text of a property's value as the documents carry it, and the reverse (throws on bad text).
  QString PropertyText(const TSerializableObjectProperty& p) const;
  void SetPropertyText(TSerializableObjectProperty& p, const QString& text);

  // The element document: one child element per property under node.
  void SaveToXML(TXmlElement& node);
  void LoadFromXML(const TXmlElement& node);

  // The stream format.
  QByteArray SaveToStream(TSerializationMode mode = smXML, TSerializationFlags flags = 0,
                          int enforceVersion = 0);
  void LoadFromStream(const QByteArray& data);
  static TSerializationMode DetectSerializationMode(const QString& fileName);
  static TSerializationMode DetectSerializationMode(const QByteArray& head);
  void CheckSupportedVersion() const;

  // Stream files. LoadFromFile remembers the file as RegistryFileName; LoadedFromFileRegistry
  // turns true once a file was read or the remembered file saved.
  void SaveToFile(const QString& fileName, TSerializationMode mode = smXML, TSerializationFlags flags = 0,
                  int enforceVersion = 0);
  void LoadFromFile(const QString& fileName);
  static QString GetRegistryFileName(const QString& fileName, TFileRegistryFolderType folderType);
  void SaveToFileRegistry(const QString& fileName, TFileRegistryFolderType folderType,
                          TSerializationMode mode = smXML, TSerializationFlags flags = 0);
  void SaveToFileRegistry(TSerializationMode mode = smXML, TSerializationFlags flags = 0);
  void LoadFromFileRegistry(const QString& fileName, TFileRegistryFolderType folderType);
  // Remembers the registry file; AfterConstruction loads it when it exists.
  void SetRegistryFile(const QString& fileName, TFileRegistryFolderType folderType);

  // Copies every property of an object of the same class (through the stream format, nested
  // objects included); Clone builds a new instance of the class and copies into it; ToString is
  // the object's stream text.
  void CopyFrom(const TSerializableObject& source);
  std::unique_ptr<TSerializableObject> Clone() const;
  QString ToString() const;

  // The class registry.
  using TFactory = TClassRegistry::TFactory;
  static void RegisterClass(const QString& className, TFactory factory);
  static bool IsClassRegistered(const QString& className);
  static std::unique_ptr<TObject> CreateNewInstance(const QString& className);

  // What the last stream load or save found or used.
  bool LoadedFromFileRegistry() const { return FLoadedFromFileRegistry; }
  int LoadedVersion() const { return FLoadedVersion; }
  TSerializationFlags LoadedFlags() const { return FLoadedFlags; }
  TSerializationMode LoadedMode() const { return FLoadedMode; }
  const QString& RegistryFileName() const { return FRegistryFileName; }
  // Set by the stream codec after a save or load. A record read inside another object's stream
  // takes only that stream's version.
  void SetLoadedFormat(int version, TSerializationFlags flags, TSerializationMode mode);
  void SetLoadedVersion(int version) { FLoadedVersion = version; }

  // Hooks.
  // 4; an anonymous object read from a stream answers that stream's version, so it can be
  // written back into the same kind of store.
  virtual int SerializerVersion() const;
  virtual QString XmlRootName() const { return QStringLiteral("object"); }
  virtual QString OwnerComment() const { return kMakerWebAddress; }
  virtual QString SaveValueOverride(const TSerializableObjectProperty& p, const QString& text) const;
  virtual QString LoadValueOverride(const TSerializableObjectProperty& p, const QString& text) const;
  virtual void SetValueType(TSerializableObjectProperty& p, TSerializableValueType type);
  virtual void BeforeLoad(const TXmlElement& node);
  virtual void AfterLoad() {}
  virtual void BeforeSave() {}
  virtual void AfterSave() {}
  // An element that matches no property; answer true after adding a property for it.
  virtual bool UnknownProperty(const QString& name, const TXmlElement& node, const QString& value);
  virtual void AfterStreamSave(QByteArray& /*stream*/) {}
  virtual void BeforeStreamLoad() {}
  virtual QString ComplexValueName() const { return QStringLiteral("complexValue"); }
  virtual std::unique_ptr<TObject> CreatePropertyObject(const QString& /*name*/,
                                                        const QString& /*className*/) {
    return nullptr;
  }
  virtual QString PropertyClassName(const TSerializableObjectProperty& p) const;

  // Permission bits of a file written by SaveToFile (less the umask), and of a folder it has to
  // create (0: the usual 0777 less the umask).
  virtual unsigned StoreFileMode() const { return 0666; }
  virtual unsigned StoreFolderMode() const { return 0; }

 protected:
  bool FLoading = false;
  QString FRegistryFileName;
  bool FManageObjectProperties = true;
  std::vector<std::unique_ptr<TSerializableObjectProperty>> FAllProperties;
  QString FActualClassName;

 private:
  void ApplyDefaultPropertyValues();

  QStringList FPropertyNames;
  QHash<QString, const TPropInfo*> FProperties;
  QHash<const TPropInfo*, QVariant> FDefaultPropValues;
  QHash<const TPropInfo*, QString> FPersistNames;
  QHash<QString, QString> FUnPersistNames;  // lower-cased persisted name -> property name
  bool FLoadedFromFileRegistry = false;
  int FLoadedVersion = 0;
  TSerializationFlags FLoadedFlags = 0;
  TSerializationMode FLoadedMode = smXML;
};

// Builds a concrete registered class: constructs it (its constructor runs AfterConstruction).
template <class T>
std::unique_ptr<TSerializableObject> makeSerializable() {
  return std::make_unique<T>();
}
