/*
 * Builds the program's exception and reads a message and class name out of any std::exception,
 * preferring TException's own fields.
 */
#include "base/exception.h"

#include <typeinfo>

// The UTF-8 copy keeps what() valid for the exception's lifetime. The class name is kept as a
// pointer only, so it must outlive the exception, as a string literal does.
TException::TException(const QString& message, const char* className)
    : FMessage(message), FUtf8(message.toUtf8()), FClassName(className) {}

QString exceptionMessage(const std::exception& e) {
  if (auto* t = dynamic_cast<const TException*>(&e)) return t->message();
  return QString::fromUtf8(e.what());
}

QString exceptionClassName(const std::exception& e) {
  if (auto* t = dynamic_cast<const TException*>(&e)) return QString::fromLatin1(t->className());
  return QString::fromLatin1(typeid(e).name());
}
