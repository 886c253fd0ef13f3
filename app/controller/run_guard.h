// The guard of a queue runner's passes against the runs that replaced them. A watchdog, the
// frozen flag or the inactivity override only clear a runner's active flag, so a displaced run
// may resume beside the new one, and a run begun before an account switch would work on in the
// next account. Every run takes a new number and captures the current account; before each item
// and each write of its own it asks whether it is still the latest run of the same account, and
// stops otherwise, leaving the remaining rows for their account.
#pragma once

#include "database/account_generation.h"

#include <QtGlobal>

namespace mervo {

class RunCounter;

class RunTicket {
 public:
  RunTicket() = default;
  // The latest run, of the account it began with.
  bool valid() const;
  // No later run has begun (the account may have changed).
  bool isLatest() const;
  // The account the run began with is still the current one. The outcome of an item already
  // sent or applied is recorded on this test alone, so that a displaced run does not lose it.
  bool sameAccount() const { return _account.stillCurrent(); }

 private:
  friend class RunCounter;
  const RunCounter* _counter = nullptr;
  quint64 _run = 0;
  AccountTicket _account;
};

class RunCounter {
 public:
  RunTicket begin();
  quint64 latest() const { return _latest; }

 private:
  friend class RunTicket;
  quint64 _latest = 0;
};

}  // namespace mervo
