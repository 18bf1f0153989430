// The program's error type: an English message plus the class name that log lines show
// (" " + class name + " " + message). EAbort is the silent abort: callers that show errors to
// the user skip it.
#pragma once

#include <QString>
#include <exception>

class TException : public std::exception {
 public:
  explicit TException(const QString& message, const char* className = "Exception");
  const QString& message() const noexcept { return FMessage; }
  const char* className() const noexcept { return FClassName; }
  const char* what() const noexcept override { return FUtf8.constData(); }

 private:
  QString FMessage;
  QByteArray FUtf8;
  const char* FClassName;
};

class EAbort final : public TException {
 public:
  explicit EAbort(const QString& message = QStringLiteral("Operation aborted"))
      : TException(message, "EAbort") {}
};

// Message of any exception, for log lines and message boxes.
QString exceptionMessage(const std::exception& e);
// Class name of any exception as log lines show it.
QString exceptionClassName(const std::exception& e);
