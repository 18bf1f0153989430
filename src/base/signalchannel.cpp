#include "base/signalchannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace {
int gWriteFd = -1;

void onUnixSignal(int signo) {
  const int saved = errno;
  const char byte = char(signo);
  [[maybe_unused]] const ssize_t n = ::write(gWriteFd, &byte, 1);
  errno = saved;
}
}  // namespace

TSignalChannel::TSignalChannel() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return;
  gWriteFd = fds[0];
  FRead = fds[1];
}

TSignalChannel::~TSignalChannel() {
  for (int i = 0; i < FCaughtCount; ++i) std::signal(FCaught[i], SIG_DFL);
  if (FRead >= 0) {
    ::close(gWriteFd);
    ::close(FRead);
    gWriteFd = FRead = -1;
  }
}

void TSignalChannel::catchSignal(int signo, bool unlessIgnored) {
  if (FRead < 0 || FCaughtCount == int(sizeof FCaught / sizeof FCaught[0])) return;
  struct sigaction old {};
  if (unlessIgnored && ::sigaction(signo, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = onUnixSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (::sigaction(signo, &sa, nullptr) == 0) FCaught[FCaughtCount++] = signo;
}

bool TSignalChannel::pending() const {
  if (FRead < 0) return false;
  pollfd p{FRead, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

int TSignalChannel::take() {
  char byte = 0;
  if (FRead < 0 || ::read(FRead, &byte, 1) != 1) return 0;
  return int(static_cast<unsigned char>(byte));
}
