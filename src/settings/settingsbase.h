// Document base of settings classes: a current file name, the untitled document in the user
// folder, loading with a choice among the document kinds (element document, old element
// document, stream format) and saving as an element document. Publishes Version and LogLevel.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "base/appidentity.h"
#include "base/exception.h"
#include "logging/logger.h"
#include "settings/atomicfile.h"
#include "settings/serializable.h"

// A settings document that could not be read (missing, rights, I/O error, not a regular file,
// too large): its bytes were never seen, so nothing is known to be wrong with them.
class EDocumentUnreadable final : public TException {
 public:
  explicit EDocumentUnreadable(const QString& message) : TException(message, "EDocumentUnreadable") {}
};

// A settings document that was read in full but is not a valid document.
class EDocumentInvalid final : public TException {
 public:
  explicit EDocumentInvalid(const QString& message) : TException(message, "EDocumentInvalid") {}
};

class TSettingsBase : public TSerializableObject {
 public:
  TSettingsBase(const TPropTable* table, const QString& defaultExt);

  QString ClassName() const override { return QStringLiteral("TSettingsBase"); }

  // The two rows every settings class's table begins with.
  static TPropTable baseProperties();

  std::int32_t Version() const { return FVersion; }
  void setVersion(std::int32_t v) { FVersion = v; }
  // A view of the process-wide diagnostic level (the level asked for, where the command line
  // pinned another); writing it also sets the session-log threshold.
  TLogLevel LogLevel() const;
  void setLogLevel(TLogLevel level);

  virtual TCarvothApplication GetApplicationID() const;
  TCarvothApplication CurrentApplicationID() const;

  // The file a load or save with fileName uses: fileName itself, or for an empty name the
  // untitled document "settings" + extension in the user folder. (The folder the program was
  // started in is never looked at.)
  virtual QString GetCurrentFileName(const QString& fileName);
  virtual void InitNewDocument() {}
  // A missing file is created from the current values. Every error names the file: a file that
  // cannot be read raises EDocumentUnreadable, one that was read but is not a valid document
  // EDocumentInvalid (with the reader's message). The untitled document is read as
  // configuration (TReadRule::Configuration): only a file of this account or root that no other
  // account can write.
  virtual void loadFromFile(const QString& filename);
  // As loadFromFile, read as configuration (the service's document).
  void loadConfiguration(const QString& filename);
  // As loadFromFile, but a missing file is an error (EDocumentUnreadable) and is not created.
  void loadExistingFile(const QString& filename);
  virtual void saveToFile(const QString& filename);
  void LoadUntitled();
  // The untitled document for a start that must not fail on it (the desktop; the console with a
  // named document). A document that was read but is not valid is kept aside as
  // "<name>_Backup_<n>" + its extension beside it (setAsideAsBackup: the newest few are kept,
  // nothing is overwritten); one that could not be read stays where it is. Either way the object
  // keeps the values it had before the load (a new object's built-in defaults) and the result is
  // the warning to show, naming the file; empty when the document loaded.
  QString LoadUntitledOrDefaults();
  // Reads document bytes as loadFromFile does once the file is read; name is used in messages.
  // Raises EDocumentInvalid. (Also the entry point of the document fuzzer.)
  void loadFromBytes(const QByteArray& bytes, const QString& name);
  // The document text saveToFile writes.
  QByteArray documentBytes();
  virtual void clearBeforeLoad() {}
  // Old element documents: reads the legacy elements of the root.
  virtual void loadXMLHeader(const TXmlElement& root);
  // Legacy setting names by number; throws "Invalid str(n)" for an unknown number.
  virtual QString str(int i) const;
  virtual void validate(bool /*interactive*/) {}

  const QString& current_filename() const { return FCurrentFileName; }
  // A copy of a document takes its file name with it (relative names resolve against its folder).
  void setCurrentFileName(const QString& name) { FCurrentFileName = name; }
  const QString& defaultExt() const { return FDefaultExt; }

 protected:
  std::int32_t currentVersion = -1;
  bool IsNewXMLLoading = false;

 private:
  void load(const QString& filename, bool createMissing, TReadRule rule);

  std::int32_t FVersion = 0;
  QString FCurrentFileName;
  QString FDefaultExt;
};

// Values of legacy elements: the child of root whose name equals name without regard to case.
const TXmlElement* legacyElement(const TXmlElement& root, const QString& name);
QString legacyString(const TXmlElement& root, const QString& name, const QString& fallback);
std::int32_t legacyInteger(const TXmlElement& root, const QString& name, std::int32_t fallback);
bool legacyBoolean(const TXmlElement& root, const QString& name, bool fallback);
// "True"/"False" in any case, or a whole number (0 is false); anything else gives fallback.
bool booleanFromText(const QString& text, bool fallback);
