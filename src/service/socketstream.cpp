/*
 * Implements TSocketStream over a non-blocking descriptor with a read notifier and a write
 * notifier. readable() fills FInput for readAll(). write() sends at once when nothing is queued
 * and queues the rest in FOutput from FOutputPos, which writable() drains while the write notifier
 * is on. close() is the one path that emits closed(), and it runs abort() first, so a second close
 * finds the stream shut and stays silent.
 */
#include "service/socketstream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>

namespace {
// What one readable turn reads at most: a peer that keeps sending cannot hold the thread; the
// rest is read at the next turn.
constexpr qsizetype kMaxReadPerTurn = 1024 * 1024;

// Errors that mean the peer went away; they give an empty reason in closed().
bool peerEnded(int error) { return error == ECONNRESET || error == EPIPE; }

// The address and port of one end, the peer or this side. An IPv6 end fills only Port and Text;
// when the lookup fails, Text is ":0".
TSocketStream::TEnd endOf(int fd, bool peer) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* a = reinterpret_cast<sockaddr*>(&address);
  TSocketStream::TEnd end;
  char text[INET6_ADDRSTRLEN] = {};
  if ((peer ? ::getpeername(fd, a, &length) : ::getsockname(fd, a, &length)) != 0) {
    // unknown: ":0"
  } else if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    end.IPv4 = true;
    end.Address = ntohl(in.sin_addr.s_addr);
    end.Port = ntohs(in.sin_port);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    end.Port = ntohs(in6.sin6_port);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
  }
  end.Text = QString::fromLatin1(text) + QLatin1Char(':') + QString::number(end.Port);
  return end;
}
}  // namespace

TSocketStream::TSocketStream(TFd fd, QObject* parent) : QObject(parent), FFd(std::move(fd)) {
  // An invalid descriptor gives a closed stream with no notifiers; the other methods check
  // isOpen() before touching them.
  if (FFd.get() < 0) return;
  FPeer = endOf(FFd.get(), true);
  FLocal = endOf(FFd.get(), false);
  const int flags = ::fcntl(FFd.get(), F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(FFd.get(), F_SETFL, flags | O_NONBLOCK);
  FReadNotifier = new QSocketNotifier(FFd.get(), QSocketNotifier::Read, this);
  connect(FReadNotifier, &QSocketNotifier::activated, this, &TSocketStream::readable);
  FWriteNotifier = new QSocketNotifier(FFd.get(), QSocketNotifier::Write, this);
  FWriteNotifier->setEnabled(false);
  connect(FWriteNotifier, &QSocketNotifier::activated, this, &TSocketStream::writable);
}

TSocketStream::~TSocketStream() { abort(); }

void TSocketStream::setLowDelay() {
  const int on = 1;
  if (isOpen()) ::setsockopt(FFd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

QByteArray TSocketStream::readAll() { return std::exchange(FInput, QByteArray()); }

void TSocketStream::write(QByteArrayView bytes) {
  if (!isOpen() || FFailing || bytes.isEmpty()) return;
  qsizetype sent = 0;
  // Sending at once only when nothing is queued keeps the bytes in order; otherwise they go behind
  // the queue.
  if (bytesToWrite() == 0) {
    sent = sendSome(bytes.data(), bytes.size());
    // A failed send does not close the stream here; failed() closes it from the event loop.
    if (sent < 0) {
      failed(errno);
      return;
    }
    // All taken: nothing is queued and the write notifier stays off.
    if (sent == bytes.size()) return;
  } else if (FOutputPos > FOutput.size() / 2) {
    FOutput.remove(0, FOutputPos);
    FOutputPos = 0;
  }
  FOutput.append(bytes.data() + sent, bytes.size() - sent);
  FWriteNotifier->setEnabled(true);
}

qsizetype TSocketStream::sendSome(const char* data, qsizetype size) {
  qsizetype sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(FFd.get(), data + sent, size_t(size - sent), MSG_NOSIGNAL);
    if (n >= 0) {
      sent += n;
      continue;
    }
    if (errno == EINTR) continue;
    // A full kernel buffer ends the loop with the partial count; other errors give -1 with errno
    // left by send.
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    return -1;
  }
  return sent;
}

void TSocketStream::writable() {
  if (!isOpen()) return;
  const qsizetype sent = sendSome(FOutput.constData() + FOutputPos, bytesToWrite());
  if (sent < 0) {
    const int error = errno;
    close(peerEnded(error) ? QString() : QString::fromLocal8Bit(std::strerror(error)));
    return;
  }
  FOutputPos += sent;
  // Everything is sent: the buffer is released and the write notifier switched off, so it stops
  // firing on a socket that stays writable.
  if (bytesToWrite() == 0) {
    FOutput = QByteArray();
    FOutputPos = 0;
    FWriteNotifier->setEnabled(false);
  }
}

void TSocketStream::readable() {
  if (!isOpen() || FFailing) return;
  char buffer[65536];
  bool ended = false;
  int error = 0;
  qsizetype got = 0;
  // Reads up to kMaxReadPerTurn over several recv calls.
  while (got < kMaxReadPerTurn) {
    const ssize_t n = ::recv(FFd.get(), buffer, sizeof buffer, 0);
    if (n > 0) {
      FInput.append(buffer, n);
      got += n;
      if (size_t(n) < sizeof buffer) break;  // drained; an end behind the data is seen next turn
      continue;
    }
    // Zero bytes is an orderly end by the peer.
    if (n == 0) {
      ended = true;
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ended = true;
      error = errno;
    }
    break;
  }
  if (got > 0) {
    emit readyRead();
    // A readyRead slot may close or abort the stream, so the end is handled only if the stream is
    // still open.
    if (!isOpen()) return;
  }
  if (ended) close(error == 0 || peerEnded(error) ? QString() : QString::fromLocal8Bit(std::strerror(error)));
}

void TSocketStream::failed(int error) {
  // Told from the event loop: the writer may be in the middle of handling what it read.
  FFailing = true;
  FReadNotifier->setEnabled(false);
  FWriteNotifier->setEnabled(false);
  const QString reason = peerEnded(error) ? QString() : QString::fromLocal8Bit(std::strerror(error));
  // reason is built now, while error holds the failing errno, and is captured by value.
  QTimer::singleShot(0, this, [this, reason] { close(reason); });
}

void TSocketStream::close(const QString& reason) {
  if (!isOpen()) return;
  // The descriptor is already invalid when the slots run, so closed() is emitted once.
  abort();
  emit closed(reason);
}

// The destructor calls this too. The early return covers a stream that was already closed,
// including one made with an invalid descriptor.
void TSocketStream::abort() {
  if (!isOpen()) return;
  FReadNotifier->setEnabled(false);
  FWriteNotifier->setEnabled(false);
  FFd.reset();
  FInput = QByteArray();
  FOutput = QByteArray();
  FOutputPos = 0;
}
