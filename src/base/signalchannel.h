// Unix signals for the main thread. The handler only writes the signal's number into a
// socketpair; the owner reads the other end: through a QSocketNotifier once the event loop runs,
// and by poll() in any wait of the start-up (a parameter pipe). Created first thing in main, so a
// signal that arrives while the program is still starting waits there until it is answered
// instead of being lost or killing the program half-way. One object per process.
#pragma once

class TSignalChannel final {
 public:
  TSignalChannel();
  // Gives every caught signal its default action back and closes the socketpair.
  ~TSignalChannel();
  TSignalChannel(const TSignalChannel&) = delete;
  TSignalChannel& operator=(const TSignalChannel&) = delete;

  // Catches signo from now on. With unlessIgnored, a signal that was ignored when the program
  // started stays ignored (SIGHUP under nohup).
  void catchSignal(int signo, bool unlessIgnored = false);
  // Readable while a caught signal waits to be taken; -1 when the channel could not be made.
  int readFd() const { return FRead; }
  // True while a caught signal waits; does not take it.
  bool pending() const;
  // The number of the next waiting signal, 0 when none waits.
  int take();

 private:
  int FRead = -1;
  int FCaught[8] = {};
  int FCaughtCount = 0;
};
