#include "app/desktoploader.h"

#include <dlfcn.h>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "app/commandline.h"
#include "base/appfolders.h"
#include "base/exception.h"
#include "logging/logger.h"

namespace {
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

 private:
  void add(TDesktopCommand::TKind kind, const QString& argument = QString()) {
    FCommands.push_back({kind, argument});
  }
  TDesktopCommands& FCommands;
  bool FEnded = false;
};
}  // namespace

TDesktopCommands desktopCommands(const QStringList& parameters, const QString& startFolder) {
  TDesktopCommands commands;
  TRecordingTarget target(commands);
  for (const QString& param : parameters) {
    if (target.stopProcessing()) break;
    QStringList expanded{param};
    if (namesParameterFile(param)) {
      try {
        expanded = readParameterFile(param.mid(3), startFolder).value_or(QStringList());
      } catch (const std::exception& e) {
        commands.push_back({TDesktopCommand::dcError, exceptionMessage(e)});
        continue;
      }
    }
    for (const QString& p : expanded) {
      if (target.stopProcessing()) break;
      // A file manager hands over a document as a bare path; an absolute path begins with "/" like
      // a switch, but names something that exists.
      const QFileInfo file(QDir(startFolder).absoluteFilePath(p));
      if (!p.startsWith(QLatin1Char('/')) || file.exists()) {
        if (file.isFile() && file.suffix().compare(QLatin1String("tvx"), Qt::CaseInsensitive) == 0) {
          commands.push_back({TDesktopCommand::dcOpenFile, file.absoluteFilePath()});
          continue;
        }
        if (file.exists()) continue;
      }
      eachCommandLineParam(target, p);
    }
  }
  return commands;
}

int runDesktopModule(int& argc, char** argv, const QString& startFolder, const QStringList& parameters) {
  const QString path = InstallFolder() + QStringLiteral(TOLVANE_DESKTOP_MODULE);
  // Every symbol is bound now, so a module that does not fit the executable fails here with the
  // missing name rather than later in the middle of the program.
  void* module = ::dlopen(path.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
  const char* error = module ? nullptr : ::dlerror();
  auto entry =
      module ? reinterpret_cast<TDesktopMainFunction>(::dlsym(module, TOLVANE_DESKTOP_ENTRY)) : nullptr;
  if (module && !entry) error = ::dlerror();
  if (!entry) {
    const QString text = QStringLiteral("Cannot load the desktop module %1: %2")
                             .arg(path, QString::fromLocal8Bit(error ? error : "unknown error"));
    logError(text);
    std::fprintf(stderr, "tolvane: %s\n", text.toLocal8Bit().constData());
    return 1;
  }
  const TDesktopCommands commands = desktopCommands(parameters, startFolder);
  return entry(&argc, argv, startFolder.toUtf8().constData(), &commands);
}
