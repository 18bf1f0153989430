#include "service/servicelogworker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

#include "base/exception.h"
#include "logging/logger.h"
#include "service/peeraccount.h"
#include "service/servicelogconnection.h"
#include "service/servicelogqueues.h"
#include "service/servicelogwire.h"
#include "service/socketlistener.h"
#include "service/socketstream.h"

namespace {
// Connections a turn of the event loop accepts: a flood of them cannot keep the thread from the
// clients' exchanges (the listener is still readable and comes back at the next turn).
constexpr int kAcceptsPerTurn = 16;
// How long an account's standing (root, the service's account, a member of "tolvane") is kept.
constexpr std::chrono::seconds kAccountCheckInterval{60};
constexpr size_t kMaxAccounts = 4096;
constexpr int kRefusalCheckMs = 5000;
}  // namespace

TServiceLogWorker::TServiceLogWorker(const TLiveLog& liveLog, TServiceLogQueues& queues)
    : FLiveLog(liveLog), FQueues(queues), FReplyTimeoutMs(kServiceLogReplyTimeoutMs) {}

TServiceLogWorker::~TServiceLogWorker() { stop(); }

bool TServiceLogWorker::start(int fd, QString* error) {
  // Background work: a wake-up from the engine's thread must not take that thread's processor
  // away from it (no wake-up preemption for batch threads); the channel runs beside it or next.
  const sched_param batch{};
  ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &batch);
  if (fd < 0) {
    *error = QStringLiteral("no socket");
    return false;
  }
  FServer = new TSocketListener(TFd(fd), this);
  // Refusals not told yet are told once their account's minute is over.
  FRefusalTimer = new QTimer(this);
  FRefusalTimer->setInterval(kRefusalCheckMs);
  connect(FRefusalTimer, &QTimer::timeout, this, &TServiceLogWorker::tellRefusals);
  connect(FServer, &TSocketListener::pendingConnections, this, &TServiceLogWorker::acceptConnections);
  // A wake-up left over from an earlier activation would hold back the next ones.
  FQueues.woken();
  auto* wake = new QSocketNotifier(FQueues.wakeFd(), QSocketNotifier::Read, FServer);
  connect(wake, &QSocketNotifier::activated, this, &TServiceLogWorker::pump);
  return true;
}

void TServiceLogWorker::stop() {
  // Closing a connection takes it out of the list (connectionClosed).
  while (!FConnections.empty()) {
    TServiceLogConnection* c = FConnections.back();
    c->stop();
    if (!FConnections.empty() && FConnections.back() == c) FConnections.pop_back();
    delete c;
  }
  delete FServer;
  FServer = nullptr;
  FTraffic.open(QString());
}

void TServiceLogWorker::pump() {
  FQueues.woken();
  // A connection that closes while pumping leaves the list: work on a copy.
  const std::vector<TServiceLogConnection*> connections = FConnections;
  for (TServiceLogConnection* c : connections)
    if (c->isOpen()) c->pump();
}

void TServiceLogWorker::acceptConnections() {
  for (int taken = 0; FServer && taken < kAcceptsPerTurn; ++taken) {
    TFd fd = FServer->accept();
    if (fd.get() < 0) break;
    try {
      if (!admitted(fd.get())) continue;  // closed as it goes
      auto socket = std::make_unique<TSocketStream>(std::move(fd));
      auto* c = new TServiceLogConnection(std::move(socket), FQueues, FTraffic, FReplyTimeoutMs, this);
      FConnections.push_back(c);
      connect(c, &TServiceLogConnection::closed, this, [this, c] { connectionClosed(c); });
      c->begin(FLiveLog);
    } catch (const std::exception& e) {
      logError(QStringLiteral("Service log connection failed: "), &e);
    }
  }
}

bool TServiceLogWorker::admitted(int fd) {
  sockaddr_in peer{}, local{};
  socklen_t peerLength = sizeof peer, localLength = sizeof local;
  const bool ipv4 = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
                    peer.sin_family == AF_INET && local.sin_family == AF_INET;
  char address[INET_ADDRSTRLEN] = {};
  if (ipv4) ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
  const QString peerText =
      QString::fromLatin1(address) + QLatin1Char(':') + QString::number(ntohs(peer.sin_port));
  std::optional<uid_t> owner;
  QString failure;
  if (ipv4) {
    try {
      // The client's socket: its own end is the peer's address.
      owner = tcpSocketOwner(ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port), ntohl(local.sin_addr.s_addr),
                             ntohs(local.sin_port));
    } catch (const std::exception& e) {
      failure = QStringLiteral(": ") + exceptionMessage(e);
    }
  }
  if (!owner) {
    refused(-1, QString(), peerText, QStringLiteral("its account cannot be found") + failure);
    return false;
  }
  const TAccount& a = account(*owner);
  if (a.Allowed) return true;
  refused(
      qint64(*owner), a.Text, peerText,
      QStringLiteral("account %1 is neither root, the service's account nor a member of group \"tolvane\"")
          .arg(a.Text));
  return false;
}

const TServiceLogWorker::TAccount& TServiceLogWorker::account(uid_t uid) {
  const auto now = std::chrono::steady_clock::now();
  const auto it = FAccounts.find(uid);
  if (it != FAccounts.end() && now - it->second.Checked < kAccountCheckInterval) return it->second;
  // Forgotten now and then, so that no number of accounts makes it grow without end.
  if (it == FAccounts.end() && FAccounts.size() >= kMaxAccounts) FAccounts.clear();
  return FAccounts[uid] = TAccount{isChannelAccount(uid, FServiceAccount), accountText(uid), now};
}

void TServiceLogWorker::refused(qint64 account, const QString& accountText, const QString& peer,
                                const QString& reason) {
  if (const auto report = FRefusals.refused(account, accountText, peer, reason, TRefusalLog::TClock::now()))
    logWarning(TRefusalLog::text(*report));
  if (FRefusals.pending() && FRefusalTimer && !FRefusalTimer->isActive()) FRefusalTimer->start();
}

void TServiceLogWorker::tellRefusals() {
  for (const TRefusalLog::TReport& report : FRefusals.due(TRefusalLog::TClock::now()))
    logWarning(TRefusalLog::text(report));
  if (!FRefusals.pending()) FRefusalTimer->stop();
}

void TServiceLogWorker::connectionClosed(TServiceLogConnection* connection) {
  const auto it = std::find(FConnections.begin(), FConnections.end(), connection);
  if (it == FConnections.end()) return;
  FConnections.erase(it);
  connection->deleteLater();
}
