#include "settings/serializable.h"

#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <limits>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/exception.h"
#include "base/unixfd.h"
#include "base/urlmask.h"
#include "logging/logger.h"
#include "settings/xmldom.h"

const QString kMakerWebAddress = QStringLiteral("https://www.carvoth.example");

namespace {
struct TRegisteredClass {
  QString Name;
  TSerializableObject::TFactory Factory;
};

QMutex gClassLock;
QHash<QString, TRegisteredClass>& classRegistry() {
  static QHash<QString, TRegisteredClass> registry;
  return registry;
}

bool isClassKind(TPropKind k) {
  return k == TPropKind::Object || k == TPropKind::StringList || k == TPropKind::ObjectList;
}

bool isObjectType(TSerializableValueType t) {
  return t == svtSerializableObject || t == svtStringList || t == svtObjectList;
}

TSerializableValueType ValueTypeOf(const TPropInfo& info) {
  switch (info.Kind) {
    case TPropKind::Integer:
      return svtInteger;
    case TPropKind::Word:
      return svtWord;
    case TPropKind::Int64:
      return svtInt64;
    case TPropKind::Boolean:
      return svtBoolean;
    case TPropKind::Enumeration:
      return svtString;
    case TPropKind::Float:
      return svtFloat;
    case TPropKind::String:
      return svtString;
    case TPropKind::Object:
      return svtSerializableObject;
    case TPropKind::StringList:
      return svtStringList;
    case TPropKind::ObjectList:
      return svtObjectList;
  }
  throw TException(QStringLiteral("Not implemented: ") + info.Name);
}

bool debugOn() { return GetGlobalLogLevel() >= llDebug; }

QString invalidInteger(const QString& text) {
  // Conversion messages reach the diagnostic log: a misplaced URL keeps its password hidden.
  return QStringLiteral("'%1' is not a valid integer value").arg(maskUrlPasswords(text));
}

qint64 parseInteger(const QString& text, qint64 lo, qint64 hi) {
  bool ok = false;
  const qint64 v = text.trimmed().toLongLong(&ok, 10);
  if (!ok || v < lo || v > hi) throw TException(invalidInteger(text));
  return v;
}

bool parseBoolean(const QString& text) {
  if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
  if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
  throw TException(QStringLiteral("Invalid property element: %1").arg(maskUrlPasswords(text)));
}

QString formatFloat(double v) { return QString::number(v, 'g', 17); }

double parseFloat(const QString& text) {
  bool ok = false;
  const double v = QLocale::c().toDouble(text.trimmed(), &ok);
  if (!ok)
    throw TException(QStringLiteral("'%1' is not a valid floating point value").arg(maskUrlPasswords(text)));
  return v;
}

QString boolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }
}  // namespace

QString valueTypeName(TSerializableValueType t) {
  static const char* const names[] = {"svtUnknown",    "svtString",    "svtInteger", "svtWord",
                                      "svtBoolean",    "svtFloat",     "svtInt64",   "svtSerializableObject",
                                      "svtStringList", "svtObjectList"};
  const int i = int(t);
  return i >= 0 && i < 10 ? QString::fromLatin1(names[i]) : QString::number(i);
}

QStringList TStringList::strings() const {
  QStringList out;
  out.reserve(Count());
  for (const auto& item : FItems) out << item.Str;
  return out;
}

TSerializableObject::TSerializableObject(const TPropTable* table) {
  if (!table) return;
  for (const TPropInfo& info : *table) {
    const QString lower = info.Name.toLower();
    FPropertyNames << lower;
    FProperties.insert(lower, &info);
    auto p = std::make_unique<TSerializableObjectProperty>();
    p->FOwner = this;
    p->Name = info.Name;
    p->PropInfo = &info;
    p->ValueType = ValueTypeOf(info);
    FAllProperties.push_back(std::move(p));
  }
}

TSerializableObject::~TSerializableObject() = default;

QString TSerializableObject::ActualClassName() const {
  return FActualClassName.isEmpty() ? ClassName() : FActualClassName;
}

int TSerializableObject::SerializerVersion() const {
  return !FActualClassName.isEmpty() && FLoadedVersion > 0 ? FLoadedVersion : 4;
}

void TSerializableObject::SetDefaultPropertyValue(const QString& name, const QVariant& value) {
  const TPropInfo* info = FProperties.value(name.toLower());
  if (!info)
    throw TException(
        QStringLiteral("PROGRAMMING ERROR: no published property %1 to take a default").arg(name));
  FDefaultPropValues.insert(info, value);
}

void TSerializableObject::AfterConstruction() {
  ApplyDefaultPropertyValues();
  if (FManageObjectProperties) {
    for (auto& p : FAllProperties) {
      if (!p->PropInfo || !isClassKind(p->PropInfo->Kind)) continue;
      if (p->ObjectValue)
        throw TException(
            QStringLiteral("PROGRAMMING ERROR: object property %1 is already assigned").arg(p->Name));
      std::unique_ptr<TObject> obj = CreatePropertyObject(p->Name, p->PropInfo->ClassName);
      if (!obj) obj = CreateNewInstance(p->PropInfo->ClassName);
      p->ObjectValue = std::move(obj);
    }
  }
  if (!FRegistryFileName.isEmpty() && QFile::exists(FRegistryFileName)) LoadFromFile(FRegistryFileName);
}

void TSerializableObject::ApplyDefaultPropertyValues() {
  for (size_t i = 0; i < FAllProperties.size(); ++i) {
    const auto& p = FAllProperties[i];
    const TPropInfo* info = p->PropInfo;
    if (!info || isClassKind(info->Kind)) continue;
    try {
      const auto it = FDefaultPropValues.constFind(info);
      info->Set(*this, it != FDefaultPropValues.constEnd() ? it.value() : info->Get(*this));
    } catch (const std::exception& e) {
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
  if (FindProp(name)) throw TException(QStringLiteral("Property %1 already exists").arg(name));
  auto p = std::make_unique<TSerializableObjectProperty>();
  p->FOwner = this;
  p->FFlags = flags;
  p->Name = name;
  p->Value = value;
  p->ObjectValue = std::move(objectValue);
  p->ValueType = valueType;
  FAllProperties.push_back(std::move(p));
  return FAllProperties.back().get();
}

void TSerializableObject::DeleteProperty(const QString& name) {
  for (auto it = FAllProperties.begin(); it != FAllProperties.end(); ++it) {
    if ((*it)->PropInfo == nullptr && (*it)->Name.compare(name, Qt::CaseInsensitive) == 0) {
      FAllProperties.erase(it);
      return;
    }
  }
}

QVariant TSerializableObject::GetPropertyValue(const QString& name) const {
  const TSerializableObjectProperty* p = FindProp(name);
  if (!p) return {};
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
  FUnPersistNames.insert(persistName.toLower(), info->Name);
}

QString TSerializableObject::PersistName(const TSerializableObjectProperty& p) const {
  if (p.PropInfo) {
    const auto it = FPersistNames.constFind(p.PropInfo);
    if (it != FPersistNames.constEnd()) return it.value();
  }
  return p.Name;
}

QString TSerializableObject::PropertyText(const TSerializableObjectProperty& p) const {
  if (const TPropInfo* info = p.PropInfo) {
    const QVariant v = info->Get ? info->Get(*this) : QVariant();
    switch (info->Kind) {
      case TPropKind::Integer:
        return QString::number(v.toInt());
      case TPropKind::Word:
        return QString::number(v.toUInt());
      case TPropKind::Int64:
        return QString::number(v.toLongLong());
      case TPropKind::Boolean:
        return boolText(v.toBool());
      case TPropKind::Enumeration: {
        const int ord = v.toInt();
        return ord >= 0 && ord < info->EnumNames.size() ? info->EnumNames.at(ord) : QString::number(ord);
      }
      case TPropKind::Float:
        return formatFloat(v.toDouble());
      case TPropKind::String:
        return v.toString();
      default:
        throw TException(QStringLiteral("Not implemented: ") + p.Name);
    }
  }
  switch (p.ValueType) {
    case svtString:
      return p.Value.toString();
    case svtInteger:
    case svtWord:
    case svtInt64:
      return p.Value.typeId() == QMetaType::QString ? p.Value.toString()
                                                    : QString::number(p.Value.toLongLong());
    case svtBoolean:
      return p.Value.typeId() == QMetaType::Bool ? boolText(p.Value.toBool()) : p.Value.toString();
    case svtFloat:
      return p.Value.typeId() == QMetaType::Double ? formatFloat(p.Value.toDouble()) : p.Value.toString();
    default:
      throw TException(QStringLiteral("Not implemented: ") + p.Name + QStringLiteral(": ") +
                       valueTypeName(p.ValueType));
  }
}

void TSerializableObject::SetPropertyText(TSerializableObjectProperty& p, const QString& text) {
  if (const TPropInfo* info = p.PropInfo) {
    QVariant v;
    switch (info->Kind) {
      case TPropKind::Integer:
        v = int(parseInteger(text, std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max()));
        break;
      case TPropKind::Word:
        v = uint(parseInteger(text, 0, 65535));
        break;
      case TPropKind::Int64:
        v = parseInteger(text, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
        break;
      case TPropKind::Boolean:
        v = parseBoolean(text);
        break;
      case TPropKind::Enumeration: {
        int ord = -1;
        for (int i = 0; i < info->EnumNames.size(); ++i)
          if (info->EnumNames.at(i).compare(text, Qt::CaseInsensitive) == 0) ord = i;
        if (ord < 0)
          throw TException(QStringLiteral("Invalid property element: %1").arg(maskUrlPasswords(text)));
        v = ord;
        break;
      }
      case TPropKind::Float:
        v = parseFloat(text);
        break;
      case TPropKind::String:
        v = text;
        break;
      default:
        throw TException(QStringLiteral("Not implemented: ") + p.Name);
    }
    info->Set(*this, v);
    return;
  }
  switch (p.ValueType) {
    case svtString:
    case svtInteger:
    case svtWord:
    case svtBoolean:
    case svtFloat:
    case svtInt64:
      p.Value = text;
      return;
    default:
      throw TException(QStringLiteral("Not implemented: ") + p.Name + QStringLiteral(": ") +
                       valueTypeName(p.ValueType));
  }
}

QString TSerializableObject::SaveValueOverride(const TSerializableObjectProperty&,
                                               const QString& text) const {
  return text;
}
QString TSerializableObject::LoadValueOverride(const TSerializableObjectProperty&,
                                               const QString& text) const {
  return text;
}

void TSerializableObject::SetValueType(TSerializableObjectProperty& p, TSerializableValueType type) {
  if (isObjectType(p.ValueType)) throw TException(QStringLiteral("cannot convert from object values"));
  if (isObjectType(type)) throw TException(QStringLiteral("cannot convert to object values"));
  p.ValueType = type;
}

void TSerializableObject::BeforeLoad(const TXmlElement&) {}

bool TSerializableObject::UnknownProperty(const QString&, const TXmlElement&, const QString&) {
  return false;
}

QString TSerializableObject::PropertyClassName(const TSerializableObjectProperty& p) const {
  if (p.PropInfo) return p.PropInfo->ClassName;
  return p.ObjectValue ? p.ObjectValue->ClassName() : QString();
}

void TSerializableObject::RegisterClass(const QString& className, TFactory factory) {
  QMutexLocker lock(&gClassLock);
  classRegistry().insert(className.toLower(), {className, std::move(factory)});
}

bool TSerializableObject::IsClassRegistered(const QString& className) {
  QMutexLocker lock(&gClassLock);
  return classRegistry().contains(className.toLower());
}

std::unique_ptr<TObject> TSerializableObject::CreateNewInstance(const QString& className) {
  if (className == QLatin1String("TStringList")) return std::make_unique<TStringList>();
  if (className == QLatin1String("TObjectList")) return std::make_unique<TObjectList>();
  TFactory factory;
  {
    QMutexLocker lock(&gClassLock);
    const auto it = classRegistry().constFind(className.toLower());
    if (it != classRegistry().constEnd()) factory = it->Factory;
  }
  if (factory) return factory();
  auto anonymous = std::make_unique<TSerializableObject>();
  anonymous->setActualClassName(className);
  anonymous->AfterConstruction();
  return anonymous;
}

void TSerializableObject::CopyFrom(const TSerializableObject& source) {
  if (&source == this) return;
  LoadFromStream(const_cast<TSerializableObject&>(source).SaveToStream());
}

std::unique_ptr<TSerializableObject> TSerializableObject::Clone() const {
  std::unique_ptr<TObject> obj = CreateNewInstance(ActualClassName());
  auto* copy = dynamic_cast<TSerializableObject*>(obj.get());
  if (!copy) throw TException(QStringLiteral("Not implemented: ") + ActualClassName());
  obj.release();
  std::unique_ptr<TSerializableObject> result(copy);
  result->CopyFrom(*this);
  return result;
}

QString TSerializableObject::ToString() const {
  return QString::fromUtf8(const_cast<TSerializableObject*>(this)->SaveToStream());
}

void TSerializableObject::CheckSupportedVersion() const {
  const int mine = SerializerVersion();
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

// ---- Element document ----------------------------------------------------------------------

namespace {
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
  if (depth > 64) throw TException(QStringLiteral("Objects nested too deeply"));
  if (auto* so = dynamic_cast<TSerializableObject*>(obj)) {
    so->LoadFromXML(element);
  } else if (auto* ol = dynamic_cast<TObjectList*>(obj)) {
    ol->Clear();
    for (const auto& item : element.children())
      ol->Add(readElementObject(*item, item->attribute(QStringLiteral("classname")), depth + 1));
  } else if (auto* sl = dynamic_cast<TStringList*>(obj)) {
    sl->Clear();
    for (const auto& item : element.children()) sl->Add(item->text());
  }
}

std::unique_ptr<TObject> readElementObject(const TXmlElement& element, const QString& className, int depth) {
  if (element.attribute(QStringLiteral("IsNil")) == QLatin1String("True")) return nullptr;
  if (className.isEmpty()) throw TException(QStringLiteral("Not implemented: ") + element.name());
  std::unique_ptr<TObject> obj = TSerializableObject::CreateNewInstance(className);
  fillElementObject(obj.get(), element, depth);
  return obj;
}
}  // namespace

void TSerializableObject::SaveToXML(TXmlElement& node) {
  CheckSupportedVersion();
  BeforeSave();
  const bool debug = debugOn();
  for (const auto& holder : FAllProperties) {
    const TSerializableObjectProperty& p = *holder;
    const QString persisted = PersistName(p);
    if ((p.PropInfo && isClassKind(p.PropInfo->Kind)) || (!p.PropInfo && isObjectType(p.ValueType))) {
      writeElementObject(node.appendChild(persisted), p.ObjectValue.get());
      continue;
    }
    QString text = PropertyText(p);
    if (debug)
      logDebug(QStringLiteral("Saving property %1 (persisted as %2) to xml as: %3")
                   .arg(p.Name, persisted, maskUrlPasswords(text)));
    text = SaveValueOverride(p, text);
    if (debug) {
      logDebug(QStringLiteral("  overriden value is: %1").arg(maskUrlPasswords(text)));
      logDebug(QStringLiteral("  target XML node is ") + node.name());
      logDebug(QStringLiteral("  target XML element type is xeElement"));
    }
    node.appendChild(persisted, text);
  }
  AfterSave();
}

void TSerializableObject::LoadFromXML(const TXmlElement& node) {
  struct TLoadingFlag {
    bool& flag;
    explicit TLoadingFlag(bool& f) : flag(f) { flag = true; }
    ~TLoadingFlag() { flag = false; }
  } loading(FLoading);
  BeforeLoad(node);
  if (debugOn()) logDebug(ClassName() + QStringLiteral(".LoadFromXML"));
  for (int i = 0; i < node.childCount(); ++i) {
    const TXmlElement& element = node.child(i);
    // A document may change the level itself (LogLevel), so it is looked at for every element.
    const bool debug = debugOn();
    const QString mapped = FUnPersistNames.value(element.name().toLower(), element.name());
    TSerializableObjectProperty* p = FindProp(mapped);
    const QString name = p ? p->Name : mapped;
    if (!p) {
      const QString value = element.text();
      if (debug)
        logDebug(QStringLiteral("  UNKNOWN: xml: %1 (prop: %2) = %3")
                     .arg(element.name(), mapped, maskUrlPasswords(value)));
      try {
        UnknownProperty(mapped, element, value);
      } catch (const std::exception& e) {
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
      const bool classKind = p->PropInfo ? isClassKind(p->PropInfo->Kind) : isObjectType(p->ValueType);
      if (classKind) {
        if (element.attribute(QStringLiteral("IsNil")) == QLatin1String("True")) {
          p->ObjectValue.reset();
        } else if (p->ObjectValue) {
          fillElementObject(p->ObjectValue.get(), element, 1);
        } else {
          p->ObjectValue = readElementObject(element, element.attribute(QStringLiteral("classname")), 1);
        }
        continue;
      }
      const QString value = LoadValueOverride(*p, element.text());
      if (debug) logDebug(QStringLiteral("  ") + name + QStringLiteral(" = ") + maskUrlPasswords(value));
      SetPropertyText(*p, value);
    } catch (const std::exception& e) {
      const QString message = QStringLiteral("Cannot set property value for: %1 (%2): %3")
                                  .arg(name)
                                  .arg(i)
                                  .arg(exceptionMessage(e));
      logError(message);
      throw TException(message);
    }
  }
  if (debugOn()) logDebug(QStringLiteral("  ----"));
  AfterLoad();
}

// ---- Mode detection ------------------------------------------------------------------------

namespace {
// The first characters of a UTF-16 text (with or without its byte-order mark) as one byte each,
// so the tests below see "<?xml" and "UseRTTI" in every encoding; other heads unchanged.
QByteArray narrowedHead(const QByteArray& head) {
  bool little;
  qsizetype start = 0;
  if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
    little = head.startsWith("\xFF");
    start = 2;
  } else if (head.startsWith(QByteArrayView("<\0", 2))) {
    little = true;
  } else if (head.startsWith(QByteArrayView("\0<", 2))) {
    little = false;
  } else {
    return head;
  }
  QByteArray out;
  for (qsizetype i = start; i + 1 < head.size(); i += 2) {
    const char low = little ? head[i] : head[i + 1], high = little ? head[i + 1] : head[i];
    out += high == 0 && uchar(low) < 0x80 ? low : '?';
  }
  return out;
}
}  // namespace

TSerializationMode TSerializableObject::DetectSerializationMode(const QByteArray& rawHead) {
  if (rawHead.size() >= 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(rawHead.constData());
    const std::int32_t v =
        std::int32_t(quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24);
    if (v >= 1 && v <= 4) return smBinary;
  }
  const QByteArray head = narrowedHead(rawHead.left(400));
  const unsigned char first = head.isEmpty() ? 0 : static_cast<unsigned char>(head.at(0));
  if (first != '<' && !head.startsWith("\xEF\xBB\xBF<")) {
    if (first == ';') return smIni;
    throw TException(QStringLiteral("Not implemented: ") + QChar(char16_t(first)) + QStringLiteral(" = ") +
                     QString::number(first));
  }
  const QByteArray start = head.left(200);
  if (start.contains("UseRTTI")) return smOldXML;
  if (start.contains("TSerializableObject-signature")) return smXML;
  return smUnknownXML;
}

TSerializationMode TSerializableObject::DetectSerializationMode(const QString& fileName) {
  QString reason;
  TFd fd = openNamedFile(QFile::encodeName(fileName), O_RDONLY, fkRegular, &reason);
  if (fd.get() < 0) throw TException(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, reason));
  QByteArray head(400, Qt::Uninitialized);
  qsizetype got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd.get(), head.data() + got, size_t(head.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw TException(QStringLiteral("Cannot read file \"%1\". %2")
                           .arg(fileName, QString::fromLocal8Bit(std::strerror(errno))));
    if (n == 0) break;
    got += n;
  }
  head.truncate(got);
  return DetectSerializationMode(head);
}
