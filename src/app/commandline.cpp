#include "app/commandline.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/exception.h"
#include "base/unixfd.h"
#include "engine/messagefunctions.h"

namespace {
// The parameter upper-cased, with a leading "-" read as "/": both begin a switch.
QString switchText(const QString& param) {
  QString p = param.toUpper();
  if (p.startsWith(QLatin1Char('-'))) p[0] = QLatin1Char('/');
  return p;
}

[[noreturn]] void cannotRead(const QString& name, QString reason) {
  if (!reason.isEmpty()) reason[0] = reason[0].toUpper();
  throw TException(QStringLiteral("Cannot open file \"%1\". %2").arg(name, reason));
}
}  // namespace

void eachCommandLineParam(TCommandLineTarget& target, const QString& param) {
  const QString p = switchText(param);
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
  const QString p = switchText(param);
  if (p.startsWith(QLatin1String("/F="))) {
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
    target.invalidParameter(param);
  }
}

void TCommandLineTarget::invalidParameter(const QString& param) {
  ShowWarningMessageFmt(QStringLiteral("Invalid command line parameter %s"), {param});
}

bool opensDocument(const QString& param) { return switchText(param.left(3)) == QLatin1String("/F="); }

bool namesParameterFile(const QString& param) { return switchText(param.left(3)) == QLatin1String("/Z="); }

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
