// Program entry: chooses the run mode from the command line.
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "base/runmode.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  setProgramArguments(args);
  std::fprintf(stderr, "tolvane: this mode is not built yet\n");
  return 2;
}
