#include "ui/frame/appdde.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/appfolders.h"
#include "base/unixfd.h"
#include "service/socketlistener.h"
#include "service/socketstream.h"

namespace {
constexpr qint64 kMaxMacro = 64 * 1024;
const QString kFileOpen = QStringLiteral("[FileOpen(\"");

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The address of a socket at path; false when the path is too long for one.
bool addressOf(const QString& path, sockaddr_un* address) {
  const QByteArray name = QFile::encodeName(path);
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  if (name.size() >= qsizetype(sizeof address->sun_path)) return false;
  std::memcpy(address->sun_path, name.constData(), size_t(name.size()));
  return true;
}

// A stream connected to the socket at path, waiting at most timeoutMs for the connection and for
// each write; an invalid descriptor with the reason when nobody takes it.
TFd connectLocal(const QString& path, int timeoutMs, QString* error) {
  sockaddr_un address;
  if (!addressOf(path, &address)) {
    *error = errnoText(ENAMETOOLONG);
    return TFd();
  }
  TFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  if (fd.get() < 0 || ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) != 0 ||
      ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *error = errnoText(errno);
    return TFd();
  }
  return fd;
}

// The identity of the file at path, or none.
bool identityOf(const QString& path, dev_t* device, ino_t* inode) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
  *device = st.st_dev;
  *inode = st.st_ino;
  return true;
}
}  // namespace

QString TAppDDEServer::socketPath() { return RuntimeFolder() + QStringLiteral("tolvane-AppDDE"); }

TAppDDEServer::TAppDDEServer(QObject* parent) : QObject(parent) {}

TAppDDEServer::~TAppDDEServer() {
  if (!FListener) return;
  delete FListener;
  // The socket's name goes with the server, unless something else stands under it by now.
  dev_t device = 0;
  ino_t inode = 0;
  if (identityOf(FPath, &device, &inode) && device == FDevice && inode == FInode)
    ::unlink(QFile::encodeName(FPath).constData());
}

bool TAppDDEServer::isListening() const { return FListener != nullptr; }

bool TAppDDEServer::listen(QString* error) {
  const QString path = socketPath();
  if (QFileInfo::exists(path)) {
    // Somebody answers there: another instance serves the conversation. Nobody answers: the
    // socket was left by a program that ended.
    QString reason;
    if (connectLocal(path, 1000, &reason).get() >= 0) {
      *error = QStringLiteral("Another instance serves %1").arg(path);
      return false;
    }
    // Only a socket of this account is removed: whatever else holds the name stays, and the
    // listen below says why it cannot be had.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode) &&
        st.st_uid == ::geteuid())
      ::unlink(QFile::encodeName(path).constData());
  }
  sockaddr_un address;
  TFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const bool fits = addressOf(path, &address);
  if (!fits || fd.get() < 0 ||
      ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 16) != 0) {
    *error = QStringLiteral("Cannot listen on %1: %2").arg(path, errnoText(fits ? errno : ENAMETOOLONG));
    return false;
  }
  FPath = path;
  identityOf(path, &FDevice, &FInode);
  FListener = new TSocketListener(std::move(fd), this);
  connect(FListener, &TSocketListener::pendingConnections, this, &TAppDDEServer::accept);
  return true;
}

void TAppDDEServer::accept() {
  for (TFd fd = FListener->accept(); fd.get() >= 0; fd = FListener->accept()) {
    auto* stream = new TSocketStream(std::move(fd), this);
    auto data = std::make_shared<QByteArray>();
    connect(stream, &TSocketStream::readyRead, this, [stream, data] {
      *data += stream->readAll();
      if (data->size() > kMaxMacro) {
        data->clear();
        stream->abort();
        stream->deleteLater();
      }
    });
    connect(stream, &TSocketStream::closed, this, [this, stream, data] {
      *data += stream->readAll();
      stream->deleteLater();
      if (data->isEmpty() || data->size() > kMaxMacro) return;
      emit macroReceived(QString::fromUtf8(*data));
    });
  }
}

bool sendDdeMacro(const QString& macro, QString* error, int timeoutMs) {
  const TFd fd = connectLocal(TAppDDEServer::socketPath(), timeoutMs, error);
  if (fd.get() < 0) return false;
  if (!writeAll(fd.get(), macro.toUtf8())) {
    *error = errnoText(errno);
    return false;
  }
  // Closing ends the macro: the window takes it once it has read to the end.
  return true;
}

QString fileOpenMacroName(const QString& macro) {
  if (!macro.startsWith(kFileOpen)) return QString();
  QString name = macro.mid(kFileOpen.size());
  if (name.endsWith(QLatin1String("\")]")))
    name.chop(3);
  else if (const qsizetype quote = name.indexOf(QLatin1Char('"')); quote >= 0)
    name.truncate(quote);
  return name;
}
