/*
 * Answers which account owns a local TCP socket by asking the kernel's socket diagnostics over
 * netlink, and decides whether an account may use the log channel. askKernel sends one request
 * built by newRequest and passes each reported socket to a callback. tcpSocketOwner looks up one
 * exact IPv4 connection, while loopbackListenerOwners dumps all listeners of both families and
 * keeps those whose bound address accepts a loopback connection. isChannelAccount checks root, the
 * own effective account and the service account, then membership in the channel group through the
 * password and group databases.
 */
#include "service/peeraccount.h"

#include <arpa/inet.h>
#include <grp.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/exception.h"
#include "base/unixfd.h"

namespace {
// Turns an errno value into the C library's text in the local encoding, for exception messages.
QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Laid out as one netlink message, the header directly followed by the inet_diag request, so the
// pair goes out in a single sendto of sizeof TDiagRequest.
struct TDiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 request;
};

// Sends one inet_diag request and hands every socket of the answer to onSocket.
template <typename F>
void askKernel(const TDiagRequest& req, F onSocket) {
  TFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (fd.get() < 0)
    throw TException(QStringLiteral("Cannot open the socket diagnostics: ") + errnoText(errno));
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &req, sizeof req, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
    throw TException(QStringLiteral("Cannot ask the socket diagnostics: ") + errnoText(errno));
  alignas(nlmsghdr) char buffer[32768];
  // Without NLM_F_DUMP the answer arrives in one datagram, so one read is enough; a dump spans
  // several datagrams until NLMSG_DONE, which is why only a dump loops back to recv.
  const bool dump = req.header.nlmsg_flags & NLM_F_DUMP;
  for (;;) {
    ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw TException(QStringLiteral("Cannot read the socket diagnostics: ") + errnoText(errno));
    if (n == 0) return;
    // NLMSG_OK and NLMSG_NEXT walk the messages packed in the received bytes and shrink n as they
    // go, so a truncated trailing message is never read.
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, n); h = NLMSG_NEXT(h, n)) {
      if (h->nlmsg_type == NLMSG_DONE) return;
      if (h->nlmsg_type == NLMSG_ERROR) {
        const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        // ENOENT from an exact lookup means no socket matches; the caller then gets no owner
        // instead of an exception.
        if (e->error == -ENOENT) return;  // no such socket
        throw TException(QStringLiteral("Socket diagnostics failed: ") + errnoText(-e->error));
      }
      // The length check keeps a message shorter than inet_diag_msg from being read as one.
      if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)))
        onSocket(*static_cast<const inet_diag_msg*>(NLMSG_DATA(h)));
    }
    if (!dump) return;
  }
}

TDiagRequest newRequest(quint8 family, quint16 flags, quint32 states) {
  TDiagRequest req{};
  req.header.nlmsg_len = sizeof req;
  req.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  req.header.nlmsg_flags = NLM_F_REQUEST | flags;
  req.request.sdiag_family = family;
  req.request.sdiag_protocol = IPPROTO_TCP;
  // idiag_states is a bit mask of TCP states: ~0u asks for every state, 1u << TCP_LISTEN for
  // listeners only.
  req.request.idiag_states = states;
  // Both cookie words set to INET_DIAG_NOCOOKIE make the kernel match by address and port, not by
  // socket cookie.
  req.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  req.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return req;
}

bool takesLoopback4(quint32 networkAddress) {
  return networkAddress == htonl(INADDR_LOOPBACK) || networkAddress == htonl(INADDR_ANY);
}

bool takesLoopback6(const quint32* a) {
  if (a[0] != 0 || a[1] != 0) return false;
  if (a[2] == 0) return a[3] == 0;  // ::
  return a[2] == htonl(0xffff) && takesLoopback4(a[3]);
}

std::optional<gid_t> channelGroup() {
  group gr{};
  group* found = nullptr;
  std::vector<char> buf(16384);
  while (::getgrnam_r("tolvane", &gr, buf.data(), buf.size(), &found) == ERANGE) buf.resize(buf.size() * 2);
  if (!found) return std::nullopt;
  return found->gr_gid;
}

bool isGroupMember(uid_t uid, gid_t gid) {
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  while (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == ERANGE) buf.resize(buf.size() * 2);
  if (!found) return false;
  // The primary group from the password entry counts before the supplementary list is asked for.
  if (found->pw_gid == gid) return true;
  std::vector<gid_t> groups(64);
  int count = int(groups.size());
  // getgrouplist returns -1 when the list is too short and stores the needed count in count; the
  // vector grows to that plus 64 and the call repeats. On success count holds how many were
  // written.
  while (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(size_t(count) + 64);
    count = int(groups.size());
  }
  for (int i = 0; i < count; ++i)
    if (groups[size_t(i)] == gid) return true;
  return false;
}
}  // namespace

std::optional<uid_t> tcpSocketOwner(quint32 localAddress, quint16 localPort, quint32 remoteAddress,
                                    quint16 remotePort) {
  // Flags 0 make this a single exact lookup rather than a dump, over every TCP state; the
  // host-order arguments are converted to network order as the kernel stores them.
  TDiagRequest req = newRequest(AF_INET, 0, ~0u);
  req.request.id.idiag_src[0] = htonl(localAddress);
  req.request.id.idiag_sport = htons(localPort);
  req.request.id.idiag_dst[0] = htonl(remoteAddress);
  req.request.id.idiag_dport = htons(remotePort);
  std::optional<uid_t> owner;
  // The ports are checked again on the answer; if several answers match, the last one wins.
  askKernel(req, [&](const inet_diag_msg& m) {
    // A socket without an inode has no file any more: closed by its owner, or a time-wait
    // remnant, both reported as root.
    if (m.idiag_inode != 0 && ntohs(m.id.idiag_sport) == localPort && ntohs(m.id.idiag_dport) == remotePort)
      owner = m.idiag_uid;
  });
  return owner;
}

std::vector<uid_t> loopbackListenerOwners(quint16 port) {
  std::vector<uid_t> owners;
  // Both families are dumped because a listener on :: or an IPv4-mapped address also takes IPv4
  // loopback connections.
  for (const quint8 family : {quint8(AF_INET), quint8(AF_INET6)}) {
    const TDiagRequest req = newRequest(family, NLM_F_DUMP, 1u << TCP_LISTEN);
    askKernel(req, [&](const inet_diag_msg& m) {
      if (ntohs(m.id.idiag_sport) != port || m.idiag_state != TCP_LISTEN) return;
      const bool loopback =
          family == AF_INET ? takesLoopback4(m.id.idiag_src[0]) : takesLoopback6(m.id.idiag_src);
      // One entry per matching listener, so an owner may appear more than once, and an empty
      // vector means no listener.
      if (loopback) owners.push_back(m.idiag_uid);
    });
  }
  return owners;
}

bool isChannelAccount(uid_t uid, uid_t serviceAccount) {
  if (uid == 0 || uid == ::geteuid()) return true;
  // uid_t(-1) stands for no service account, so no peer can match it.
  if (serviceAccount != uid_t(-1) && uid == serviceAccount) return true;
  const std::optional<gid_t> gid = channelGroup();
  // Without the channel group only the accounts above qualify.
  return gid && isGroupMember(uid, *gid);
}

QString accountText(uid_t uid) {
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  while (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == ERANGE) buf.resize(buf.size() * 2);
  // An account without a password entry is shown by its number alone.
  if (!found) return QString::number(uid);
  return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
}
