/*
 * Opens a loopback TCP listener that never accepts, so connections wait unanswered in its backlog
 * of 4. Binding port zero lets the kernel choose a free port, which getsockname then reads back;
 * on any failure FPort stays 0.
 */
#include "silenthost.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace testenv {
TSilentHost::TSilentHost() : FSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (FSocket.get() < 0 || ::bind(FSocket.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(FSocket.get(), 4) != 0 ||
      ::getsockname(FSocket.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "no silent host on 127.0.0.1";
    return;
  }
  FPort = ntohs(addr.sin_port);
}
}  // namespace testenv
