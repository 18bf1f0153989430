/*
 * Turns a serializable object into the XML stream form that TStreamReader::Load reads. Save checks
 * the mode, flags and version, then builds a document holding the signature comment and the owner
 * comment, each followed by CRLF text. A TStreamWriter holding the chosen TSerializationInfo then
 * writes the object tree under the root element. writeObject emits one numbered record per
 * property, writeAttached marks each nested object with som and recurses, and leaf obscures every
 * text when the flags ask for it. After writing, the object's hooks run and its loaded format is
 * set to what was written.
 */
#include "settings/streamwriter.h"

#include "base/exception.h"
#include "settings/obscure.h"
#include "settings/serializable.h"
#include "settings/xmldom.h"

QByteArray TStreamWriter::Save(TSerializableObject& object, TSerializationMode mode,
                               TSerializationFlags flags, int enforceVersion) {
  // Both run before the arguments are checked, so they happen even when Save then throws.
  object.CheckSupportedVersion();
  object.BeforeSave();
  if (mode != smBinary && mode != smXML) throw TException(QStringLiteral("Not implemented: "));
  // The binary mode and the compact XML variant are part of the engine's design but nothing in
  // this program writes them.
  if (mode == smBinary) throw TException(QStringLiteral("Not implemented: binary stream"));
  TSerializationInfo info;
  info.SaveFlags = flags;
  const TSerializationFlags compact = flagBit(sfCompact);
  const TSerializationFlags valid = flagBit(sfCompact) | flagBit(sfCompactValidation);
  const int classVersion = object.SerializerVersion();
  // Allowed are no flags, obscured alone, or, from class version 2, compact with or without
  // validation. Obscured combined with compact is rejected. The compact sets are refused next, so
  // only none or obscured is ever written.
  if (!(flags == 0 || flags == flagBit(sfObscured) ||
        (classVersion >= 2 && (flags == compact || flags == valid))))
    throw TException(
        QStringLiteral("PROGRAMMING ERROR: unsupported serialization flags %1").arg(info.FlagsAsString()));
  if (flags & compact) throw TException(QStringLiteral("Not implemented: compact stream"));

  info.Version = enforceVersion;
  if (info.Version < 0)
    throw TException(QStringLiteral("Not supported: EnforceVersion must be 0 or positive"));
  // 0 means the class's own version. Enforcing 2 on a class at version 3 writes version-2 element
  // names.
  if (info.Version == 0) info.Version = classVersion;
  // Both branches throw and differ only in the message. With class version 3, enforcing 5 gives
  // the first message and enforcing 4 the second.
  if (info.Version > classVersion) {
    if (info.Version > 4)
      throw TException(
          QStringLiteral(
              "Not supported: EnforceVersion %1 must be smaller or equal to current serializer version %2")
              .arg(info.Version)
              .arg(classVersion));
    throw TException(
        QStringLiteral("Not supported: Version %1 must be smaller or equal to supported version %2")
            .arg(info.Version)
            .arg(classVersion));
  }

  TXmlDocument doc;
  // The reader takes the signature from the first prolog comment and the owner from the second, so
  // this order must hold.
  doc.addComment(info.SignatureComment());
  doc.addText(QStringLiteral("\r\n"));
  doc.addComment(object.OwnerComment());
  doc.addText(QStringLiteral("\r\n"));
  doc.Root.setName(object.XmlRootName());
  TStreamWriter(info).writeObject(doc.Root, object);
  QByteArray bytes = writeXml(doc);
  // Runs on the finished bytes, before AfterSave.
  object.AfterStreamSave(bytes);
  object.AfterSave();
  object.SetLoadedFormat(info.Version, flags, mode);
  return bytes;
}

void TStreamWriter::writeObject(TXmlElement& element, const TSerializableObject& obj) {
  const int V = FInfo.Version;
  leaf(element, QStringLiteral("ClassName"), obj.ActualClassName());
  // The reader only checks that PropCount is present.
  leaf(element, QStringLiteral("PropCount"), QString::number(obj.AllPropertyCount()));
  TXmlElement& props = element.appendChild(QStringLiteral("Properties"));
  for (int i = 0; i < obj.AllPropertyCount(); ++i) {
    const TSerializableObjectProperty& p = *obj.Property(i);
    const QString persisted = obj.PersistName(p);
    // Records are named by index. The reader ignores record names and reads them in order.
    TXmlElement& rec = props.appendChild(QString::number(i));
    leaf(rec, QStringLiteral("PropName"), persisted);
    leaf(rec, QStringLiteral("PropIndex"), QString::number(i));
    leaf(rec, QStringLiteral("ValueType"), QString::number(int(p.ValueType)));
    // Before version 3 the persisted name becomes an element name, which is why the reader
    // restricts added names.
    const QString valueName = V >= 3 ? QStringLiteral("PropValue") : persisted;
    if (!isObjectType(p.ValueType)) {
      leaf(rec, valueName, obj.SaveValueOverride(p, obj.PropertyText(p)));
      continue;
    }
    const TObject* o = p.ObjectValue.get();
    // "True" ends the record here, and the reader resets the property when it reads it.
    leaf(rec, QStringLiteral("IsNil"), o ? QStringLiteral("False") : QStringLiteral("True"));
    if (!o) continue;
    // Must match the reader's choice for the same version.
    const QString container = V >= 3   ? QStringLiteral("PropValue")
                              : V == 1 ? QStringLiteral("Elements")
                                       : persisted;
    if (p.ValueType == svtStringList) {
      const auto* sl = dynamic_cast<const TStringList*>(o);
      if (!sl) throw TException(QStringLiteral("Not implemented: ") + o->ClassName());
      // Count is informative only, since the reader takes the items from the container's children.
      leaf(rec, QStringLiteral("Count"), QString::number(sl->Count()));
      TXmlElement& c = rec.appendChild(container);
      for (int j = 0; j < sl->Count(); ++j) {
        TXmlElement& e = c.appendChild(QString::number(j));
        leaf(e, QStringLiteral("Str"), sl->Strings(j));
        // Every string carries an Obj element, and a null object is written as som 0.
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
  }
}

void TStreamWriter::writeAttached(TXmlElement& element, const TObject* o) {
  if (!o) {
    element.setAttribute(QStringLiteral("som"), QStringLiteral("0"));
    return;
  }
  const auto* so = dynamic_cast<const TSerializableObject*>(o);
  if (!so) throw TException(QStringLiteral("Not implemented: ") + o->ClassName());
  // Always "2". The reader also accepts "1".
  element.setAttribute(QStringLiteral("som"), QStringLiteral("2"));
  writeObject(element, *so);
}

void TStreamWriter::leaf(TXmlElement& parent, const QString& name, const QString& text) {
  // Every leaf is obscured, so names, class names and value types become unreadable too.
  parent.appendChild(name, FInfo.Obscured() ? ObscureText(text) : text);
}
