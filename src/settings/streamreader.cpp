/*
 * Reads the XML stream form back into an existing serializable object, and classifies raw bytes by
 * their serialized form. Load checks the mode, the signature comment, the owner comment and the
 * root name, then builds a TStreamReader around the parsed TSerializationInfo to walk the element
 * tree. readObject fills the properties record by record and hands nested objects to readAttached,
 * which creates them by class name and recurses one level deeper. Every text passes through leaf,
 * so the obscured flag applies to all of them. DetectSerializationMode looks at no more than the
 * first 400 bytes, and the file overload reads only that many.
 */
#include "settings/streamreader.h"

#include <QFile>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "base/exception.h"
#include "base/unixfd.h"
#include "logging/logger.h"
#include "settings/obscure.h"
#include "settings/serializable.h"
#include "settings/xmldom.h"

namespace {
// Objects inside objects; far below the XML reader's own depth limit.
constexpr int kMaxObjectDepth = 60;

// A record's name becomes an element name (streams of version 1 and 2, element documents), so
// only names that XML can carry are taken from a file.
bool isElementName(const QString& name) {
  // The first character must be a letter or an underscore, so "" and "2x" are rejected while
  // "_a.b-1" passes. QChar::isLetter also accepts non-ASCII letters.
  if (name.isEmpty() || !(name.at(0).isLetter() || name.at(0) == QLatin1Char('_'))) return false;
  for (const QChar c : name)
    if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.')))
      return false;
  return true;
}

// Turns a missing child into an error, so callers never receive a null element.
const TXmlElement& child(const TXmlElement& parent, const QString& name) {
  const TXmlElement* c = parent.firstChild(name);
  if (!c) throw TException(QStringLiteral("Element \"%1\" missing in \"%2\"").arg(name, parent.name()));
  return *c;
}
}  // namespace

void TStreamReader::Load(TSerializableObject& object, const QByteArray& data) {
  // Runs before any check, so it happens even when the data is then rejected.
  object.BeforeStreamLoad();
  const TSerializationMode mode = DetectSerializationMode(data);
  if (mode == smOldXML)
    throw TException(
        QStringLiteral("PROGRAMMING ERROR: Previous version XML found. This is not supported here."));
  // Only the XML mode is written by this program; the binary and ini forms are not read.
  if (mode == smBinary) throw TException(QStringLiteral("Not implemented: binary stream"));
  // Only smIni can reach this point. Unknown XML goes on and must still pass the signature and
  // owner checks below.
  if (mode != smXML && mode != smUnknownXML) throw TException(QStringLiteral("Not implemented: ini file"));
  const TXmlDocument doc = parseXml(data);
  const QStringList comments = doc.prologComments();
  if (comments.isEmpty()) throw TException(QStringLiteral("no comment found. bad xml?"));
  // The first prolog comment is the signature that TStreamWriter::Save writes first. Its version
  // and flags choose the element names and the unobscuring for the whole read.
  const TSerializationInfo info = TSerializationInfo::FromSignatureComment(comments.at(0));
  if (info.SaveFlags & flagBit(sfCompact))
    throw TException(QStringLiteral("Not implemented: compact stream"));
  // This is a substring test, so text around the owner comment is accepted.
  if (comments.size() < 2 || !comments.at(1).contains(object.OwnerComment()))
    throw TException(QStringLiteral("bad comment value found: ") +
                     (comments.size() < 2 ? QString() : comments.at(1)));
  if (doc.Root.name() != object.XmlRootName())
    throw TException(QStringLiteral("Node name \"%1\" is not registered. Use RegisterXmlNodeClassName in the "
                                    "initialization section of the unit where it is defined.")
                         .arg(doc.Root.name()));
  // Version and format are recorded only after the whole tree has been read, so a failed read
  // leaves them unchanged.
  TStreamReader(info).readObject(object, doc.Root, 0);
  object.SetLoadedFormat(info.Version, info.SaveFlags, smXML);
  object.CheckSupportedVersion();
}

void TStreamReader::readObject(TSerializableObject& obj, const TXmlElement& element, int depth) {
  // The root is at depth 0 and each readAttached adds one, so at most 61 levels of objects are
  // read.
  if (depth > kMaxObjectDepth) throw TException(QStringLiteral("Objects nested too deeply"));
  const int V = FInfo.Version;
  // The comparison ignores case, so "tfoo" matches "TFoo".
  const QString className = leaf(element, QStringLiteral("ClassName"));
  if (className.compare(obj.ActualClassName(), Qt::CaseInsensitive) != 0)
    throw TException(
        QStringLiteral("Found class \"%1\" instead of %2").arg(className, obj.ActualClassName()));
  // PropCount must be present, but its value is ignored. Records are taken from the children of
  // Properties in order, whatever their element names.
  leaf(element, QStringLiteral("PropCount"));
  const TXmlElement* props = element.firstChild(QStringLiteral("Properties"));
  // An object without Properties keeps all its current values.
  if (!props) return;
  for (const auto& recHolder : props->children()) {
    const TXmlElement& rec = *recHolder;
    const QString name = leaf(rec, QStringLiteral("PropName"));
    const QString vtText = leaf(rec, QStringLiteral("ValueType"));
    bool ok = false;
    const int vtNumber = vtText.toInt(&ok);
    // Rejects "abc", -1 and anything above svtObjectList before the enum cast.
    if (!ok || vtNumber < 0 || vtNumber > int(svtObjectList))
      throw TException(QStringLiteral("Invalid value type \"%1\" of property %2").arg(vtText, name));
    const auto vt = TSerializableValueType(vtNumber);
    TSerializableObjectProperty* p = obj.FindProp(obj.UnPersistName(name));
    // From version 3 the value lives under a fixed PropValue element. Earlier versions use the
    // record's name, which is why added names must be element names.
    const QString valueName = V >= 3 ? QStringLiteral("PropValue") : name;
    // A known property cannot switch between the object and text kinds. A mismatch between two
    // text types is passed on to SetPropertyText.
    if (p && isObjectType(p->ValueType) != isObjectType(vt))
      throw TException(
          QStringLiteral("Property %1 cannot take a value of type %2").arg(name, valueTypeName(vt)));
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
      // LoadValueOverride may change the raw text before it is assigned.
      obj.SetPropertyText(*p, obj.LoadValueOverride(*p, text));
      continue;
    }
    const QString isNil = leaf(rec, QStringLiteral("IsNil"));
    // "True" in any case clears the value. Any other text, including an empty one, goes on to read
    // an object.
    if (isNil.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
      p->ObjectValue.reset();
      continue;
    }
    // Version 3 and later use PropValue, version 1 uses Elements, and other versions use the
    // record's name. TStreamWriter makes the same choice.
    const QString container = V >= 3   ? QStringLiteral("PropValue")
                              : V == 1 ? QStringLiteral("Elements")
                                       : name;
    if (vt == svtStringList) {
      // An existing list is reused. Anything else held here is destroyed when it is replaced by a
      // new list.
      auto* sl = dynamic_cast<TStringList*>(p->ObjectValue.get());
      if (!sl) {
        p->ObjectValue = std::make_unique<TStringList>();
        sl = static_cast<TStringList*>(p->ObjectValue.get());
      }
      // Clearing first makes the stream replace the items rather than append to them. If the
      // container is missing, the list stays empty and child then throws.
      sl->Clear();
      // Each item needs both Str and Obj. An Obj with som 0 attaches a null object.
      for (const auto& item : child(rec, container).children())
        sl->Add(leaf(*item, QStringLiteral("Str")), readAttached(child(*item, QStringLiteral("Obj")), depth));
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
      // Unlike the lists, a single object is always newly created, or set to null when som is 0.
      p->ObjectValue = readAttached(child(rec, valueName), depth);
    }
  }
}

std::unique_ptr<TObject> TStreamReader::readAttached(const TXmlElement& element, int depth) {
  // A missing som attribute counts as "0", meaning no object. TStreamWriter writes "2", and "1" is
  // accepted as well.
  const QString som = element.attribute(QStringLiteral("som"), QStringLiteral("0"));
  if (som == QLatin1String("0")) return nullptr;
  if (som != QLatin1String("1") && som != QLatin1String("2"))
    throw TException(QStringLiteral("Invalid som value \"%1\"").arg(som));
  const QString className = leaf(element, QStringLiteral("ClassName"));
  std::unique_ptr<TObject> obj = TClassRegistry::CreateNewInstance(className);
  auto* so = dynamic_cast<TSerializableObject*>(obj.get());
  // The instance is created before it is known to be serializable, and it is discarded when it is
  // not.
  if (!so) throw TException(QStringLiteral("Not implemented: ") + className);
  // The nested object gets the outer stream's version before its records are read.
  so->SetLoadedVersion(FInfo.Version);
  readObject(*so, element, depth + 1);
  return obj;
}

QString TStreamReader::leaf(const TXmlElement& parent, const QString& name) const {
  const QString& text = child(parent, name).text();
  // Under the obscured flag every leaf is unobscured before use, ClassName and ValueType included.
  return FInfo.Obscured() ? UnobscureText(text) : text;
}

namespace {
// The first characters of a UTF-16 text (with or without its byte-order mark) as one byte each,
// so the tests below see "<?xml" and "UseRTTI" in every encoding; other heads unchanged.
QByteArray narrowedHead(const QByteArray& head) {
  // A byte-order mark, or a "<" paired with a zero byte, sets the byte order. For example, 3C 00
  // 3F 00 is little-endian and gives "<?".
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
  // A trailing odd byte is dropped, and non-ASCII code units become '?', so the output is half the
  // input length.
  for (qsizetype i = start; i + 1 < head.size(); i += 2) {
    const char low = little ? head[i] : head[i + 1], high = little ? head[i + 1] : head[i];
    out += high == 0 && uchar(low) < 0x80 ? low : '?';
  }
  return out;
}
}  // namespace

TSerializationMode TStreamReader::DetectSerializationMode(const QByteArray& rawHead) {
  if (rawHead.size() >= 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(rawHead.constData());
    // Little-endian signed value. 02 00 00 00 gives 2, which is binary. "<?xm" gives a value far
    // above 4, so text is never taken for binary.
    const std::int32_t v =
        std::int32_t(quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24);
    if (v >= 1 && v <= 4) return smBinary;
  }
  const QByteArray head = narrowedHead(rawHead.left(400));
  // Empty input yields 0 and ends in "Not implemented" with code 0.
  const unsigned char first = head.isEmpty() ? 0 : static_cast<unsigned char>(head.at(0));
  if (first != '<' && !head.startsWith("\xEF\xBB\xBF<")) {
    if (first == ';') return smIni;
    throw TException(QStringLiteral("Not implemented: ") + QChar(char16_t(first)) + QStringLiteral(" = ") +
                     QString::number(first));
  }
  // For UTF-16 input the narrowed head holds at most 200 characters, so these 200 span all 400 raw
  // bytes.
  const QByteArray start = head.left(200);
  // This is tested before the signature, so an old document wins when both strings appear.
  if (start.contains("UseRTTI")) return smOldXML;
  if (start.contains(kStreamSignature.toLatin1())) return smXML;
  return smUnknownXML;
}

TSerializationMode TStreamReader::DetectSerializationMode(const QString& fileName) {
  QString reason;
  TFd fd = openNamedFile(QFile::encodeName(fileName), O_RDONLY, fkRegular, &reason);
  // A failed open reports the reason that openNamedFile filled in.
  if (fd.get() < 0) throw TException(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, reason));
  QByteArray head(400, Qt::Uninitialized);
  qsizetype got = 0;
  // Loops until 400 bytes are read or the file ends. Short reads continue and EINTR retries.
  while (got < head.size()) {
    const ssize_t n = ::read(fd.get(), head.data() + got, size_t(head.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw TException(QStringLiteral("Cannot read file \"%1\". %2")
                           .arg(fileName, QString::fromLocal8Bit(std::strerror(errno))));
    if (n == 0) break;
    got += n;
  }
  // Trimming to the bytes actually read keeps the uninitialized tail out of detection.
  head.truncate(got);
  return DetectSerializationMode(head);
}
