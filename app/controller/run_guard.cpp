/*
 * Stamps each run with a rising number and the current account, so a later run or account switch
 * outdates its ticket.
 */
#include "controller/run_guard.h"

namespace mervo {

RunTicket RunCounter::begin() {
  RunTicket ticket;
  ticket._counter = this;
  ticket._run = ++_latest;
  ticket._account = AccountTicket::capture();
  return ticket;
}

bool RunTicket::isLatest() const {
  return _counter && _run == _counter->_latest;
}

bool RunTicket::valid() const {
  return isLatest() && _account.stillCurrent();
}

}  // namespace mervo
