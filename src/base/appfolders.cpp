/*
 * Works out the program's folders from environment variables and the executable's path, creating
 * them where needed, and caches the user folder and the temporary folder under one shared mutex.
 * TempFolder keys its cache by the environment it read and checks the cached folder again before
 * each return. chooseTempFolder tries TEMP or TMPDIR, then a per-account subfolder, then a
 * fallback under the application data folder, and refuses any folder another account could
 * replace. Folder creation failures go to the error reporter. A fallback temporary folder goes to
 * the warning reporter, or waits in a queue until one is installed.
 */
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
#include "base/filetrust.h"
#include "base/modulefile.h"

namespace {
// Guards gUserFolder, gTemp, the warning reporter and the pending warnings. It is never held while
// a folder is created or a reporter runs.
QMutex gMutex;
QString gUserFolder;
TFolderErrorReporter gReporter;

QString env(const char* name) { return qEnvironmentVariable(name); }

void report(const QString& text, const std::exception* e) {
  // Without an installed reporter the failure is dropped silently.
  if (gReporter) gReporter(text, e);
}

// Reads XDG_DOCUMENTS_DIR from the user-dirs file; "$HOME" expands.
QString xdgDocumentsDir(const QString& home) {
  QString configHome = env("XDG_CONFIG_HOME");
  if (configHome.isEmpty()) {
    // Without XDG_CONFIG_HOME and HOME there is no file to read.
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
    // Only absolute values count: "$HOME/Docs" with HOME=/home/a gives "/home/a/Docs". A relative
    // value is skipped and later lines are still tried, so the first absolute one wins.
    if (value.startsWith(QLatin1Char('/'))) return value;
  }
  return {};
}
}  // namespace

QString InstallFolder() {
  QString folder = withTrailingSlash(QFileInfo(ModuleFileName()).absolutePath());
  // "/opt/t/x64/" becomes "/opt/t/": chopping four characters leaves the slash before them.
  if (folder.endsWith(QLatin1String("x64/"), Qt::CaseInsensitive)) folder.chop(4);
  return folder;
}

QString myDocuments() {
  const QString home = env("HOME");
  QString docs = xdgDocumentsDir(home);
  if (docs.isEmpty()) {
    // Empty when HOME is unset and user-dirs gave nothing; userFolder turns that into an
    // exception.
    if (home.isEmpty()) return {};
    docs = home + QStringLiteral("/Documents");
  }
  QDir().mkpath(docs);  // the system's documents folder always exists on the original platform
  return withTrailingSlash(docs);
}

void forceFolder(const QString& folder) {
  // Trailing slashes are stripped, but a lone "/" is kept.
  QString path = folder;
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  try {
    // A false return from mkpath is only reported, and the caller goes on. Only an exception
    // thrown while creating becomes a TException.
    if (!QDir().mkpath(path)) report(QStringLiteral("cannot force directories for %1").arg(folder), nullptr);
  } catch (const std::exception& e) {
    report(QStringLiteral("cannot force directories for %1").arg(folder), &e);
    throw TException(QStringLiteral("Unable to create directory ") + folder);
  }
}

QString userFolder() {
  {
    QMutexLocker lock(&gMutex);
    // Cached after the first successful call. The lock is released while the folder is worked out,
    // so the documents lookup and folder creation run unlocked.
    if (!gUserFolder.isEmpty()) return gUserFolder;
  }
  const QString docs = myDocuments();
  if (docs.isEmpty())
    throw TException(QStringLiteral("'My Documents' folder does not exist - nowhere to copy settings"));
  const QString folder = docs + QStringLiteral("Carvoth/") + programDisplayName() + QLatin1Char('/');
  // The current folder changes only on the call that creates the folder. A folder that already
  // exists is returned without chdir.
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
  // The first set variable wins, so LOCALAPPDATA overrides XDG_DATA_HOME. The value is returned as
  // set, with or without a trailing slash.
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
  QString relocated = env("TOLVANE_SERVICE_ROOT");
  while (relocated.endsWith(QLatin1Char('/'))) relocated.chop(1);
  if (!relocated.isEmpty()) return relocated + QStringLiteral("/var/lib/tolvane/");
  const QString pub = env("PUBLIC");
  if (!pub.isEmpty()) return withTrailingSlash(pub) + QStringLiteral("Documents/");
  const QString all = env("ALLUSERSPROFILE");
  if (!all.isEmpty()) return withTrailingSlash(all) + QStringLiteral("Documents/");
  return QStringLiteral("/var/lib/tolvane/");
}

namespace {
// What TempFolder decided for the environment it saw, so a fallback is warned about once.
struct TTempChoice {
  // The six environment values TempFolder read, separated by NUL bytes.
  QByteArray Key;
  // The folder chosen for that key, with a trailing slash.
  QString Folder;
};
TTempChoice gTemp;
TFolderWarningReporter gWarningReporter;
QStringList gPendingWarnings;

// The reporter is copied under the lock and called after the lock is released, so a reporter that
// calls back into these functions does not block on gMutex. Without a reporter, the text is queued
// for setFolderWarningReporter.
void warn(const QString& text) {
  TFolderWarningReporter reporter;
  {
    QMutexLocker lock(&gMutex);
    reporter = gWarningReporter;
    if (!reporter) {
      gPendingWarnings << text;
      return;
    }
  }
  reporter(text);
}

QByteArray withoutTrailingSlashes(QByteArray path) {
  while (path.size() > 1 && path.endsWith('/')) path.chop(1);
  return path;
}

// A folder that can hold this account's private subfolder: nobody else can rename or replace
// the subfolder in it (it belongs to this account or root, and others cannot write it, or only
// under the sticky bit, as in /tmp).
bool holdsPrivateSubfolder(const struct stat& st) {
  // /tmp owned by root with mode 1777 is writable by others but sticky, so it qualifies. A folder
  // of another account never does.
  return S_ISDIR(st.st_mode) && ownedByUsOrRoot(st) && (!changeableByOthers(st) || (st.st_mode & S_ISVTX));
}

// Creates the folder with mode 0700 when it is missing (its parents as usual), then tells whether
// it is a private folder of this account; why not in *why.
bool ensurePrivateFolder(const QByteArray& folder, bool createParents, QString* why) {
  const QString parent = QFileInfo(QFile::decodeName(folder)).absolutePath();
  if (createParents) QDir().mkpath(parent);
  // Whoever may rename entries of the parent could swap the folder for one of theirs later.
  struct stat up {};
  // A parent that cannot be looked at is not refused here; mkdir below then decides.
  if (::stat(QFile::encodeName(parent).constData(), &up) == 0 && !holdsPrivateSubfolder(up)) {
    *why = QStringLiteral("other accounts can replace what is in %1").arg(parent);
    return false;
  }
  // EEXIST is accepted because the existing entry is examined next. lstat does not follow a link,
  // so a link planted under the name is refused rather than used.
  if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
    *why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (::lstat(folder.constData(), &st) != 0) {
    *why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  if (S_ISLNK(st.st_mode))
    *why = QStringLiteral("it is a symbolic link");
  else if (!S_ISDIR(st.st_mode))
    *why = QStringLiteral("it is no folder");
  else if (st.st_uid != ::geteuid())
    *why = QStringLiteral("it belongs to another account (%1)").arg(fileOwnerText(st.st_uid));
  else if ((st.st_mode & 077) != 0)
    *why = QStringLiteral("other accounts have access to it (mode %1)")
               .arg(QString::number(st.st_mode & 07777, 8));
  else
    return true;
  return false;
}

QString chooseTempFolder() {
  const QByteArray uid = QByteArray::number(uint(::geteuid()));
  QByteArray base = "/tmp";
  QByteArray problem;  // the folder that could not be used
  QString why;
  // Only the first of TEMP and TMPDIR that is set is examined. The loop breaks after it whatever
  // the outcome, so TMPDIR is ignored whenever TEMP is set.
  for (const char* name : {"TEMP", "TMPDIR"}) {
    const QByteArray v = qgetenv(name);
    if (v.isEmpty()) continue;
    base = withoutTrailingSlashes(v);
    struct stat st {};
    int rc = ::stat(base.constData(), &st);
    int err = errno;
    if (rc != 0 && err == ENOENT) {
      // A temporary folder that does not exist yet is made, private.
      ensurePrivateFolder(base, true, &why);
      rc = ::stat(base.constData(), &st);
      err = errno;
    }
    // Taken as it is only when this account owns it (root does not count here) and no untrusted
    // account can write it.
    if (rc == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && !changeableByOthers(st))
      return QFile::decodeName(base) + QLatin1Char('/');
    // Example: TMPDIR=/tmp/ becomes "/tmp", root-owned with mode 1777. It fails the test above but
    // passes holdsPrivateSubfolder, so problem stays empty and "/tmp/tolvane-1000" is tried.
    if (rc != 0) {
      problem = base;
      why = QString::fromLocal8Bit(std::strerror(err));
    } else if (!S_ISDIR(st.st_mode)) {
      problem = base;
      why = QStringLiteral("it is no folder");
    } else if (!holdsPrivateSubfolder(st)) {
      problem = base;
      why = QStringLiteral("other accounts can replace what is in it");
    }
    break;
  }
  // Also reached with base "/tmp" when neither variable is set.
  if (problem.isEmpty()) {
    // A shared folder such as /tmp: a subfolder of this account's own.
    const QByteArray sub = base + "/tolvane-" + uid;
    // With createParents false, the subfolder is only made directly inside base.
    if (ensurePrivateFolder(sub, false, &why)) return QFile::decodeName(sub) + QLatin1Char('/');
    problem = sub;
  }
  // Somebody else holds the name: a private folder under the local application data instead.
  const QString fallback = withTrailingSlash(localApplicationData()) + CompanyNameProvider() +
                           QLatin1Char('/') + ApplicationNameProvider() + QStringLiteral("/tmp-") +
                           QString::fromLatin1(uid);
  QString fallbackWhy;
  // createParents is true, so the company and application folders are made as needed. Only a
  // failure here raises.
  if (!ensurePrivateFolder(QFile::encodeName(fallback), true, &fallbackWhy))
    throw TException(QStringLiteral("No private temporary folder: %1 cannot be used (%2), nor %3 (%4)")
                         .arg(QFile::decodeName(problem), why, fallback, fallbackWhy));
  warn(QStringLiteral("The temporary folder %1 is not private to this account (%2): using %3 instead")
           .arg(QFile::decodeName(problem), why, fallback + QLatin1Char('/')));
  return fallback + QLatin1Char('/');
}
}  // namespace

QString TempFolder() {
  // Decided once for the environment it depends on; a folder chosen earlier is checked again (it
  // could have gone, or been replaced) before it is handed out.
  const QByteArray key = qgetenv("TEMP") + '\0' + qgetenv("TMPDIR") + '\0' + qgetenv("LOCALAPPDATA") + '\0' +
                         qgetenv("APPDATA") + '\0' + qgetenv("XDG_DATA_HOME") + '\0' + qgetenv("HOME");
  {
    QMutexLocker lock(&gMutex);
    if (gTemp.Key == key && !gTemp.Folder.isEmpty()) {
      struct stat st {};
      const QByteArray folder = withoutTrailingSlashes(QFile::encodeName(gTemp.Folder));
      // The same test chooseTempFolder applies to TEMP, so a folder that has gone or changed owner
      // or mode is chosen anew.
      if (::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
          !changeableByOthers(st))
        return gTemp.Folder;
    }
  }
  // Chosen outside the lock, so two threads that miss the cache together may both choose; the
  // later store wins.
  const QString folder = chooseTempFolder();
  QMutexLocker lock(&gMutex);
  gTemp = {key, folder};
  return folder;
}

QString RuntimeFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  struct stat st {};
  // An unset or unusable XDG_RUNTIME_DIR falls back to TempFolder without a warning.
  if (!runtime.isEmpty() && ::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::geteuid() && !changeableByOthers(st))
    return withTrailingSlash(QFile::decodeName(runtime));
  return TempFolder();
}

void setFolderWarningReporter(TFolderWarningReporter reporter) {
  QStringList pending;
  {
    QMutexLocker lock(&gMutex);
    gWarningReporter = reporter;
    // A null reporter leaves the queue in place, so warnings keep collecting. Queued texts are
    // delivered outside the lock, oldest first.
    if (reporter) pending.swap(gPendingWarnings);
  }
  for (const QString& text : pending) reporter(text);
}

// Stored without gMutex, unlike the warning reporter.
void setFolderErrorReporter(TFolderErrorReporter reporter) { gReporter = std::move(reporter); }

void resetFolderCachesForTesting() {
  // Reporters stay installed; only the caches and the queued warnings are cleared.
  QMutexLocker lock(&gMutex);
  gUserFolder.clear();
  gTemp = {};
  gPendingWarnings.clear();
}
