// The mounted file systems, read once from /proc/self/mountinfo: the one place that knows which
// file systems are pseudo ones (never entered by a recursive walk), which mount holds a folder,
// and whether a file system records every access.
#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QByteArrayList>
#include <vector>

struct TMount {
  QByteArray Point;        // where it is mounted (unescaped)
  QByteArray Type;         // "ext4", "proc", ...
  QByteArrayList Options;  // the mount's own options ("rw", "relatime", ...)
  dev_t Device = 0;
};

class TMountTable final {
 public:
  // The mounts of this process now (empty when /proc cannot be read).
  static TMountTable read();
  // A mountinfo text (tests).
  static TMountTable parse(const QByteArray& mountinfo);

  const std::vector<TMount>& mounts() const { return FMounts; }
  // The mount that holds an absolute path without links: the last mounted of the longest mount
  // points above it. Null when none does.
  const TMount* mountOf(const QByteArray& realPath) const;
  // proc, sysfs, devtmpfs, devpts, cgroup, debugfs, tracefs, securityfs.
  static bool isPseudoType(const QByteArray& type);
  bool isPseudoDevice(dev_t device) const;
  // Mounted without relatime and without noatime: every access changes the access time.
  static bool recordsEveryAccess(const TMount& mount);

 private:
  std::vector<TMount> FMounts;
};
