#include "app/desktoploader.h"

#include <dlfcn.h>
#include <cstdio>

#include "app/commandline.h"
#include "base/appfolders.h"
#include "logging/logger.h"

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
  const TDesktopCommandLine commandLine = desktopCommandLine(parameters, startFolder);
  return entry(&argc, argv, startFolder.toUtf8().constData(), &commandLine);
}
