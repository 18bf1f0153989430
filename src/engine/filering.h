// A small io_uring ring (liburing) for opening and closing many files with few system calls: the
// opens (or closes) of a whole batch go to the kernel in one call, which waits for all of them. On
// this kind of machine a system call costs about a microsecond of its own, so a batch of 64 saves
// most of that for every file. A system without rings (an old kernel, a container that forbids
// them) gives an unavailable ring; the caller then makes the calls one by one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

struct io_uring;

class TFileRing final {
 public:
  // entries: how many operations one submission may hold.
  explicit TFileRing(unsigned entries = 128);
  ~TFileRing();
  TFileRing(const TFileRing&) = delete;
  TFileRing& operator=(const TFileRing&) = delete;

  bool available() const { return FRing != nullptr; }
  unsigned capacity() const { return FEntries; }
  unsigned queued() const { return FQueued; }

  // Queue one operation (at most capacity() before the next submit); tag comes back with its
  // result. path must stay valid until submit() returns.
  void queueOpen(int dirFd, const char* path, int flags, std::uint64_t tag);
  void queueClose(int fd, std::uint64_t tag);
  // Hands everything queued to the kernel and waits until all of it is done; done(tag, result)
  // for each operation (result: the descriptor, 0, or minus the error number). False when the
  // ring failed: the operations not reported are to be made without it.
  bool submit(const std::function<void(std::uint64_t tag, int result)>& done);

 private:
  std::unique_ptr<io_uring> FRing;
  unsigned FEntries = 0;
  unsigned FQueued = 0;
};
