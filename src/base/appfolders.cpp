#include "base/appfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/appidentity.h"
#include "base/exception.h"
#include "base/filename.h"
#include "base/modulefile.h"

namespace {
QMutex gMutex;
QString gUserFolder;
TFolderErrorReporter gReporter;

QString env(const char* name) { return qEnvironmentVariable(name); }

void report(const QString& text, const std::exception* e) {
  if (gReporter) gReporter(text, e);
}

// Reads XDG_DOCUMENTS_DIR from the user-dirs file; "$HOME" expands.
QString xdgDocumentsDir(const QString& home) {
  QString configHome = env("XDG_CONFIG_HOME");
  if (configHome.isEmpty()) {
    if (home.isEmpty()) return {};
    configHome = home + QStringLiteral("/.config");
  }
  QFile f(configHome + QStringLiteral("/user-dirs.dirs"));
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  static const QRegularExpression re(QStringLiteral(R"re(^\s*XDG_DOCUMENTS_DIR\s*=\s*"(.*)"\s*$)re"));
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    const auto m = re.match(line);
    if (!m.hasMatch()) continue;
    QString value = m.captured(1);
    value.replace(QStringLiteral("$HOME"), home);
    if (value.startsWith(QLatin1Char('/'))) return value;
  }
  return {};
}
}  // namespace

QString InstallFolder() {
  QString folder = withTrailingSlash(QFileInfo(ModuleFileName()).absolutePath());
  if (folder.endsWith(QLatin1String("x64/"), Qt::CaseInsensitive)) folder.chop(4);
  return folder;
}

QString myDocuments() {
  const QString home = env("HOME");
  QString docs = xdgDocumentsDir(home);
  if (docs.isEmpty()) {
    if (home.isEmpty()) return {};
    docs = home + QStringLiteral("/Documents");
  }
  QDir().mkpath(docs);  // the system's documents folder always exists on the original platform
  return withTrailingSlash(docs);
}

void forceFolder(const QString& folder) {
  QString path = folder;
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  try {
    if (!QDir().mkpath(path)) report(QStringLiteral("cannot force directories for %1").arg(folder), nullptr);
  } catch (const std::exception& e) {
    report(QStringLiteral("cannot force directories for %1").arg(folder), &e);
    throw TException(QStringLiteral("Unable to create directory ") + folder);
  }
}

QString userFolder() {
  {
    QMutexLocker lock(&gMutex);
    if (!gUserFolder.isEmpty()) return gUserFolder;
  }
  const QString docs = myDocuments();
  if (docs.isEmpty())
    throw TException(QStringLiteral("'My Documents' folder does not exist - nowhere to copy settings"));
  const QString folder = docs + QStringLiteral("Carvoth/") + programDisplayName() + QLatin1Char('/');
  if (!QFileInfo(folder).isDir()) {
    forceFolder(folder);
    if (::chdir(QFile::encodeName(folder).constData()) != 0)
      throw TException(QString::fromLocal8Bit(std::strerror(errno)), "EInOutError");
  }
  QMutexLocker lock(&gMutex);
  gUserFolder = folder;
  return gUserFolder;
}

QString UserLanguageFolder() { return userFolder() + QStringLiteral("Languages/"); }

QString localApplicationData() {
  for (const char* name : {"LOCALAPPDATA", "APPDATA", "XDG_DATA_HOME"}) {
    const QString v = env(name);
    if (!v.isEmpty()) return v;
  }
  const QString home = env("HOME");
  if (!home.isEmpty()) return home + QStringLiteral("/.local/share");
  throw TException(QStringLiteral("Neither LOCALAPPDATA nor APPDATA environment variables are set."));
}

QString userDataFolder() {
  const QString folder = withTrailingSlash(localApplicationData()) + QStringLiteral("Carvoth/") +
                         programDisplayName() + QLatin1Char('/');
  if (!QFileInfo(folder).isDir()) forceFolder(folder);
  return folder;
}

QString AppDataFolder() {
  return withTrailingSlash(localApplicationData()) + CompanyNameProvider() + QLatin1Char('/') +
         ApplicationNameProvider() + QLatin1Char('/');
}

QString PublicDocumentsFolder() {
  const QString pub = env("PUBLIC");
  if (!pub.isEmpty()) return withTrailingSlash(pub) + QStringLiteral("Documents/");
  const QString all = env("ALLUSERSPROFILE");
  if (!all.isEmpty()) return withTrailingSlash(all) + QStringLiteral("Documents/");
  return QStringLiteral("/var/lib/tolvane/");
}

QString TempFolder() {
  for (const char* name : {"TEMP", "TMPDIR"}) {
    const QString v = env(name);
    if (!v.isEmpty()) return withTrailingSlash(v);
  }
  const uid_t uid = ::getuid();
  const QByteArray path = "/tmp/tolvane-" + QByteArray::number(uint(uid));
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
    throw TException(QStringLiteral("Cannot create the temporary folder %1: %2")
                         .arg(QString::fromUtf8(path), QString::fromLocal8Bit(std::strerror(errno))));
  struct stat st {};
  // A folder under this name that another account made (or a link) must not be used: the fixed
  // file names inside it would be shared with that account.
  if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid ||
      (st.st_mode & 077) != 0)
    throw TException(QStringLiteral("The temporary folder %1 is not a private folder of this account")
                         .arg(QString::fromUtf8(path)));
  return QString::fromUtf8(path) + QLatin1Char('/');
}

void setFolderErrorReporter(TFolderErrorReporter reporter) { gReporter = std::move(reporter); }

void resetFolderCachesForTesting() {
  QMutexLocker lock(&gMutex);
  gUserFolder.clear();
}
