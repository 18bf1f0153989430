// Which account owns a TCP socket of this machine, asked of the kernel's socket diagnostics
// (NETLINK_SOCK_DIAG, inet_diag), and whether that account may use the service log channel.
//
// The channel carries the service's live log and feeds the desktop lines it shows as the
// service's, so both ends check the other: the service serves only the accounts below, and the
// desktop trusts only a listener they own. The kernel reports the account that created a socket;
// a socket without a file (already closed by its owner) reports none.
#pragma once

#include <sys/types.h>
#include <QString>
#include <optional>
#include <vector>

// The owner of the IPv4 TCP socket whose own end is localAddress:localPort and whose other end
// is remoteAddress:remotePort (host order); none when there is no such socket or it is closed.
// Throws TException when the kernel cannot be asked.
std::optional<uid_t> tcpSocketOwner(quint32 localAddress, quint16 localPort, quint32 remoteAddress,
                                    quint16 remotePort);
// The owners of every TCP listener that could take a connection to 127.0.0.1:port (bound to
// 127.0.0.1 or 0.0.0.0, or to ::, ::ffff:127.0.0.1 or ::ffff:0.0.0.0). Throws TException when the
// kernel cannot be asked.
std::vector<uid_t> loopbackListenerOwners(quint16 port);
// Root, the process's own effective account, serviceAccount (unless (uid_t)-1) or a member of
// the group "tolvane" (its primary group or a supplementary one).
bool isChannelAccount(uid_t uid, uid_t serviceAccount);
// "name (uid)", or the number alone for an account without a name.
QString accountText(uid_t uid);
