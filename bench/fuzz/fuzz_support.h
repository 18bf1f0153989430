// Shared set-up of the settings fuzzers: private folders, a Qt application, the installed
// program's identity whatever the fuzzer is called, and the registered settings classes.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "base/appfolders.h"
#include "settings/settings.h"

namespace fuzzsupport {
[[noreturn]] inline void bug(const char* what, const QByteArray& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.constData());
  std::abort();
}

inline void initialize(int* argc, char*** argv) {
  // Private folders: loading may touch the user folder and the diagnostic log.
  static QTemporaryDir home;
  qputenv("HOME", QFile::encodeName(home.path()));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
  qputenv("XDG_STATE_HOME", QFile::encodeName(home.path() + "/state"));
  qputenv("TMPDIR", QFile::encodeName(home.path()));
  static QCoreApplication app(*argc, *argv);
  setModuleFileNameForTesting(home.path() + QStringLiteral("/tolvane"));
  registerSettingsClasses();
}
}  // namespace fuzzsupport
