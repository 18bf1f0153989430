// The serialization engine's object model. A persisted class derives from TSerializableObject
// and hands the base a property table of its own (name, kind, getter, setter; base class rows
// first, then the class's own in declaration order), because C++ has no published-property
// discovery. The engine walks that table to apply registered defaults after construction and to
// write and read the object as an element document (SaveToXML / LoadFromXML) or in the
// self-describing stream format (SaveToStream / LoadFromStream, see streamformat.cpp).
//
// Construction: a concrete class registers its defaults in its constructor and then calls
// AfterConstruction() as the last statement of its own constructor (or is built through
// createObject<T>()), which applies the defaults through the setters.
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

class TXmlElement;

// The web address of the program's maker: written into every document and stream comment; the
// stream reader requires it in the second comment.
extern const QString kMakerWebAddress;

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

enum TSerializationMode : int { smBinary, smIni, smXML, smDFM, smRegistry, smOldXML, smUnknownXML };

enum TSerializationFlag : int { sfObscured = 0, sfCompact = 1, sfCompactValidation = 2 };
// A set of TSerializationFlag: bit n is flag n.
using TSerializationFlags = unsigned;
constexpr TSerializationFlags flagBit(TSerializationFlag f) { return 1u << unsigned(f); }

enum TPropertySerializationFlag : int { psfObscured = 0, psfCDATA = 1 };
using TPropertySerializationFlags = unsigned;

enum TFileRegistryFolderType : int { frftUser, frftAdmin, frftHidden, frftUserData, frftPublicDocuments };

// Root of everything a property may hold as an object.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
  virtual QString ClassName() const = 0;
};

// Strings, each with an optional attached object that the list owns.
class TStringList final : public TObject {
 public:
  QString ClassName() const override { return QStringLiteral("TStringList"); }
  int Count() const { return int(FItems.size()); }
  const QString& Strings(int i) const { return FItems.at(size_t(i)).Str; }
  TObject* Objects(int i) const { return FItems.at(size_t(i)).Obj.get(); }
  void Add(const QString& s, std::unique_ptr<TObject> obj = nullptr) {
    FItems.push_back({s, std::move(obj)});
  }
  void Clear() { FItems.clear(); }
  QStringList strings() const;

 private:
  struct Item {
    QString Str;
    std::unique_ptr<TObject> Obj;
  };
  std::vector<Item> FItems;
};

// An owning list of objects.
class TObjectList final : public TObject {
 public:
  QString ClassName() const override { return QStringLiteral("TObjectList"); }
  int Count() const { return int(FItems.size()); }
  TObject* Items(int i) const { return FItems.at(size_t(i)).get(); }
  void Add(std::unique_ptr<TObject> obj) { FItems.push_back(std::move(obj)); }
  // Puts obj in place of item i, which is freed.
  void Replace(int i, std::unique_ptr<TObject> obj) { FItems.at(size_t(i)) = std::move(obj); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TObject>> FItems;
};

class TSerializableObject;

// Kinds of property a table row may declare.
enum class TPropKind {
  Integer,
  Word,
  Int64,
  Boolean,
  Enumeration,
  Float,
  String,
  Object,
  StringList,
  ObjectList
};

// One row of a class's property table. Simple kinds are read and written through Get/Set with
// QVariant values of the natural type (int, uint, qint64, bool, enumeration ordinal as int,
// double, QString). Class kinds have no accessors: the engine creates, owns and hands out their
// objects (TSerializableObject::objectProperty).
struct TPropInfo {
  QString Name;
  TPropKind Kind = TPropKind::String;
  QString ClassName;      // class kinds: the class of the property's type
  QStringList EnumNames;  // enumerations: names in ordinal order
  std::function<QVariant(const TSerializableObject&)> Get;
  std::function<void(TSerializableObject&, const QVariant&)> Set;
};
using TPropTable = std::vector<TPropInfo>;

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

  // The element document: one child element per property under node.
  void SaveToXML(TXmlElement& node);
  void LoadFromXML(const TXmlElement& node);

  // The stream format (streamformat.cpp).
  QByteArray SaveToStream(TSerializationMode mode = smXML, TSerializationFlags flags = 0,
                          int enforceVersion = 0);
  void LoadFromStream(const QByteArray& data);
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
  void CheckSupportedVersion() const;

  // Copies every property of an object of the same class (through the stream format, nested
  // objects included); Clone builds a new instance of the class and copies into it; ToString is
  // the object's stream text.
  void CopyFrom(const TSerializableObject& source);
  std::unique_ptr<TSerializableObject> Clone() const;
  QString ToString() const;

  static TSerializationMode DetectSerializationMode(const QString& fileName);
  static TSerializationMode DetectSerializationMode(const QByteArray& head);

  // Class registry: factories by class name; registered at start-up (registerSettingsClasses).
  using TFactory = std::function<std::unique_ptr<TSerializableObject>()>;
  static void RegisterClass(const QString& className, TFactory factory);
  static bool IsClassRegistered(const QString& className);
  // The registered class, "TStringList"/"TObjectList", or an anonymous object for that name.
  static std::unique_ptr<TObject> CreateNewInstance(const QString& className);

  bool LoadedFromFileRegistry() const { return FLoadedFromFileRegistry; }
  int LoadedVersion() const { return FLoadedVersion; }
  TSerializationFlags LoadedFlags() const { return FLoadedFlags; }
  TSerializationMode LoadedMode() const { return FLoadedMode; }
  const QString& RegistryFileName() const { return FRegistryFileName; }

  // Text of a property's value as the documents carry it, and the reverse (throws on bad text).
  QString PropertyText(const TSerializableObjectProperty& p) const;
  void SetPropertyText(TSerializableObjectProperty& p, const QString& text);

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
  friend class TStreamWriter;
  friend class TStreamReader;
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

// Helpers that turn member accessors into table rows.
namespace proptable {
template <class C, class V, class G, class S>
TPropInfo row(const char* name, TPropKind kind, G getter, S setter) {
  TPropInfo info;
  info.Name = QString::fromLatin1(name);
  info.Kind = kind;
  info.Get = [getter](const TSerializableObject& o) {
    return QVariant::fromValue(V((static_cast<const C&>(o).*getter)()));
  };
  info.Set = [setter](TSerializableObject& o, const QVariant& v) {
    (static_cast<C&>(o).*setter)(v.value<V>());
  };
  return info;
}
template <class C, class G, class S>
TPropInfo integer(const char* name, G g, S s) {
  return row<C, int>(name, TPropKind::Integer, g, s);
}
template <class C, class G, class S>
TPropInfo word(const char* name, G g, S s) {
  return row<C, uint>(name, TPropKind::Word, g, s);
}
template <class C, class G, class S>
TPropInfo int64(const char* name, G g, S s) {
  return row<C, qint64>(name, TPropKind::Int64, g, s);
}
template <class C, class G, class S>
TPropInfo boolean(const char* name, G g, S s) {
  return row<C, bool>(name, TPropKind::Boolean, g, s);
}
template <class C, class G, class S>
TPropInfo floating(const char* name, G g, S s) {
  return row<C, double>(name, TPropKind::Float, g, s);
}
template <class C, class G, class S>
TPropInfo string(const char* name, G g, S s) {
  return row<C, QString>(name, TPropKind::String, g, s);
}
template <class C, class E, class G, class S>
TPropInfo enumeration(const char* name, const QStringList& names, G getter, S setter) {
  TPropInfo info;
  info.Name = QString::fromLatin1(name);
  info.Kind = TPropKind::Enumeration;
  info.EnumNames = names;
  info.Get = [getter](const TSerializableObject& o) {
    return QVariant(int((static_cast<const C&>(o).*getter)()));
  };
  info.Set = [setter](TSerializableObject& o, const QVariant& v) {
    (static_cast<C&>(o).*setter)(E(v.toInt()));
  };
  return info;
}
inline TPropInfo object(const char* name, TPropKind kind, const QString& className) {
  TPropInfo info;
  info.Name = QString::fromLatin1(name);
  info.Kind = kind;
  info.ClassName = className;
  return info;
}
}  // namespace proptable
