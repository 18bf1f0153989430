// What the log channel writes about the connections it refuses: at most one warning per peer
// account per minute, so that an account that floods the channel cannot flood the diagnostic log
// as well. The first refusal of an account is told at once; the ones that follow within the
// minute are only counted, and their number is told when the minute is over (by the next
// refusal after it, or by due() from the channel's timer). Pure logic: the time comes in.
#pragma once

#include <QString>
#include <chrono>
#include <map>
#include <optional>
#include <vector>

class TRefusalLog final {
 public:
  using TClock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kInterval{60};

  // Refused connections of one account, to be told in one warning.
  struct TReport {
    QString Account;     // "nobody (65534)", or empty when the account could not be found
    QString Peer;        // the address of the last one
    QString Reason;      // why they were refused
    int Count = 0;       // how many since the account was last told of
    bool First = false;  // the first refusal of this account (in a while): told on its own
  };

  // One refused connection. account identifies the peer's account ((qint64)-1 when unknown);
  // accountText, peer and reason describe it. Returns the warning to write now, if any.
  std::optional<TReport> refused(qint64 account, const QString& accountText, const QString& peer,
                                 const QString& reason, TClock::time_point now);
  // The counts of the accounts whose minute is over, to be written now; accounts without
  // refusals in their last minute are forgotten.
  std::vector<TReport> due(TClock::time_point now);
  // Some refusals wait to be told (the channel's timer is needed).
  bool pending() const;

  // The warning's text.
  static QString text(const TReport& report);

 private:
  struct TAccount {
    TClock::time_point Told;  // when it was last told of
    TReport Untold;           // refusals since then (Count 0: none)
  };
  std::map<qint64, TAccount> FAccounts;
};
