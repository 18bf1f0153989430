// A file descriptor owned for its scope, and a write that carries on after short writes and
// interruptions.
#pragma once

#include <QByteArray>

class TFd final {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd();
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  TFd(TFd&& other) noexcept : FFd(other.release()) {}
  int get() const { return FFd; }
  // Gives up ownership: the caller closes the descriptor from now on.
  int release() {
    const int fd = FFd;
    FFd = -1;
    return fd;
  }
  // Closes now and returns close()'s result: a delayed write error can surface here.
  int close();

 private:
  int FFd;
};

// Writes all bytes to fd; false (errno set) on the first failure other than EINTR.
bool writeAll(int fd, const char* data, qsizetype size);
inline bool writeAll(int fd, const QByteArray& data) { return writeAll(fd, data.constData(), data.size()); }
