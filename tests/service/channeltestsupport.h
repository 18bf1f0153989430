// Test side of the service log channel: a client written here with plain blocking sockets that
// speaks the wire format byte by byte, a listener for fake services, and reading the diagnostic
// log back.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>

#include "base/unixfd.h"
#include "logging/logger.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace channeltest {

// The default diagnostic log as it stands.
inline QString diagnosticLog() {
  QFile f(TLogger::GetLogger()->LogFileName());
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Whether the diagnostic log has a line at this level that contains text.
inline bool loggedAt(TLogLevel level, const QString& text) {
  const QString prefix = LogLevelToName(level) + QLatin1Char(' ');
  for (const QString& line : diagnosticLog().split(QLatin1Char('\n')))
    if (line.startsWith(prefix) && line.contains(text)) return true;
  return false;
}

inline quint32 be32(const QByteArray& b) { return qFromBigEndian<quint32>(b.constData()); }

class TRawClient final {
 public:
  static constexpr int kWaitMs = 5000;

  explicit TRawClient(quint16 port) : FFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    FConnected = ::connect(FFd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  bool connected() const { return FConnected; }

  // Exactly n bytes, or fewer when the connection ends or nothing comes for waitMs.
  QByteArray read(qsizetype n, int waitMs = kWaitMs) {
    QByteArray out;
    while (out.size() < n) {
      if (FBuffer.isEmpty() && !fill(waitMs)) break;
      const qsizetype take = qMin(n - out.size(), FBuffer.size());
      out += FBuffer.left(take);
      FBuffer.remove(0, take);
    }
    return out;
  }
  // One line with its CR LF, or what came before the connection ended.
  QByteArray readLine(int waitMs = kWaitMs) {
    for (;;) {
      const qsizetype eol = FBuffer.indexOf("\r\n");
      if (eol >= 0) {
        const QByteArray line = FBuffer.left(eol + 2);
        FBuffer.remove(0, eol + 2);
        return line;
      }
      if (!fill(waitMs)) {
        const QByteArray rest = FBuffer;
        FBuffer.clear();
        return rest;
      }
    }
  }
  qint32 readInt() {
    const QByteArray b = read(4);
    return b.size() == 4 ? qint32(be32(b)) : -1;
  }
  void send(const QByteArray& bytes) {
    ::send(FFd.get(), bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
  }
  void close() { FFd.close(); }
  // True when the service closes the connection within waitMs (anything still sent is dropped).
  bool closedByPeer(int waitMs = kWaitMs) {
    FBuffer.clear();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (std::chrono::steady_clock::now() < until) {
      if (!fill(50)) {
        if (FEof) return true;
      } else {
        FBuffer.clear();
      }
    }
    return false;
  }

  // The whole CurrentLog exchange as a desktop does it; the lines without their CR LF.
  QStringList currentLog() {
    EXPECT_EQ(readLine(), QByteArray("CurrentLog\r\n"));
    send("200\r\n");
    const qint32 n = readInt();
    QStringList lines;
    for (qint32 i = 0; i < n; ++i) lines << QString::fromLatin1(readLine().chopped(2));
    send("200\r\n");
    return lines;
  }
  // One HaveLog exchange; empty when none came.
  QString haveLog(int waitMs = kWaitMs) {
    const QByteArray command = readLine(waitMs);
    if (command != "HaveLog\r\n") return QString();
    send("200\r\n");
    const qint32 length = readInt();
    const QString text = QString::fromLatin1(read(length));
    send("200\r\n");
    return text;
  }

 private:
  bool fill(int waitMs) {
    if (FEof) return false;
    pollfd p{FFd.get(), POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::recv(FFd.get(), buf, sizeof buf, 0);
    if (n <= 0) {
      FEof = true;
      return false;
    }
    FBuffer.append(buf, n);
    return true;
  }

  TFd FFd;
  bool FConnected = false;
  bool FEof = false;
  QByteArray FBuffer;
};

// A listening socket on 127.0.0.1 with a free port, for fake services.
class TRawListener final {
 public:
  TRawListener() : FFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(FFd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(FFd.get(), 8);
    ::getsockname(FFd.get(), reinterpret_cast<sockaddr*>(&a), &length);
    FPort = ntohs(a.sin_port);
  }
  quint16 port() const { return FPort; }
  // The next connection (already completed by the kernel).
  TFd accept() {
    pollfd p{FFd.get(), POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return TFd();
    return TFd(::accept4(FFd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  }

 private:
  TFd FFd;
  quint16 FPort = 0;
};

// A listener of another account: nobody holds 127.0.0.1:port (0: a free one) until release().
// Needs root; ok() is false when it could not be started.
class TNobodyListener final {
 public:
  explicit TNobodyListener(quint16 port = 0) {
    FProcess.start(QStringLiteral("setpriv"),
                   {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                    QStringLiteral("--clear-groups"), QStringLiteral(TOLVANE_PYTHON), QStringLiteral("-c"),
                    QStringLiteral("import socket,sys\n"
                                   "s = socket.socket()\n"
                                   "s.bind(('127.0.0.1', %1))\n"
                                   "s.listen()\n"
                                   "print(s.getsockname()[1], flush=True)\n"
                                   "sys.stdin.read()\n")
                        .arg(port)});
    if (FProcess.waitForReadyRead(10000)) FPort = quint16(FProcess.readLine().trimmed().toUInt());
  }
  ~TNobodyListener() { release(); }
  bool ok() const { return FPort != 0; }
  quint16 port() const { return FPort; }
  // Closes the listener: the port is free when this returns.
  void release() {
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.closeWriteChannel();
    if (!FProcess.waitForFinished(10000)) {
      FProcess.kill();
      FProcess.waitForFinished();
    }
  }

 private:
  QProcess FProcess;
  quint16 FPort = 0;
};

}  // namespace channeltest
