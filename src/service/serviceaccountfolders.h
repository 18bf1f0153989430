// What the service's account must be able to write in the service's home, and nothing more: the
// diagnostic log folder ("Carvoth/Tolvane/logs/" and what is in it), the temporary folder
// ("tmp/" and what is in it) and the record of kept list files ("Carvoth/Tolvane/
// tolvane-list-files"). When the account changes, these pass to the new account (root when the
// service runs as root); the settings document and store stay root's, so the account can never
// change what root would run after a change back.
//
// The walk goes by descriptor from the home down, never follows a link (a link is left as it is,
// and so is whatever it points to) and changes owners with fchownat(AT_SYMLINK_NOFOLLOW).
#pragma once

#include <QString>

#include <sys/types.h>

// Gives the folders above to the account uid (and group gid; -1 keeps the groups); empty when
// done, else what failed (the rest is still done). Only root can do it.
QString giveServiceFoldersTo(uid_t uid, gid_t gid);
// The same for an account name (empty or "root": root), groups kept; an unknown account is an
// error.
QString giveServiceFoldersTo(const QString& account);
