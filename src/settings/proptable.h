// The property table a persisted class hands the serialization engine, since C++ has no
// published-property discovery: one row per property (name, kind, getter, setter), base class
// rows first, then the class's own in declaration order. A row also knows how its value reads
// and writes as the text the documents carry. The proptable:: helpers turn member accessors into
// rows.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

#include "settings/serialtypes.h"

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
// Kinds whose objects the engine creates and owns instead of going through accessors.
inline bool isClassKind(TPropKind k) {
  return k == TPropKind::Object || k == TPropKind::StringList || k == TPropKind::ObjectList;
}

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

  // The value type the row is written with in streams.
  TSerializableValueType ValueType() const;
  // A simple kind's value as text: decimal integers, "True"/"False", enumeration names, floats
  // in the engine's number format, strings as they are. Class kinds raise "Not implemented: ".
  QString ValueText(const QVariant& value) const;
  // The reverse; a text the kind does not accept (not a number, out of range, no such name)
  // raises TException with a message that masks URL passwords.
  QVariant ValueFromText(const QString& text) const;
};
using TPropTable = std::vector<TPropInfo>;

// The engine's fixed texts of values, shared with properties added at run time.
QString booleanText(bool b);
QString floatText(double v);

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
