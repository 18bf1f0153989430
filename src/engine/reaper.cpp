/*
 * Reaps commands handed over by reapLater and deletes their list files once they end, on one
 * lazily started thread. reapLater queues under FLock and writes the eventfd; run moves the queue
 * into its own list, reaps those that ended, then polls. The destructor sets FQuit under the lock
 * and writes the eventfd, so run returns and the thread can be joined.
 */
#include "engine/reaper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <cerrno>
#include <cstdint>

#include "logging/uncaught.h"

TReaper& TReaper::instance() {
  static TReaper reaper;
  return reaper;
}

// Non-blocking, so the drain read in run never stalls; each write adds to its counter.
TReaper::TReaper() : FWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TReaper::~TReaper() {
  {
    std::lock_guard<std::mutex> hold(FLock);
    FQuit = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(FWake.get(), &one, sizeof one);
  if (FThread.joinable()) FThread.join();
}

void TReaper::reapLater(pid_t pid, TFd pidFd, const QByteArray& listFile, listfiles::TFileId id) {
  {
    std::lock_guard<std::mutex> hold(FLock);
    FAdded.push_back({pid, std::move(pidFd), listFile, id});
    if (!FThread.joinable())
      FThread = std::thread([this] { threadEntry("the thread that waits for commands", [this] { run(); }); });
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(FWake.get(), &one, sizeof one);
}

void TReaper::run() {
  std::vector<TCommand> commands;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(FLock);
      if (FQuit) return;
      for (TCommand& c : FAdded) commands.push_back(std::move(c));
      FAdded.clear();
    }
    // Whoever has ended is reaped now; its list file goes with it.
    for (auto it = commands.begin(); it != commands.end();) {
      siginfo_t info{};
      const int rc = ::waitid(P_PID, id_t(it->Pid), &info, WEXITED | WNOHANG);
      // ECHILD means the pid is no longer a waitable child, so the command is dropped too instead
      // of being kept forever.
      if ((rc == 0 && info.si_pid == it->Pid) || (rc < 0 && errno == ECHILD)) {
        if (!it->ListFile.isEmpty()) listfiles::commandEnded(it->ListFile, it->Id);
        it = commands.erase(it);
      } else {
        ++it;
      }
    }
    std::vector<pollfd> fds{{FWake.get(), POLLIN, 0}};
    bool look = false;  // a command without a process descriptor is looked at ten times a second
    for (const TCommand& c : commands) {
      if (c.PidFd.get() >= 0)
        fds.push_back({c.PidFd.get(), POLLIN, 0});
      else
        look = true;
    }
    // A 100 ms timeout only when some command lacks a descriptor; otherwise it blocks until one is
    // readable.
    if (::poll(fds.data(), nfds_t(fds.size()), look ? 100 : -1) > 0 && (fds[0].revents & POLLIN)) {
      std::uint64_t count = 0;
      // Reading resets the counter, so the next poll blocks again.
      [[maybe_unused]] const ssize_t n = ::read(FWake.get(), &count, sizeof count);
    }
  }
}
