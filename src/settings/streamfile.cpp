/*
 * Locates and transfers whole stream-format store files for serializable objects.
 * GetRegistryFileName turns a folder type and a relative name into a path. Save builds the
 * complete stream through SaveToStream before touching the file, then sets the requested
 * permission bits. Load reads the file under the configuration read rule and hands it to
 * LoadFromStream.
 */
#include "settings/streamfile.h"

#include <sys/stat.h>
#include <QFile>
#include <QFileInfo>

#include "base/appfolders.h"
#include "base/appidentity.h"
#include "base/exception.h"
#include "logging/logger.h"
#include "settings/atomicfile.h"
#include "settings/serializable.h"
#include "settings/xmldom.h"

// Example: frftUserData with a base of "/home/u/.local/share" gives that base + "/" + company +
// "/" + application + "/" + fileName. frftHidden uses the public documents folder, which must
// exist.
QString TStreamFile::GetRegistryFileName(const QString& fileName, TFileRegistryFolderType folderType) {
  QString base;
  switch (folderType) {
    case frftUser:
    case frftUserData:
      base = localApplicationData();
      if (folderType == frftUserData) {
        if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
        base += CompanyNameProvider() + QLatin1Char('/') + ApplicationNameProvider();
      }
      break;
    case frftAdmin:
      base = qEnvironmentVariable("ALLUSERSPROFILE");
      if (base.isEmpty()) throw TException(QStringLiteral("ALLUSERSPROFILE environment variable not set."));
      break;
    case frftHidden:
    case frftPublicDocuments:
      base = PublicDocumentsFolder();
      if (base.isEmpty() || !QFileInfo(base).isDir())
        throw TException(QStringLiteral("Cannot get public documents folder."));
      break;
    default:
      throw TException(QStringLiteral("Not implemented: "));
  }
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  return base + fileName;
}

void TStreamFile::Save(TSerializableObject& object, const QString& fileName, TSerializationMode mode,
                       TSerializationFlags flags, int enforceVersion) {
  logDebug(QStringLiteral("saving %1 to file %2").arg(object.ActualClassName(), fileName));
  if (fileName.isEmpty()) throw TException(QStringLiteral("PROGRAMMING ERROR: SaveToFile needs a file name"));
  const QString folder = QFileInfo(fileName).absolutePath();
  // The folder's bits are set only when this call created it and the object asks for a nonzero
  // mode.
  if (!QFileInfo(folder).isDir()) {
    forceFolder(folder);
    if (object.StoreFolderMode() != 0)
      ::chmod(QFile::encodeName(folder).constData(), object.StoreFolderMode());
  }
  // The whole document is built in memory first; the file is replaced in one step.
  const QByteArray bytes = object.SaveToStream(mode, flags, enforceVersion);
  writeFileAtomically(fileName, bytes, object.StoreFileMode());
  // A store shared with a group (the service's) gets its bits exactly, whatever the umask.
  if (object.StoreFileMode() != 0666)
    ::chmod(QFile::encodeName(fileName).constData(), object.StoreFileMode());
}

bool TStreamFile::Load(TSerializableObject& object, const QString& fileName) {
  // A missing or empty file returns false and leaves the object untouched; every read or parse
  // error is rethrown with the file name appended.
  if (!QFileInfo::exists(fileName)) return false;
  try {
    const QByteArray bytes = readWholeFile(fileName, kXmlMaxDocumentSize, TReadRule::Configuration);
    if (bytes.isEmpty()) return false;
    object.LoadFromStream(bytes);
  } catch (const std::exception& e) {
    throw TException(exceptionMessage(e) + QStringLiteral(" in file ") + fileName);
  }
  return true;
}
