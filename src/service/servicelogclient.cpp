#include "service/servicelogclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <cerrno>
#include <cstring>

#include "base/exception.h"
#include "base/unixfd.h"
#include "service/channeltrace.h"
#include "service/peeraccount.h"
#include "service/servicelogreader.h"

namespace {
constexpr int kConnectTimeoutMs = 5000;

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// A connected socket to 127.0.0.1:port.
TFd connectLoopback(quint16 port) {
  // Non-blocking, so the connect is bounded by poll with kConnectTimeoutMs rather than the
  // system's own timeout.
  TFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) throw TException(errnoText(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  // EINTR is handled like EINPROGRESS: the connection goes on and poll waits for its end.
  if (errno != EINPROGRESS && errno != EINTR) throw TException(errnoText(errno));
  pollfd p{fd.get(), POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, kConnectTimeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) throw TException(errnoText(errno));
  // poll returning 0 means no answer within 5 s, reported as a timeout.
  if (ready == 0) throw TException(errnoText(ETIMEDOUT));
  int error = 0;
  socklen_t length = sizeof error;
  // Being writable only means the attempt ended; SO_ERROR tells whether it failed, for example
  // ECONNREFUSED when nothing listens.
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) < 0) throw TException(errnoText(errno));
  if (error != 0) throw TException(errnoText(error));
  return fd;
}
}  // namespace

TServiceLogClient::TServiceLogClient(QObject* parent) : QObject(parent) {}

TServiceLogClient::~TServiceLogClient() { tearDown(); }

void TServiceLogClient::connectTo(quint16 port) {
  // An earlier connection is ended first, with its disconnected signal, before the new one opens.
  disconnectFrom();
  attach(openChannel(port, FServiceAccount), port);
}

TFd TServiceLogClient::openChannel(quint16 port, uid_t serviceAccount) {
  TFd fd = connectLoopback(port);
  // The owners are looked up after the connection is made. Every listed owner must pass, so one
  // owner from another account is enough to refuse the channel.
  const std::vector<uid_t> owners = loopbackListenerOwners(port);
  if (owners.empty()) throw TException(QStringLiteral("Nothing listens on 127.0.0.1:%1 any more").arg(port));
  for (const uid_t owner : owners)
    if (!isChannelAccount(owner, serviceAccount))
      throw TException(QStringLiteral("The listener on 127.0.0.1:%1 belongs to account %2, which is neither "
                                      "root, the service's account nor a member of group \"tolvane\"")
                           .arg(port)
                           .arg(accountText(owner)));
  return fd;
}

void TServiceLogClient::attach(TFd fd, quint16 port) {
  FThread = std::make_unique<QThread>();
  FThread->setObjectName(QStringLiteral("ServiceLogClient"));
  FThread->start();
  FReader = new TServiceLogReader;
  FReader->moveToThread(FThread.get());
  // Raised here and in tearDown, so a reader's signals count only while its connection is current.
  const quint64 generation = ++FGeneration;
  connect(FReader, &TServiceLogReader::currentLog, this, [this, generation](const QStringList& lines) {
    if (generation == FGeneration) emit currentLogReceived(lines);
  });
  connect(FReader, &TServiceLogReader::line, this, [this, generation](const QString& line) {
    if (generation == FGeneration) emit lineReceived(line);
  });
  connect(FReader, &TServiceLogReader::ended, this, [this, generation] {
    if (generation != FGeneration) return;
    // Torn down before disconnected is emitted, so a handler of disconnected may connect again at
    // once.
    tearDown();
    emit disconnected();
  });
  bool started = false;
  // The descriptor leaves the TFd here, so this object no longer closes it.
  const int socket = fd.release();
  QMetaObject::invokeMethod(
      FReader, [r = FReader, socket, &started] { started = r->start(socket); }, Qt::BlockingQueuedConnection);
  if (!started) {
    tearDown();
    throw TException(QStringLiteral("The connection cannot be used"));
  }
  FConnected = true;
  channelTrace(QStringLiteral("*** Connection status: Connected to 127.0.0.1:%1.").arg(port));
}

void TServiceLogClient::disconnectFrom() {
  if (!FConnected) return;
  tearDown();
  emit disconnected();
}

void TServiceLogClient::tearDown() {
  if (!FThread) return;
  if (FConnected) channelTrace(QStringLiteral("*** Connection status: Disconnected."));
  // Raised before the reader is deleted, so any of its signals still queued to this thread are
  // ignored by the lambdas.
  ++FGeneration;
  FConnected = false;
  QMetaObject::invokeMethod(
      FReader, [r = FReader] { delete r; }, Qt::BlockingQueuedConnection);
  FReader = nullptr;
  FThread->quit();
  FThread->wait();
  FThread.reset();
}
