/*
 * Wraps a liburing ring for batched opens and closes. The constructor leaves the ring null when
 * io_uring_queue_init fails, which available() reports. queueOpen and queueClose each prepare one
 * submission entry carrying the caller's tag and add to FQueued. submit then hands that count to
 * the kernel and waits until every one of them has come back through the callback.
 */
#include "engine/filering.h"

#include <liburing.h>
#include <cerrno>

TFileRing::TFileRing(unsigned entries) {
  auto ring = std::make_unique<io_uring>();
  if (io_uring_queue_init(entries, ring.get(), 0) != 0) return;
  // The kernel may round the asked size up to a power of two, so capacity() reports the size
  // actually granted.
  FEntries = ring->sq.ring_entries;
  FRing = std::move(ring);
}

TFileRing::~TFileRing() {
  if (FRing) io_uring_queue_exit(FRing.get());
}

void TFileRing::queueOpen(int dirFd, const char* path, int flags, std::uint64_t tag) {
  io_uring_sqe* sqe = io_uring_get_sqe(FRing.get());
  io_uring_prep_openat(sqe, dirFd, path, flags, 0);
  io_uring_sqe_set_data64(sqe, tag);
  ++FQueued;
}

void TFileRing::queueClose(int fd, std::uint64_t tag) {
  io_uring_sqe* sqe = io_uring_get_sqe(FRing.get());
  io_uring_prep_close(sqe, fd);
  io_uring_sqe_set_data64(sqe, tag);
  ++FQueued;
}

bool TFileRing::submit(const std::function<void(std::uint64_t, int)>& done) {
  const unsigned count = FQueued;
  if (count == 0) return true;
  // Cleared first, so a failed submit leaves nothing counted for the next batch.
  FQueued = 0;
  unsigned reaped = 0;
  while (reaped < count) {
    // Submits what is not in the kernel yet and waits for the rest to be done.
    const int rc = io_uring_submit_and_wait(FRing.get(), count - reaped);
    // An interrupted wait loops again, asking only for what is still out: with 64 queued and 40
    // reaped, the next call waits for 24.
    if (rc < 0 && rc != -EINTR) return false;
    io_uring_cqe* cqe = nullptr;
    unsigned head = 0;
    unsigned seen = 0;
    io_uring_for_each_cqe(FRing.get(), head, cqe) {
      done(io_uring_cqe_get_data64(cqe), cqe->res);
      ++seen;
    }
    // Marks the reported completions consumed so their slots can be reused.
    io_uring_cq_advance(FRing.get(), seen);
    reaped += seen;
  }
  return true;
}
