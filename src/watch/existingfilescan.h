// The existing-file scan of a watch session start ("HandleExisting") and of the folder test: every
// entry of a folder, in the order the system lists them, and of its subfolders when asked. It never
// enters a pseudo file system (proc, sysfs, devtmpfs, devpts, cgroup, debugfs, tracefs,
// securityfs) and never follows a symbolic link to a folder below the named root. Names are
// bytes, as the kernel gives them.
#pragma once

#include <QByteArray>
#include <atomic>
#include <functional>

class TFileFilter;

struct TExistingFileScan {
  const TFileFilter* Filter = nullptr;  // null: every name matches
  bool SubFolders = false;
  // Called for every file whose name passes the filter.
  std::function<void(const QByteArray& fullName)> OnMatch;
  // Reporting callback (the folder test): every scanned folder (as matching) and every file with
  // its result. When set, OnMatch is not called and nothing is logged for mismatches.
  std::function<void(const QByteArray& fullName, bool isFile, bool matched)> Report;

  // The scan ends early once this becomes true (null: it runs to its end).
  const std::atomic<bool>* Cancelled = nullptr;

  // folder ends in "/". Files that fail the filter log "does not meet file spec. skipping: %s" at
  // debug level when there is no reporting callback.
  void scan(const QByteArray& folder) const;
};
