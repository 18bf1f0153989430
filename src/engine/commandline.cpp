/*
 * Routes start-up parameters to a TCommandLineTarget. processCommandLine walks the list and
 * replaces each "/Z=" parameter by the lines of its file. Every other parameter goes to
 * eachCommandLineParam, which takes the engine switches and passes the rest to
 * frameCommandLineParam. Matching is by upper-cased prefix, so "/g", "/Go" and "/GO" all start
 * watching, while "/SVC" must match whole.
 */
#include "engine/commandline.h"

#include <QDir>
#include <QFile>

#include "base/exception.h"
#include "engine/messagefunctions.h"

void eachCommandLineParam(TCommandLineTarget& target, const QString& param) {
  const QString p = param.toUpper();
  if (p.startsWith(QLatin1String("/G"))) {
    target.startWatching();
  } else if (p.startsWith(QLatin1String("/MINIMIZED"))) {
    // the window frame minimises the window at creation
  } else if (p.startsWith(QLatin1String("/HIDDEN"))) {
    target.hideApplication();
  } else if (p == QLatin1String("/SVC")) {
    // the mode was chosen at entry
  } else {
    frameCommandLineParam(target, param);
  }
}

void frameCommandLineParam(TCommandLineTarget& target, const QString& param) {
  const QString p = param.toUpper();
  if (p.startsWith(QLatin1String("/F="))) {
    // The name is taken from the original param, so its letter case is kept; only the first 255
    // characters after "/F=" are passed on.
    target.openFile(param.mid(3).left(255));
  } else if (p.startsWith(QLatin1String("/UNINSTALL"))) {
    target.endProgram();
  } else if (p.startsWith(QLatin1String("/Q")) || p.startsWith(QLatin1String("/MINIMIZED")) ||
             p.startsWith(QLatin1String("/HIDDEN")) || p.startsWith(QLatin1String("/DEBUG")) ||
             p.startsWith(QLatin1String("/LOGLEVEL="))) {
    // accepted without effect here
  } else if (p.startsWith(QLatin1String("/MAXIMIZED"))) {
    target.maximizeWindow();
  } else if (p.startsWith(QLatin1Char('/'))) {
    // Only parameters starting with "/" warn; a bare word is ignored silently.
    ShowWarningMessageFmt(QStringLiteral("Invalid command line parameter %s"), {param});
  }
}

void processCommandLine(TCommandLineTarget& target, const QStringList& params, const QString& baseFolder) {
  for (const QString& param : params) {
    if (target.stopProcessing()) return;
    // A "/Z=" line inside a file reaches eachCommandLineParam, which ends in the warning, so list
    // files do not nest.
    if (!param.left(3).toUpper().startsWith(QLatin1String("/Z="))) {
      eachCommandLineParam(target, param);
      continue;
    }
    QString name = param.mid(3);
    if (!baseFolder.isEmpty() && QDir::isRelativePath(name)) name = QDir(baseFolder).filePath(name);
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
      throw TException(QStringLiteral("Cannot open file \"%1\". %2").arg(name, file.errorString()));
    // Splitting on "\n" and chopping a trailing "\r" reads both LF and CRLF files; stopProcessing
    // is checked again before each line.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
      if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
      if (line.isEmpty()) continue;
      if (target.stopProcessing()) return;
      eachCommandLineParam(target, line);
    }
  }
}
