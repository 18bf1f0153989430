#include "engine/filering.h"

#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {
int setUp(unsigned entries, io_uring_params* p) {
#ifdef __NR_io_uring_setup
  return int(::syscall(__NR_io_uring_setup, entries, p));
#else
  (void)entries;
  (void)p;
  errno = ENOSYS;
  return -1;
#endif
}

int enter(int ring, unsigned toSubmit, unsigned minComplete) {
#ifdef __NR_io_uring_enter
  return int(::syscall(__NR_io_uring_enter, ring, toSubmit, minComplete, IORING_ENTER_GETEVENTS, nullptr, 0));
#else
  (void)ring;
  (void)toSubmit;
  (void)minComplete;
  errno = ENOSYS;
  return -1;
#endif
}

unsigned loadAcquire(const unsigned* p) {
  return std::atomic_ref<const unsigned>(*p).load(std::memory_order_acquire);
}
void storeRelease(unsigned* p, unsigned v) {
  std::atomic_ref<unsigned>(*p).store(v, std::memory_order_release);
}
}  // namespace

TFileRing::TFileRing(unsigned entries) {
  io_uring_params p{};
  TFd ring(setUp(entries, &p));
  if (ring.get() < 0) return;
  // One mapping for both queues (every kernel that has IORING_OP_OPENAT and IORING_OP_CLOSE
  // offers it).
  if (!(p.features & IORING_FEAT_SINGLE_MMAP)) return;
  const std::size_t sqSize = p.sq_off.array + p.sq_entries * sizeof(unsigned);
  const std::size_t cqSize = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
  FRingSize = sqSize > cqSize ? sqSize : cqSize;
  FRingMemory = ::mmap(nullptr, FRingSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring.get(),
                       IORING_OFF_SQ_RING);
  if (FRingMemory == MAP_FAILED) {
    FRingMemory = nullptr;
    return;
  }
  FSqeSize = p.sq_entries * sizeof(io_uring_sqe);
  FSqeMemory = ::mmap(nullptr, FSqeSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring.get(),
                      IORING_OFF_SQES);
  if (FSqeMemory == MAP_FAILED) {
    FSqeMemory = nullptr;
    return;
  }
  auto* base = static_cast<char*>(FRingMemory);
  FSqTail = reinterpret_cast<unsigned*>(base + p.sq_off.tail);
  FSqMask = reinterpret_cast<unsigned*>(base + p.sq_off.ring_mask);
  FSqArray = reinterpret_cast<unsigned*>(base + p.sq_off.array);
  FCqHead = reinterpret_cast<unsigned*>(base + p.cq_off.head);
  FCqTail = reinterpret_cast<unsigned*>(base + p.cq_off.tail);
  FCqMask = reinterpret_cast<unsigned*>(base + p.cq_off.ring_mask);
  FCqes = reinterpret_cast<io_uring_cqe*>(base + p.cq_off.cqes);
  FSqes = static_cast<io_uring_sqe*>(FSqeMemory);
  FEntries = p.sq_entries;
  FRing = std::move(ring);
}

TFileRing::~TFileRing() {
  if (FSqeMemory) ::munmap(FSqeMemory, FSqeSize);
  if (FRingMemory) ::munmap(FRingMemory, FRingSize);
}

io_uring_sqe* TFileRing::next() {
  const unsigned tail = *FSqTail + FQueued;
  const unsigned index = tail & *FSqMask;
  io_uring_sqe* sqe = &FSqes[index];
  std::memset(sqe, 0, sizeof *sqe);
  FSqArray[index] = index;
  ++FQueued;
  return sqe;
}

void TFileRing::queueOpen(int dirFd, const char* path, int flags, std::uint64_t tag) {
  io_uring_sqe* sqe = next();
  sqe->opcode = IORING_OP_OPENAT;
  sqe->fd = dirFd;
  sqe->addr = reinterpret_cast<std::uint64_t>(path);
  sqe->open_flags = std::uint32_t(flags);
  sqe->user_data = tag;
}

void TFileRing::queueClose(int fd, std::uint64_t tag) {
  io_uring_sqe* sqe = next();
  sqe->opcode = IORING_OP_CLOSE;
  sqe->fd = fd;
  sqe->user_data = tag;
}

bool TFileRing::submit(const std::function<void(std::uint64_t, int)>& done) {
  const unsigned count = FQueued;
  if (count == 0) return true;
  storeRelease(FSqTail, *FSqTail + count);
  FQueued = 0;
  unsigned reaped = 0;
  unsigned toSubmit = count;
  bool ok = true;
  while (reaped < count) {
    const int rc = enter(FRing.get(), toSubmit, count - reaped);
    if (rc < 0 && errno != EINTR) {
      ok = false;
      if (toSubmit > 0) break;  // nothing went to the kernel: the caller makes the calls itself
    } else if (rc > 0) {
      toSubmit -= unsigned(rc) < toSubmit ? unsigned(rc) : toSubmit;
    }
    unsigned head = *FCqHead;
    const unsigned tail = loadAcquire(FCqTail);
    for (; head != tail; ++head, ++reaped) {
      const io_uring_cqe& cqe = FCqes[head & *FCqMask];
      done(cqe.user_data, cqe.res);
    }
    storeRelease(FCqHead, head);
    if (!ok) break;
  }
  return ok && reaped == count;
}
