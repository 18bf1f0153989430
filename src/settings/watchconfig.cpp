/*
 * Copies a settings document into a TWatchConfig, checks that the copy can run, and resolves the
 * paths and program names it holds. After of has filled in BaseFolder, absolutePath and
 * resolveProgram pass it to the free functions, so validation and a running session find programs
 * by the same rule. check covers the command, its placeholders, the no-file command and the kinds
 * of event to watch. checkFolders covers only the folder list, so a caller that just tests the
 * action can skip it. Each failure is an EValidation with a message and a settings-page index.
 */
#include "settings/watchconfig.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include "base/filename.h"
#include "settings/settings.h"

namespace {
// An empty path is refused before the file system is asked, and a folder does not count, so a
// command that names a directory is not found.
bool fileExists(const QString& path) {
  const QFileInfo info(path);
  return !path.isEmpty() && info.exists() && !info.isDir();
}

// Needs a regular file that this process may execute, looked up by its encoded local file name;
// only PATH candidates are tested this way.
bool isExecutableFile(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  struct stat st {};
  return ::stat(bytes.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(bytes.constData(), X_OK) == 0;
}
}  // namespace

QString filePlaceholderIn(const QString& parameters) {
  // Built once and reused; captured(0) gives the placeholder as written, so "run %FileName% now"
  // yields "%FileName%", and no match yields an empty string.
  static const QRegularExpression placeholder(QStringLiteral("%(FILE|FILEPATH|FILENAME|NAME|EXT|FILELIST)%"),
                                              QRegularExpression::CaseInsensitiveOption);
  return placeholder.match(parameters).captured(0);
}

QString absolutePathIn(const QString& path, const QString& baseFolder) {
  // Only a leading "/" marks a path as absolute; otherwise the base folder is prefixed as text:
  // "logs/a.txt" with "/home/u/" gives "/home/u/logs/a.txt", with ".." left as it stands.
  if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) return path;
  return baseFolder + path;
}

QString resolveProgramIn(const QString& command, const QString& baseFolder) {
  if (command.trimmed().isEmpty()) return QString();
  // A name with a slash is a path, tested only against baseFolder and never looked up along PATH.
  if (command.contains(QLatin1Char('/'))) {
    const QString path = absolutePathIn(command, baseFolder);
    return fileExists(path) ? path : QString();
  }
  // A bare name is first looked for beside the document, where existing is enough; along PATH the
  // file must also be executable.
  const QString beside = baseFolder + command;
  if (fileExists(beside)) return beside;
  for (const QString& entry : qEnvironmentVariable("PATH").split(QLatin1Char(':'))) {
    if (entry.isEmpty()) continue;  // an empty entry would mean the current folder: not searched
    const QString candidate = withTrailingSlash(entry) + command;
    // The first executable match wins, so PATH order decides between programs of the same name.
    if (isExecutableFile(candidate)) return QFileInfo(candidate).absoluteFilePath();
  }
  return QString();
}

TWatchConfig TWatchConfig::of(const TSettings& s) {
  TWatchConfig c;
  c.Folder = s.Folder();
  c.CommandLine = s.CommandLine();
  c.SubFolders = s.SubFolders();
  c.DisableWatchWhileRunning = s.DisableWatchWhileRunning();
  c.NewWaitSeconds = s.NewWaitSeconds();
  c.Command = s.Command();
  c.FileTypes = s.FileTypes();
  c.WatchNew = s.WatchNew();
  c.WatchModify = s.WatchModify();
  c.WatchDelete = s.WatchDelete();
  c.WatchAccess = s.WatchAccess();
  c.Exclusive = s.Exclusive();
  c.Minimized = s.Minimized();
  c.HowToRun = s.HowToRun();
  c.LogFilename = s.LogFilename();
  c.IgnoreFolders = s.IgnoreFolders();
  c.HandleExisting = s.HandleExisting();
  c.Polling = s.Polling();
  c.NoFileCommand = s.NoFileCommand();
  c.NoFileMinutes = s.NoFileMinutes();
  c.RecheckExclusiveEvery = s.RecheckExclusiveEvery();
  c.PollEverySeconds = s.PollEverySeconds();
  c.CommandTimeOut = s.CommandTimeOut();
  c.BaseFolder = s.baseFolder();
  c.DocumentFolder =
      s.current_filename().isEmpty() ? QString() : QFileInfo(s.current_filename()).absolutePath();
  c.WScriptPath = s.WScriptPath();
  return c;
}

void TWatchConfig::check() const {
  if (Command.trimmed().isEmpty()) throw EValidation(QStringLiteral("Action tab\\Command is blank"), 1);
  if (resolveProgram(Command).isEmpty())
    throw EValidation(QStringLiteral("Action tab\\Command [") + Command +
                          QStringLiteral("] does not exist - what will Tolvane do when an event occurs?"),
                      1);
  // Without a run mode the parameters go to the command as they stand: a placeholder would
  // reach it as its literal text instead of a file name.
  if (HowToRun < 0 || HowToRun > 2) {
    if (const QString placeholder = filePlaceholderIn(CommandLine); !placeholder.isEmpty())
      throw EValidation(QStringLiteral("Choose how to run the command: the parameters hold %1, and \"How to "
                                       "Run the Command\" on the Options tab has no choice")
                            .arg(placeholder),
                        2);
  }
  // The no-file command is tested only when the no-file timer is on; with NoFileMinutes 0 a blank
  // command passes.
  if (NoFileMinutes > 0 && resolveProgram(NoFileCommand).isEmpty())
    throw EValidation(QStringLiteral("Options tab\\If No Files Arrives command [") + NoFileCommand +
                          QStringLiteral("] does not exist - what will Tolvane do when no files arrive?"),
                      2);
  if (!WatchNew && !WatchModify && !WatchDelete && !WatchAccess)
    throw EValidation(
        QStringLiteral("No Actions To Watch (watch deletes, watch new files etc) have been checked"), 0);
}

void TWatchConfig::checkFolders() const {
  // One non-empty line is enough; a Folder of "\n\r\n" gives three empty lines and fails.
  for (const QString& line : folderLines())
    if (!line.isEmpty()) return;
  throw EValidation(QStringLiteral("Folders to Watch tab\\Folder is blank - what will Tolvane watch?"), 0);
}

QString TWatchConfig::absolutePath(const QString& path) const { return absolutePathIn(path, BaseFolder); }

QString TWatchConfig::resolveProgram(const QString& command) const {
  return resolveProgramIn(command, BaseFolder);
}

QStringList TWatchConfig::folderLines() const {
  // Splitting on LF and then dropping one trailing CR handles both line-end styles: "a\r\nb\n"
  // gives "a", "b" and a final empty line.
  QStringList lines = Folder.split(QLatin1Char('\n'));
  for (QString& line : lines)
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  return lines;
}
