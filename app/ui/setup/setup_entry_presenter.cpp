/*
 * Decides which buttons the terms page offers, and maps an account option to a route name and to
 * the builder of its page. The routes are fixed in a switch, while the builders sit in a
 * process-wide map that setAccountOptionPage fills, so an option has a builder only after that
 * call.
 */
#include "ui/setup/setup_entry_presenter.h"

#include "ui/setup/setup_page.h"

#include <map>

namespace mervo {

TacButtonGroup tacButtonGroup(bool online, bool tabletOrDesktop) {
  if (!online) return {{TacButton::noNetwork}, tabletOrDesktop};
  if (tabletOrDesktop) return {{TacButton::reject, TacButton::accept}, true};
  return {{TacButton::accept, TacButton::reject}, false};
}

QString accountOptionRoute(AccountOptionType type) {
  switch (type) {
    case AccountOptionType::createNewAccount:
      return kRouteRegistration;
    case AccountOptionType::scanInvitation:
      return kRouteScanInvitation;
    case AccountOptionType::restoreFromBackup:
      return kRouteRestoreFromBackup;
    case AccountOptionType::addNewDevice:
      return kRouteAddDevice;
  }
  return {};
}

namespace {
std::map<AccountOptionType, AccountOptionPageBuilder>& optionPages() {
  static std::map<AccountOptionType, AccountOptionPageBuilder> pages;
  return pages;
}
}  // namespace

void setAccountOptionPage(AccountOptionType type, AccountOptionPageBuilder builder) {
  optionPages()[type] = std::move(builder);
}

AccountOptionPageBuilder accountOptionPage(AccountOptionType type) {
  // Using find rather than operator[] adds no empty entry for an unknown option; callers must test
  // the returned function before calling it.
  const auto found = optionPages().find(type);
  return found == optionPages().end() ? AccountOptionPageBuilder() : found->second;
}

}  // namespace mervo
