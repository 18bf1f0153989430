/*
 * A local-socket server receives macro texts from other instances of the program, and sendDdeMacro
 * is the sending side. listen() takes a socket path in the runtime folder after checking whether a
 * live server already answers there. Each accepted connection collects its bytes in a buffer of
 * its own, and the whole text is emitted as one macroReceived when the sender disconnects. The
 * sender's disconnect is what marks the end of a macro. fileOpenMacroName pulls the file name out
 * of a FileOpen macro.
 */
#include "ui/appdde.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include "base/appfolders.h"
#include "base/filename.h"

namespace {
// Upper limit in bytes for one macro (64 * 1024 = 65536); a connection that sends more is aborted
// and nothing is emitted.
constexpr qint64 kMaxMacro = 64 * 1024;
// The text that comes before the quoted file name in a file-open macro.
const QString kFileOpen = QStringLiteral("[FileOpen(\"");
}  // namespace

QString TAppDDEServer::socketPath() { return RuntimeFolder() + QStringLiteral("tolvane-AppDDE"); }

TAppDDEServer::TAppDDEServer(QObject* parent) : QObject(parent), FServer(new QLocalServer(this)) {
  connect(FServer, &QLocalServer::newConnection, this, &TAppDDEServer::accept);
}

TAppDDEServer::~TAppDDEServer() = default;

bool TAppDDEServer::isListening() const { return FServer->isListening(); }

bool TAppDDEServer::listen(QString* error) {
  const QString path = socketPath();
  if (QFileInfo::exists(path)) {
    // Somebody answers there: another instance serves the conversation. Nobody answers: the
    // socket was left by a program that ended.
    QLocalSocket probe;
    probe.connectToServer(path);
    // Waits up to one second; a connection within that time means a live server owns the path.
    if (probe.waitForConnected(1000)) {
      *error = QStringLiteral("Another instance serves %1").arg(path);
      return false;
    }
    // Only a socket of this account is removed: whatever else holds the name stays, and the
    // listen below says why it cannot be had.
    struct stat st {};
    // lstat does not follow a symbolic link, so only a real socket owned by the effective user is
    // removed.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode) &&
        st.st_uid == ::geteuid())
      QLocalServer::removeServer(path);
  }
  // If the path is still held, listen fails and the server's error string explains why.
  if (FServer->listen(path)) return true;
  *error = QStringLiteral("Cannot listen on %1: %2").arg(path, FServer->errorString());
  return false;
}

void TAppDDEServer::accept() {
  while (QLocalSocket* socket = FServer->nextPendingConnection()) {
    socket->setParent(this);
    // The two lambdas share this buffer through shared_ptr, so it lives as long as either
    // connection does.
    auto data = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, socket, [socket, data] {
      *data += socket->readAll();
      if (data->size() > kMaxMacro) {
        // Clearing the buffer keeps an oversized text from ever reaching macroReceived.
        data->clear();
        socket->abort();
      }
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, data] {
      *data += socket->readAll();
      socket->deleteLater();
      // Empty and oversized texts are both dropped without a message.
      if (data->isEmpty() || data->size() > kMaxMacro) return;
      emit macroReceived(QString::fromUtf8(*data));
    });
  }
}

bool sendDdeMacro(const QString& macro, QString* error, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(TAppDDEServer::socketPath());
  if (!socket.waitForConnected(timeoutMs)) {
    *error = socket.errorString();
    return false;
  }
  // Sent as UTF-8, which matches fromUtf8 on the server side.
  socket.write(macro.toUtf8());
  if (!socket.waitForBytesWritten(timeoutMs)) {
    *error = socket.errorString();
    return false;
  }
  // Disconnecting ends the macro, because the server only emits on disconnected.
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
  return true;
}

QString fileOpenMacroName(const QString& macro) {
  // Example: [FileOpen("/home/a.tvx")] gives /home/a.tvx")] after mid, and chop(3) leaves
  // /home/a.tvx. Without the closing `")]` the name is cut at its first quote; with no quote at
  // all the rest is returned whole.
  if (!macro.startsWith(kFileOpen)) return QString();
  QString name = macro.mid(kFileOpen.size());
  if (name.endsWith(QLatin1String("\")]")))
    name.chop(3);
  else if (const qsizetype quote = name.indexOf(QLatin1Char('"')); quote >= 0)
    name.truncate(quote);
  return name;
}
