// Paths of any length. The system takes at most PATH_MAX (4096) bytes of a path in one call, yet
// a tree may be deeper than that: these helpers walk a longer path in steps, each step relative to
// a descriptor of the folder reached so far, so a deep name is looked at exactly as a short one
// would be. Paths shorter than PATH_MAX go to the system in one call.
#pragma once

#include <sys/stat.h>
#include <QByteArray>

// fstatat() for a path of any length; flags as fstatat takes them (AT_SYMLINK_NOFOLLOW). 0 or -1
// with errno set.
int statPath(const QByteArray& path, struct stat* st, int flags = 0);
// openat() for a path of any length (relative paths start at the current folder). A descriptor
// or -1 with errno set.
int openPath(const QByteArray& path, int flags, mode_t mode = 0);
