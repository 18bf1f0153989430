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

// Kinds of file a caller accepts from openNamedFile, and what else it asks of them.
enum TFileKind : unsigned {
  fkRegular = 1,
  fkPipe = 2,
  // A symbolic link is followed when it lies in a folder no other account can change (so this
  // account or root made it); elsewhere it is refused. Without this flag every link is refused.
  fkTrustedLink = 4,
  // Configuration: only a file that belongs to this account or root and that no other account can
  // write.
  fkConfiguration = 8,
};

// Opens a file named by a document, the command line or the program itself. O_NONBLOCK | O_NOCTTY
// | O_CLOEXEC | O_NOFOLLOW are added to flags, so neither a FIFO without a peer nor a device can
// hold the caller up, no terminal becomes the controlling one and no link is followed (see
// fkTrustedLink); then the file is checked on the descriptor itself (a look at the name before the
// open could be raced): a file of a kind outside kinds is refused, and in a folder another account
// can write only a file of this account or root with no second name (hard link) is taken, so a
// name that account put there first never decides what is read or written. O_TRUNC is not passed
// to open(): a regular file is truncated once it has passed the checks.
// On failure the result holds no descriptor and *reason says why ("No such file or directory",
// "it is a FIFO, not a regular file", "it is a symbolic link"); st, when given, receives the
// file's status.
TFd openNamedFile(const QByteArray& path, int flags, unsigned kinds, QString* reason,
                  struct stat* st = nullptr, mode_t mode = 0644);
