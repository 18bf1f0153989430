// A file descriptor owned for its scope, a write that carries on after short writes and
// interruptions, and the one way to open a file that a document or the command line names.
#pragma once

#include <QByteArray>
#include <QString>
#include <utility>

#include <sys/stat.h>

class TFd final {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd();
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  TFd(TFd&& other) noexcept : FFd(other.release()) {}
  TFd& operator=(TFd&& other) noexcept;
  int get() const { return FFd; }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = FFd;
    FFd = -1;
    return fd;
  }
  // Closes the descriptor held and holds fd instead.
  void reset(int fd = -1);
  // Closes now and returns close()'s result: a delayed write error can surface here.
  int close();

 private:
  int FFd;
};

// Writes all bytes to fd; false (errno set) on the first failure other than EINTR.
bool writeAll(int fd, const char* data, qsizetype size);
inline bool writeAll(int fd, const QByteArray& data) { return writeAll(fd, data.constData(), data.size()); }

// Kinds of file a caller accepts from openNamedFile.
enum TFileKind : unsigned { fkRegular = 1, fkPipe = 2 };

// Opens a file named by a document or the command line. O_NONBLOCK | O_NOCTTY | O_CLOEXEC are
// added to flags, so neither a FIFO without a peer nor a device can hold the caller up and no
// terminal becomes the controlling one; then the kind is checked on the descriptor itself (a look
// at the name before the open could be raced). A file of a kind outside kinds is refused. O_TRUNC
// is not passed to open(): a regular file is truncated once its kind is known.
// On failure the result holds no descriptor and *reason says why ("No such file or directory",
// "it is a FIFO, not a regular file"); st, when given, receives the file's status.
TFd openNamedFile(const QByteArray& path, int flags, unsigned kinds, QString* reason,
                  struct stat* st = nullptr, mode_t mode = 0644);
