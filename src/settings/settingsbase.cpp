/*
 * Manages the document life cycle of settings objects: which file a name means, loading under a
 * read rule with the document kind detected, saving as an element document, and keeping the
 * earlier values when the untitled document cannot be used. load either creates a missing file
 * from the current values or reads it, then passes the bytes to loadFromBytes. loadFromBytes
 * routes them to LoadFromXML, loadXMLHeader or LoadFromStream by detected mode. FCurrentFileName
 * changes only after a load or save succeeds, and LoadUntitled clears it again. The free legacy
 * helpers read case-insensitively named children of old element documents and fall back when a
 * value is missing or malformed.
 */
#include "settings/settingsbase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/appfolders.h"
#include "base/exception.h"
#include "base/version.h"
#include "settings/atomicfile.h"
#include "settings/xmldom.h"

namespace {
const QStringList kLogLevelNames{QStringLiteral("llNone"),     QStringLiteral("llError"),
                                 QStringLiteral("llWarn"),     QStringLiteral("llInfo"),
                                 QStringLiteral("llDebug"),    QStringLiteral("llFullDebug"),
                                 QStringLiteral("llDisabled"), QStringLiteral("llAll")};

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

}  // namespace

TPropTable TSettingsBase::baseProperties() {
  using namespace proptable;
  return {
      integer<TSettingsBase>("Version", &TSettingsBase::Version, &TSettingsBase::setVersion),
      enumeration<TSettingsBase, TLogLevel>("LogLevel", kLogLevelNames, &TSettingsBase::LogLevel,
                                            &TSettingsBase::setLogLevel),
  };
}

// LogLevel's default llNone is registered as a property default rather than set directly.
TSettingsBase::TSettingsBase(const TPropTable* table, const QString& defaultExt)
    : TSerializableObject(table), FDefaultExt(defaultExt) {
  SetDefaultPropertyValue(QStringLiteral("LogLevel"), int(llNone));
  currentVersion = -1;
}

TLogLevel TSettingsBase::LogLevel() const { return GetRequestedLogLevel(); }

// Sets the process-wide level, then maps it to a session-log threshold: llNone, llError, llWarn
// and llInfo get their matching thresholds, and every other level, such as llDebug or llAll, gets
// lvNone.
void TSettingsBase::setLogLevel(TLogLevel level) {
  SetGlobalLogLevel(level);
  switch (level) {
    case llNone:
      setSessionLogThreshold(lvLogNothing);
      break;
    case llError:
      setSessionLogThreshold(lvError);
      break;
    case llWarn:
      setSessionLogThreshold(lvWarning);
      break;
    case llInfo:
      setSessionLogThreshold(lvInfo);
      break;
    default:
      setSessionLogThreshold(lvNone);
      break;
  }
}

// Each concrete settings class overrides this; reaching the base version throws.
TCarvothApplication TSettingsBase::GetApplicationID() const {
  throw TException(QStringLiteral("Must implement GetApplicationID in each TSettings class"));
}

TCarvothApplication TSettingsBase::CurrentApplicationID() const {
  const TCarvothApplication app = GetApplicationID();
  if (app == cvaCurrent)
    throw TException(QStringLiteral("PROGRAMMING ERROR: CurrentApplicationID is cvaCurrent"));
  return app;
}

// An empty name means the untitled document: with FDefaultExt ".tvx" it becomes userFolder() +
// "settings.tvx". Any other name is returned unchanged, relative or not.
QString TSettingsBase::GetCurrentFileName(const QString& fileName) {
  QString result = fileName;
  // The folder the program was started in is no source of configuration: anybody who can write
  // there (a drop folder) would choose the defaults, and with them the commands that run.
  if (result.isEmpty()) result = userFolder() + QStringLiteral("settings") + FDefaultExt;
  logDebug(QStringLiteral("GetCurrentFileName for ") + quoted(fileName) + QStringLiteral(" returning ") +
           quoted(result));
  return result;
}

void TSettingsBase::loadFromFile(const QString& filename) {
  // The untitled document holds the defaults every other document starts from.
  load(filename, true, filename.isEmpty() ? TReadRule::Configuration : TReadRule::Document);
}

void TSettingsBase::loadConfiguration(const QString& filename) {
  load(filename, true, TReadRule::Configuration);
}

void TSettingsBase::loadExistingFile(const QString& filename) { load(filename, false, TReadRule::Document); }

// With createMissing, a missing file lets InitNewDocument adjust the current values, which are
// then written out, so a first run leaves a document on disk. Every read failure is rewrapped as
// EDocumentUnreadable, which keeps it apart from the EDocumentInvalid raised by loadFromBytes.
void TSettingsBase::load(const QString& filename, bool createMissing, TReadRule rule) {
  const QString name = GetCurrentFileName(filename);
  logDebug(QStringLiteral("Loading from file ") + quoted(filename) + QStringLiteral(" as ") + quoted(name));
  if (createMissing && !QFileInfo::exists(name)) {
    InitNewDocument();
    saveToFile(name);
  } else {
    QByteArray bytes;
    try {
      bytes = readWholeFile(name, kXmlMaxDocumentSize, rule);
    } catch (const std::exception& e) {
      throw EDocumentUnreadable(exceptionMessage(e));
    }
    loadFromBytes(bytes, name);
  }
  // Reached only when nothing was thrown, so a failed load keeps the previous file name.
  FCurrentFileName = name;
}

void TSettingsBase::loadFromBytes(const QByteArray& bytes, const QString& name) {
  const auto invalid = [&](const QString& reason) {
    return EDocumentInvalid(QStringLiteral("Cannot load settings from %1: %2").arg(quoted(name), reason));
  };
  // The binary component stream of the oldest versions is not read.
  if (bytes.left(3).toUpper() == "TPF")
    throw invalid(
        QStringLiteral("settings documents in the binary format of the oldest versions are not supported; "
                       "open it in an older version and save it again"));
  if (bytes.isEmpty()) throw invalid(QStringLiteral("the file is empty"));
  // Content that is no XML at all was never a settings document: a first line a user
  // understands, then the reader's own reason.
  TSerializationMode mode = smUnknownXML;
  // Detection can throw on content that is not XML. Binary and ini content goes to LoadFromStream,
  // which rejects both, so they also end in the "is not a ... settings document" message.
  try {
    mode = DetectSerializationMode(bytes);
    if (mode == smBinary || mode == smIni) LoadFromStream(bytes);
  } catch (const TException& e) {
    throw EDocumentInvalid(
        QStringLiteral("%1 is not a %2 settings document\n").arg(name, programDisplayName()) +
        invalid(e.message()).message());
  }
  try {
    // Old element documents and XML without a stream signature are both parsed as element
    // documents. The UseRTTI root attribute, written as "True" by documentBytes, selects
    // LoadFromXML over the legacy reader. clearBeforeLoad runs only after parsing succeeded.
    if (mode == smOldXML || mode == smUnknownXML) {
      const TXmlDocument doc = parseXml(bytes);
      clearBeforeLoad();
      IsNewXMLLoading = booleanFromText(doc.Root.attribute(QStringLiteral("UseRTTI")), false);
      if (IsNewXMLLoading)
        LoadFromXML(doc.Root);
      else
        loadXMLHeader(doc.Root);
      return;
    }
    // Only the stream XML mode gets here; LoadFromStream checks its signature, version and root.
    LoadFromStream(bytes);
  } catch (const TException& e) {
    throw invalid(e.message());
  }
}

// The snapshot is an element document of the current values, so restore reads it back through the
// UseRTTI path of loadFromBytes.
QString TSettingsBase::LoadUntitledOrDefaults() {
  // What the object holds now stands in for a document that cannot be used.
  const QByteArray before = documentBytes();
  const auto restore = [&] {
    loadFromBytes(before, QStringLiteral("the values before loading"));
    FCurrentFileName.clear();
  };
  try {
    LoadUntitled();
    return QString();
  } catch (const EDocumentUnreadable& e) {
    restore();
    return e.message() + QStringLiteral(" (the built-in defaults are used)");
  } catch (const EDocumentInvalid& e) {
    restore();
    // The backup is taken of the untitled document's path, because LoadUntitled loads with an
    // empty name. If setting the file aside fails, the warning is still returned, carrying that
    // failure's text, instead of throwing.
    const QString name = GetCurrentFileName(QString());
    try {
      const QString backup = setAsideAsBackup(name);
      return e.message() + QStringLiteral(" (the document was kept as %1; the built-in defaults are used)")
                               .arg(quoted(backup));
    } catch (const std::exception& failure) {
      return e.message() +
             QStringLiteral(" (the built-in defaults are used; %1)").arg(exceptionMessage(failure));
    }
  }
}

QByteArray TSettingsBase::documentBytes() {
  TXmlDocument doc;
  doc.addComment(programDisplayName() + QLatin1Char(' ') + programVersionText() + QStringLiteral(" from ") +
                 kMakerWebAddress);
  doc.Root.setName(QStringLiteral("settings"));
  doc.Root.setAttribute(QStringLiteral("UseRTTI"), QStringLiteral("True"));
  SaveToXML(doc.Root);
  return writeXml(doc);
}

void TSettingsBase::saveToFile(const QString& filename) {
  const QString name = GetCurrentFileName(filename);
  const QByteArray bytes = documentBytes();
  const QString folder = QFileInfo(name).absolutePath();
  // A failure to create the folder is only logged; the write below then fails, and its error is
  // the one raised.
  if (!QFileInfo(folder).isDir()) {
    try {
      forceFolder(folder);
      if (!QFileInfo(folder).isDir()) logError(QStringLiteral("Cannot force directories for: ") + folder);
    } catch (const std::exception& e) {
      logError(QStringLiteral("Cannot force directories for: ") + folder, &e);
    }
  }
  try {
    writeFileAtomically(name, bytes);
  } catch (const std::exception& e) {
    // The file's details are logged before the original exception is rethrown, and
    // FCurrentFileName keeps its old value.
    logError(QStringLiteral("Cannot save settings to: ") + name, &e);
    TLogger::GetLogger()->logFileDetails(name, llInfo);
    throw;
  }
  FCurrentFileName = name;
}

// An empty name reads or creates the untitled document; the name is then cleared so the object
// counts as untitled.
void TSettingsBase::LoadUntitled() {
  loadFromFile(QString());
  FCurrentFileName.clear();
}

// Version comes from the legacy element named by str(42); when that element is missing or not
// numeric, Version is 0.
void TSettingsBase::loadXMLHeader(const TXmlElement& root) {
  if (IsNewXMLLoading)
    throw TException(QStringLiteral("PROGRAMMING ERROR: loadXMLHeader on an element document"));
  setVersion(legacyInteger(root, str(42), 0));
}

QString TSettingsBase::str(int i) const {
  switch (i) {
    case 16:
      return QStringLiteral("RecentFiles");
    case 17:
      return QStringLiteral("Language");
    case 19:
      return QStringLiteral("ShowTips");
    case 20:
      return QStringLiteral("CurrentTip");
    case 21:
      return QStringLiteral("FileType");
    case 27:
      return QStringLiteral("BlockId");
    case 42:
      return QStringLiteral("Version");
    case 83:
      return QStringLiteral("PasswordEncrypted");
    default:
      throw TException(QStringLiteral("Invalid str(%1)").arg(i));
  }
}

const TXmlElement* legacyElement(const TXmlElement& root, const QString& name) {
  return root.firstChild(name, Qt::CaseInsensitive);
}

QString legacyString(const TXmlElement& root, const QString& name, const QString& fallback) {
  const TXmlElement* e = legacyElement(root, name);
  return e ? e->text() : fallback;
}

// The text is trimmed and read in base 10: " 12 " gives 12, while "12x", an empty element or a
// number beyond int gives fallback.
std::int32_t legacyInteger(const TXmlElement& root, const QString& name, std::int32_t fallback) {
  const TXmlElement* e = legacyElement(root, name);
  if (!e) return fallback;
  bool ok = false;
  const int v = e->text().trimmed().toInt(&ok, 10);
  return ok ? v : fallback;
}

// Examples: "TRUE" gives true, "2" or "-1" gives true, "0" gives false, and "yes" or an empty text
// gives fallback.
bool booleanFromText(const QString& text, bool fallback) {
  const QString t = text.trimmed();
  if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
  if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
  bool ok = false;
  const qlonglong n = t.toLongLong(&ok, 10);
  return ok ? n != 0 : fallback;
}

bool legacyBoolean(const TXmlElement& root, const QString& name, bool fallback) {
  const TXmlElement* e = legacyElement(root, name);
  return e ? booleanFromText(e->text(), fallback) : fallback;
}
