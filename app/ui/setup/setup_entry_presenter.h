// The rules of the wizard's entry pages that need no window: the terms page's button groups and
// the pages behind the account choice.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace mervo {

enum class TacButton { reject, accept, noNetwork };

struct TacButtonGroup {
  std::vector<TacButton> buttons;
  bool sideBySide = false;
};

// Online: Reject and Accept side by side on tablets and desktops (Reject first), else stacked with
// Accept first. Offline: the one disabled no-network button.
TacButtonGroup tacButtonGroup(bool online, bool tabletOrDesktop);

enum class AccountOptionType { createNewAccount, scanInvitation, restoreFromBackup, addNewDevice };

// The route name of the page an option opens.
QString accountOptionRoute(AccountOptionType type);

// Builds the page of an option. The wizard installs its own branches; the coupling pages install
// theirs when they exist. None builds nothing.
using AccountOptionPageBuilder = std::function<QWidget*()>;
void setAccountOptionPage(AccountOptionType type, AccountOptionPageBuilder builder);
AccountOptionPageBuilder accountOptionPage(AccountOptionType type);

}  // namespace mervo
