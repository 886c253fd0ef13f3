// Connects the company functions, the broadcast lists and the feeds with their callers: the
// application core's company update, the message processors, the contact manager's directory
// refresh and the chat list's reload of the lists.
#pragma once

namespace mervo {

// After installContactServices, whose manager it completes.
void installCompanyServices();
void uninstallCompanyServices();

}  // namespace mervo
