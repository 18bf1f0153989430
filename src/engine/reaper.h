// Reaps the commands that outlived their runs (a run stops waiting at the engine's shutdown, or
// when the watchdog gives it up): once such a command ends it is reaped, so no zombie stays
// behind, and its list file is deleted (see listfilerecord.h). One thread for the whole process
// waits on the commands' process descriptors (without them, on an old kernel, it looks ten times
// a second); it starts with the first such command and is woken and joined when the program ends.
// A command still running then is left to the system, its list file to the record.
#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/unixfd.h"
#include "engine/listfilerecord.h"

class TReaper final {
 public:
  // The process's reaper.
  static TReaper& instance();
  ~TReaper();
  TReaper(const TReaper&) = delete;
  TReaper& operator=(const TReaper&) = delete;

  // Main thread: reaps pid (whose process descriptor pidFd is given over, or -1) when it ends and
  // then deletes listFile (when not empty) if it is still the file of identity id.
  void reapLater(pid_t pid, TFd pidFd, const QByteArray& listFile, listfiles::TFileId id);

 private:
  TReaper();
  void run();

  struct TCommand {
    pid_t Pid;
    TFd PidFd;
    QByteArray ListFile;
    listfiles::TFileId Id;
  };
  std::mutex FLock;
  std::vector<TCommand> FAdded;  // handed over, not taken by the thread yet
  TFd FWake;                     // eventfd: new commands, or the end
  bool FQuit = false;
  std::thread FThread;
};
