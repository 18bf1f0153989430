// The one walk of a folder tree, for everything that lists trees: the existing-file scan and the
// folder test, the polling monitor's local listing and the change-notification monitor's watches.
// It opens each subfolder relative to its parent's descriptor, never follows a symbolic link to a
// folder below the root (the root itself is followed), never enters a pseudo file system (proc,
// sysfs, ...), and resolves the kinds of entries the file system leaves unknown. Names are bytes.
#pragma once

#include <QByteArray>

#include "watch/mounttable.h"

class TTreeVisitor {
 public:
  virtual ~TTreeVisitor() = default;
  // A folder is about to be read (the root first); path ends in "/" and fd is open on it. false:
  // its entries are not read (nor its subfolders).
  virtual bool enterFolder(const QByteArray& path, int fd) {
    (void)path;
    (void)fd;
    return true;
  }
  // One entry that is no folder to enter: a regular file, a link (to a file, a folder or
  // nothing), a FIFO, a device... type is the dirent type (DT_REG, DT_LNK, ...; never
  // DT_UNKNOWN). dirFd is the folder's descriptor, for fstatat(dirFd, name).
  virtual void entry(const QByteArray& folder, const char* name, unsigned char type, int dirFd) = 0;
  // A subfolder met in a listing, before it is walked (when the walk is recursive). false: skip it.
  virtual bool subfolder(const QByteArray& folder, const char* name) {
    (void)folder;
    (void)name;
    return true;
  }
  // A folder that could not be opened or read to its end (the root included): the system's error.
  virtual void failed(const QByteArray& path, int error) {
    (void)path;
    (void)error;
  }
  // Checked between entries: true ends the walk.
  virtual bool cancelled() const { return false; }
};

class TTreeWalk final {
 public:
  // woAsListed: entries in the order the folder lists them, a subfolder walked where it is met.
  // woSubfoldersFirst: a folder's subfolders are walked before its other entries are reported.
  enum TOrder { woAsListed, woSubfoldersFirst };

  // mounts: the pseudo file systems to keep out of (read when null).
  TTreeWalk(bool recursive, TOrder order, const TMountTable* mounts = nullptr);

  // Walks the tree below root (with or without a trailing "/"). False when the root itself could
  // not be read (failed() was told why) or a folder's listing broke off with an I/O error.
  // followRoot: a root that is a symbolic link to a folder is walked (else it is not).
  bool walk(const QByteArray& root, TTreeVisitor& visitor, bool followRoot = true);

 private:
  bool walkFolder(int fd, const QByteArray& path, TTreeVisitor& visitor);

  bool FRecursive;
  TOrder FOrder;
  TMountTable FOwnMounts;
  const TMountTable* FMounts;
  bool FIoError = false;
};
