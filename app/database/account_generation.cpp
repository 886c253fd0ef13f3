/*
 * Pairs a process-wide counter with the account GUID; checking both catches a switch away and
 * back, where the GUID matches again but the number has grown.
 */
#include "database/account_generation.h"

#include "database/store_hooks.h"

namespace mervo {
namespace {
quint64 g_generation = 0;
}

quint64 AccountGeneration::current() {
  return g_generation;
}

void AccountGeneration::advance() {
  ++g_generation;
}

AccountTicket AccountTicket::capture() {
  return AccountTicket{g_generation, CurrentAccountSource::instance().currentAccountGuid()};
}

bool AccountTicket::stillCurrent() const {
  return generation == g_generation &&
         accountGuid == CurrentAccountSource::instance().currentAccountGuid();
}

}  // namespace mervo
