// The console's standard output, written by a thread of its own: a reader that stalls (a pipe
// nobody empties, a terminal on hold) holds up that thread alone, never the watch, its time-outs
// or its signals. The main thread hands over whole lines; they wait in a buffer of at most
// 16 MiB. Only when it is full are lines dropped; they are counted, and the count is said on
// standard error once the output has taken what came before them.
//
// The descriptor's flags are never changed (standard output is shared with the shell and with
// the started commands), so a write blocks the writer until the reader takes it. At the end the
// writer gets a short time to drain; a write still blocked then is interrupted by a signal
// (SIGURG, whose default is to be ignored) sent to the writer thread alone.
#pragma once

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class TOutputWriter final {
 public:
  static constexpr qsizetype kCapacity = qsizetype(16) * 1024 * 1024;

  // fd: where the lines go; errorFd: where dropped lines are counted. failed is called once, on
  // the writer thread, with the errno of a write that failed (EPIPE: nobody reads any more);
  // nothing is written after it.
  TOutputWriter(int fd, int errorFd, std::function<void(int error)> failed, qsizetype capacity = kCapacity);
  // finish() with no time to drain, when it was not called.
  ~TOutputWriter();
  TOutputWriter(const TOutputWriter&) = delete;
  TOutputWriter& operator=(const TOutputWriter&) = delete;

  // Main thread: hands over lineCount lines, each ended by "\n" (or, with newline, one line
  // without its "\n", written as it is: a long line is not copied). Lines that do not fit into
  // the buffer are dropped; an empty buffer takes anything.
  void write(QByteArray lines, qsizetype lineCount, bool newline = false);
  // Waits until everything handed over is written, the output failed or drainTime is up; then
  // ends the thread and says how many lines were dropped, those not written by then included.
  void finish(std::chrono::milliseconds drainTime);
  // Lines dropped so far.
  quint64 droppedLines() const { return FDroppedTotal.load(); }

 private:
  struct TItem {
    QByteArray Data;
    qsizetype Lines = 0;
    bool Newline = false;
    quint64 DroppedBefore = 0;  // lines dropped just before this item
  };

  void run();
  // Writes all of it; false on a failure or, once the end has come, an interruption.
  bool writeAll(int fd, const char* data, qsizetype size);
  void sayDropped(quint64 lines, bool onWriter);

  const int FFd, FErrorFd;
  const std::function<void(int)> FFailed;
  const qsizetype FCapacity;
  std::mutex FLock;
  std::condition_variable FWake;     // the writer: an item or the stop
  std::condition_variable FChanged;  // finish(): an item written, the thread ended
  std::deque<TItem> FQueue;
  qsizetype FBytes = 0;      // queued and being written
  qsizetype FLinesBusy = 0;  // lines of the item being written
  quint64 FDropped = 0;      // dropped since the last item handed over
  bool FFailedOnce = false;  // the output failed: nothing more is written
  bool FExited = false;
  std::atomic<bool> FStop{false};
  std::atomic<quint64> FDroppedTotal{0};
  bool FFinished = false;
  std::thread FThread;
};
