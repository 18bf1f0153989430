// Who besides this account can change a file or a folder. Tolvane runs beside other accounts and
// its service as root: a file another account can create, replace or write is never taken as
// configuration, a record of what to delete, or the place a fixed name is written to.
//
// "This account" is the effective user. Root is trusted by every account (it can change anything
// anyway). A group is trusted when it is the account's own effective group, or the service group
// "tolvane" and the account belongs to it: its members configure the service by design.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// The file or folder belongs to this account or to root.
bool ownedByUsOrRoot(const struct stat& st);
// Another account can change it: it belongs to another account, or its mode lets others (or an
// untrusted group) write it.
bool changeableByOthers(const struct stat& st);
// Whether another account can add, replace or rename entries of the folder that holds path (the
// folder as the kernel resolves it). A folder that cannot be looked at counts as shared.
bool inSharedFolder(const QByteArray& path);
// A private folder of this account: a folder (not a link), owned by this account, no access for
// anybody else (mode 0700 or less). Looked at without following a link in its last component.
bool isPrivateFolder(const QByteArray& path);
// Why a file with this status may not serve as configuration (empty when it may): it must belong
// to this account or root and no other account may write it.
QString configurationRefusal(const struct stat& st);
// "uid N (name)" for messages.
QString fileOwnerText(uid_t uid);
