// The one way a worker thread reaches the main thread: calls posted from any thread run on the
// thread that made the hand-over (the main thread), one event each, in the order they were
// posted. Workers hold it shared; detach() (main thread; the destructor does it too) cuts it off:
// calls on their way are destroyed there without running, every later one where it is posted, so
// a worker that outlives its receiver never reaches an object that is gone.
//
// A call catches what it may raise itself: the hand-over knows nobody to report it to.
#pragma once

#include <functional>
#include <mutex>

class THandOver final {
 public:
  // On the receiving thread.
  THandOver();
  ~THandOver();
  THandOver(const THandOver&) = delete;
  THandOver& operator=(const THandOver&) = delete;

  // Receiving thread: nothing runs from now on.
  void detach();
  // Any thread.
  void post(std::function<void()> call);
  // The type of the events that carry the calls (tests deliver them alone with
  // QCoreApplication::sendPostedEvents).
  static int eventType();

 private:
  class TReceiver;
  std::mutex FLock;
  TReceiver* FReceiver;  // a receiving-thread object; null once detached
};
