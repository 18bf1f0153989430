/*
 * Limits refusal warnings per peer account with a map from account to when it was last told of and
 * the refusals counted since. refused decides for each new refusal whether to warn now, due
 * flushes counts whose interval has passed, and pending says whether any counts still wait for the
 * timer.
 */
#include "service/refusallog.h"

#include <utility>

std::optional<TRefusalLog::TReport> TRefusalLog::refused(qint64 account, const QString& accountText,
                                                         const QString& peer, const QString& reason,
                                                         TClock::time_point now) {
  auto it = FAccounts.find(account);
  // Told of a while ago and quiet since: this one starts anew.
  if (it != FAccounts.end() && it->second.Untold.Count == 0 && now - it->second.Told >= kInterval) {
    FAccounts.erase(it);
    it = FAccounts.end();
  }
  if (it == FAccounts.end()) {
    FAccounts[account].Told = now;
    return TReport{accountText, peer, reason, 1, true};
  }
  TAccount& a = it->second;
  a.Untold.Account = accountText;
  a.Untold.Peer = peer;
  a.Untold.Reason = reason;
  ++a.Untold.Count;
  // Within the interval the refusal is only counted; after it, the count and the latest details go
  // out and Untold resets to an empty report with Count 0.
  if (now - a.Told < kInterval) return std::nullopt;
  a.Told = now;
  return std::exchange(a.Untold, TReport());
}

std::vector<TRefusalLog::TReport> TRefusalLog::due(TClock::time_point now) {
  std::vector<TReport> reports;
  for (auto it = FAccounts.begin(); it != FAccounts.end();) {
    TAccount& a = it->second;
    if (now - a.Told < kInterval) {
      ++it;
    } else if (a.Untold.Count > 0) {
      a.Told = now;
      reports.push_back(std::exchange(a.Untold, TReport()));
      ++it;
    } else {
      // Quiet for a whole interval: forgotten, so the map holds only accounts refused recently.
      it = FAccounts.erase(it);
    }
  }
  return reports;
}

bool TRefusalLog::pending() const {
  for (const auto& [account, a] : FAccounts)
    if (a.Untold.Count > 0) return true;
  return false;
}

QString TRefusalLog::text(const TReport& report) {
  if (report.First)
    return QStringLiteral(
               "Service log connection from %1 refused: %2; further refusals of this account are told "
               "once a minute with their count")
        .arg(report.Peer, report.Reason);
  return QStringLiteral("Service log connections refused since the last warning: %1, the last from %2: %3")
      .arg(report.Count)
      .arg(report.Peer, report.Reason);
}
