#include "app/commandline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/exception.h"
#include "base/runmode.h"
#include "base/unixfd.h"
#include "engine/messagefunctions.h"

namespace {
// The verbs of "tolvane /svc": a new verb is one row.
struct TServiceVerbRow {
  const char16_t* Switch;
  TServiceVerb Verb;
};
constexpr TServiceVerbRow kServiceVerbs[] = {
    {u"install", TServiceVerb::Install},   {u"uninstall", TServiceVerb::Uninstall},
    {u"status", TServiceVerb::Status},     {u"start", TServiceVerb::Start},
    {u"stop", TServiceVerb::Stop},         {u"restart", TServiceVerb::Restart},
    {u"pause", TServiceVerb::Pause},       {u"continue", TServiceVerb::Continue},
    {u"account", TServiceVerb::Account},
};

// What a verb may come with: its own switches and the program's logging switches.
bool isServiceModifier(const QString& p) {
  for (const char16_t* name : {u"F=", u"user=", u"pass=", u"port=", u"LOGLEVEL="})
    if (beginsWithSwitch(p, name)) return true;
  for (const char16_t* name : {u"silent", u"DEBUG", u"Q"})
    if (isSwitch(p, name)) return true;
  return false;
}

// The service itself runs only from the exact command line its unit starts ("<program> /svc");
// every other word must be a verb or one of its switches, the first verb counts. invalid receives
// the first word that is neither (the whole line when it names no verb).
TServiceVerb serviceVerb(const QStringList& parameters, QString* invalid) {
  if (parameters == QStringList{QStringLiteral("/svc")}) return TServiceVerb::Run;
  std::optional<TServiceVerb> verb;
  for (const QString& p : parameters) {
    if (isSwitch(p, u"svc")) continue;
    bool known = false;
    for (const TServiceVerbRow& row : kServiceVerbs)
      if (isSwitch(p, row.Switch)) {
        if (!verb) verb = row.Verb;
        known = true;
      }
    if (!known && !isServiceModifier(p) && invalid->isNull()) *invalid = p;
  }
  if (!verb && invalid->isNull()) *invalid = parameters.join(QLatin1Char(' '));
  return invalid->isNull() ? *verb : TServiceVerb::Invalid;
}

bool anySwitch(const QString& param) {
  return param.startsWith(QLatin1Char('/')) || param.startsWith(QLatin1Char('-'));
}

[[noreturn]] void cannotRead(const QString& name, QString reason) {
  if (!reason.isEmpty()) reason[0] = reason[0].toUpper();
  throw TException(QStringLiteral("Cannot open file \"%1\". %2").arg(name, reason));
}

// Records what the table asks of the window.
class TRecordingTarget final : public TCommandLineTarget {
 public:
  explicit TRecordingTarget(TDesktopCommands& commands) : FCommands(commands) {}
  void startWatching() override { add(TDesktopCommand::dcStartWatching); }
  void hideApplication() override { add(TDesktopCommand::dcHide); }
  void openFile(const QString& fileName) override { add(TDesktopCommand::dcOpenFile, fileName); }
  void endProgram() override {
    add(TDesktopCommand::dcEnd);
    FEnded = true;
  }
  void maximizeWindow() override { add(TDesktopCommand::dcMaximize); }
  void invalidParameter(const QString& param) override { add(TDesktopCommand::dcInvalidParameter, param); }
  bool stopProcessing() const override { return FEnded; }
  void add(TDesktopCommand::TKind kind, const QString& argument = QString()) {
    FCommands.push_back({kind, argument});
  }

 private:
  TDesktopCommands& FCommands;
  bool FEnded = false;
};

// A file manager hands over a document as a bare path; an absolute path begins with "/" like a
// switch, but names something that exists. The document's absolute name, or none; *other tells
// whether the parameter names something else that exists (and so is no switch either).
std::optional<QString> bareDocument(const QString& param, const QString& startFolder, bool* other) {
  *other = false;
  const QFileInfo file(QDir(startFolder).absoluteFilePath(param));
  if (param.startsWith(QLatin1Char('/')) && !file.exists()) return std::nullopt;
  if (file.isFile() && file.suffix().compare(QLatin1String("tvx"), Qt::CaseInsensitive) == 0)
    return file.absoluteFilePath();
  *other = file.exists();
  return std::nullopt;
}
}  // namespace

TCommandLine readCommandLine(const QStringList& arguments) {
  TCommandLine c;
  for (const QString& a : arguments) {
    if (!c.Help && !c.Version) {
      c.Help = a == QLatin1String("--help");
      c.Version = a == QLatin1String("--version");
    }
    if (isSwitch(a, u"console"))
      c.ConsoleSwitch = true;
    else
      c.Parameters << a;
  }
  if (IsServiceMode(c.Parameters)) {
    c.Front = TFront::Service;
    c.Service = serviceVerb(c.Parameters, &c.InvalidServiceWord);
  } else if (c.ConsoleSwitch) {
    c.Front = TFront::Console;
  }
  return c;
}

TDesktopCommandLine desktopCommandLine(const QStringList& parameters, const QString& startFolder) {
  TDesktopCommandLine d;
  d.HasParameters = !parameters.isEmpty();
  for (const QString& p : parameters) {
    d.Minimized = d.Minimized || isSwitch(p, u"MINIMIZED");
    d.Uninstall = d.Uninstall || isSwitch(p, u"UNINSTALL");
    d.Hidden = d.Hidden || beginsWithSwitch(p, u"HIDDEN");
    d.Debug = d.Debug || isSwitch(p, u"debug");
    bool other = false;
    if (const std::optional<QString> doc = bareDocument(p, startFolder, &other)) d.BareDocuments << *doc;
  }
  TRecordingTarget target(d.Commands);
  for (const QString& param : parameters) {
    if (target.stopProcessing()) break;
    QStringList expanded{param};
    if (namesParameterFile(param)) {
      try {
        expanded = readParameterFile(param.mid(3), startFolder).value_or(QStringList());
      } catch (const std::exception& e) {
        target.add(TDesktopCommand::dcError, exceptionMessage(e));
        continue;
      }
    }
    for (const QString& p : expanded) {
      if (target.stopProcessing()) break;
      bool other = false;
      if (const std::optional<QString> doc = bareDocument(p, startFolder, &other))
        target.openFile(*doc);
      else if (!other)
        eachCommandLineParam(target, p);
    }
  }
  return d;
}

void eachCommandLineParam(TCommandLineTarget& target, const QString& param) {
  if (beginsWithSwitch(param, u"G")) {
    target.startWatching();
  } else if (beginsWithSwitch(param, u"MINIMIZED")) {
    // the window frame minimises the window at creation
  } else if (beginsWithSwitch(param, u"HIDDEN")) {
    target.hideApplication();
  } else if (isSwitch(param, u"svc")) {
    // the mode was chosen at entry
  } else {
    frameCommandLineParam(target, param);
  }
}

void frameCommandLineParam(TCommandLineTarget& target, const QString& param) {
  if (opensDocument(param)) {
    target.openFile(param.mid(3).left(255));
  } else if (beginsWithSwitch(param, u"UNINSTALL")) {
    target.endProgram();
  } else if (beginsWithSwitch(param, u"Q") || beginsWithSwitch(param, u"MINIMIZED") ||
             beginsWithSwitch(param, u"HIDDEN") || beginsWithSwitch(param, u"DEBUG") ||
             beginsWithSwitch(param, u"LOGLEVEL=")) {
    // accepted without effect here
  } else if (beginsWithSwitch(param, u"MAXIMIZED")) {
    target.maximizeWindow();
  } else if (anySwitch(param)) {
    target.invalidParameter(param);
  }
}

void TCommandLineTarget::invalidParameter(const QString& param) {
  ShowWarningMessageFmt(QStringLiteral("Invalid command line parameter %s"), {param});
}

bool opensDocument(const QString& param) { return beginsWithSwitch(param, u"F="); }

bool namesParameterFile(const QString& param) { return beginsWithSwitch(param, u"Z="); }

std::optional<QStringList> readParameterFile(const QString& givenName, const QString& baseFolder,
                                             int wakeFd) {
  QString name = givenName;
  if (!baseFolder.isEmpty() && QDir::isRelativePath(name)) name = QDir(baseFolder).filePath(name);
  QString reason;
  TFd fd = openNamedFile(QFile::encodeName(name), O_RDONLY, fkRegular | fkPipe | fkTrustedLink, &reason);
  if (fd.get() < 0) cannotRead(name, reason);
  const auto tooLarge = [&] {
    cannotRead(name, QStringLiteral("A parameter file may hold at most %1 bytes").arg(kMaxParameterFileSize));
  };
  QByteArray bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      if (bytes.size() + n > kMaxParameterFileSize) tooLarge();
      bytes.append(buffer, n);
    } else if (n == 0) {
      break;
    } else if (errno == EAGAIN) {
      // A pipe whose writer has not finished: wait for more, or for the wake-up.
      pollfd fds[2] = {{fd.get(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
      if (::poll(fds, wakeFd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR)
        cannotRead(name, QString::fromLocal8Bit(std::strerror(errno)));
      if (wakeFd >= 0 && (fds[1].revents & POLLIN)) return std::nullopt;
    } else if (errno != EINTR) {
      cannotRead(name, QString::fromLocal8Bit(std::strerror(errno)));
    }
  }
  QStringList lines;
  for (QString line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (!line.isEmpty()) lines << line;
  }
  return lines;
}

std::optional<QStringList> expandParameterFiles(const QStringList& params, const QString& baseFolder,
                                                int wakeFd) {
  QStringList out;
  for (const QString& param : params) {
    if (!namesParameterFile(param)) {
      out << param;
      continue;
    }
    const std::optional<QStringList> lines = readParameterFile(param.mid(3), baseFolder, wakeFd);
    if (!lines) return std::nullopt;
    out << *lines;
  }
  return out;
}

void processParameters(TCommandLineTarget& target, const QStringList& expanded) {
  for (const QString& param : expanded) {
    if (target.stopProcessing()) return;
    eachCommandLineParam(target, param);
  }
}

void processCommandLine(TCommandLineTarget& target, const QStringList& params, const QString& baseFolder) {
  for (const QString& param : params) {
    if (target.stopProcessing()) return;
    if (!namesParameterFile(param)) {
      eachCommandLineParam(target, param);
      continue;
    }
    processParameters(target, readParameterFile(param.mid(3), baseFolder).value_or(QStringList()));
  }
}
