#include "base/unixfd.h"

#include <unistd.h>
#include <cerrno>

TFd::~TFd() {
  if (FFd >= 0) ::close(FFd);
}

TFd& TFd::operator=(TFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void TFd::reset(int fd) {
  if (FFd >= 0 && FFd != fd) ::close(FFd);
  FFd = fd;
}

int TFd::close() {
  const int r = FFd >= 0 ? ::close(FFd) : 0;
  FFd = -1;
  return r;
}

bool writeAll(int fd, const char* data, qsizetype size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size_t(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= n;
  }
  return true;
}
