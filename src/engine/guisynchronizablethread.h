// Base of worker threads that hand calls to the main thread (the runners of started commands).
// The thread is started with Start() once the derived object is fully built, runs Execute() and
// ends; Terminate() asks it to stop (Terminated(), and a wake-up descriptor a body can poll) and
// drops its queued calls, as does destruction. A derived class's destructor must make sure its
// thread has ended (Terminate() + WaitFor()), because Execute() belongs to the derived part.
#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/threadguisynchelper.h"

class TGUISynchronizableThread {
 public:
  TGUISynchronizableThread();
  virtual ~TGUISynchronizableThread();
  TGUISynchronizableThread(const TGUISynchronizableThread&) = delete;
  TGUISynchronizableThread& operator=(const TGUISynchronizableThread&) = delete;

  // The process-wide helper. Created on first use, which must be on the main thread (the engine
  // calls it once at start-up); freed when the application object goes.
  static TThreadGUISyncHelper* Helper();

  void Start();
  // Marks the thread as asked to stop, wakes TerminateEvent() and drops its queued calls.
  void Terminate();
  bool Terminated() const { return FTerminated.load(); }
  // Waits until Execute() has returned; true when it has. timeoutMs < 0 waits for ever.
  bool WaitFor(int timeoutMs = -1);
  bool Finished() const;
  // Readable (eventfd) once Terminate() was called; for bodies that block in poll().
  int TerminateEvent() const { return FTerminateFd; }

 protected:
  virtual void Execute() = 0;
  // Runs when Terminate() is called, after the flag is set.
  virtual void TerminatedSet();
  // Runs method on the main thread and waits for it (at once when called on the main thread).
  void SyncMethod(const TThreadMethod& method);
  // Joins the thread (derived destructors call this after WaitFor()).
  void Join();

 private:
  void Run();
  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  int FTerminateFd = -1;
  mutable std::mutex FStateLock;
  std::condition_variable FStateChanged;
  bool FFinished = false;
};
