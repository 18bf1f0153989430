// A named lock that other processes can see: a lock file held open (close-on-exec) for as long as
// the object lives, with a shared flock on it. Every instance of the program holds the same file
// this way, so a second start can tell that another process holds it (heldElsewhere), and an
// installer can tell that the program runs. These are the program's named mutexes: "Tolvane" in
// the user's runtime folder, and "Global\Tolvane" in the machine's lock folder.
//
// The file is opened without O_CREAT when it exists, so a lock file that another account made in
// a sticky, world-writable folder (fs.protected_regular) is still opened; links are not followed
// and only a regular file is used.
#pragma once

#include <QString>
#include <memory>

#include "base/unixfd.h"

class TNamedLock final {
 public:
  // Takes the lock of folder + name + ".lock". Null (with the reason in *error) when the file
  // cannot be opened or locked.
  static std::unique_ptr<TNamedLock> take(const QString& folder, const QString& name, QString* error);
  // Whether a process (another one, or another lock object of this one) holds that lock now.
  static bool isHeld(const QString& folder, const QString& name);

  // True when another holder existed at the moment this one was taken.
  bool heldElsewhere() const { return FHeldElsewhere; }
  const QString& path() const { return FPath; }

 private:
  TNamedLock(int fd, QString path, bool heldElsewhere)
      : FFd(fd), FPath(std::move(path)), FHeldElsewhere(heldElsewhere) {}
  TFd FFd;
  QString FPath;
  bool FHeldElsewhere;
};

// Folder of the per-user locks: RuntimeFolder() (XDG_RUNTIME_DIR when private to the account,
// else the private temporary folder; ends in "/").
QString userLockFolder();
// Folder of the machine-wide locks: /run/lock, else /tmp (ends in "/").
QString globalLockFolder();
