// Connects the company functions and the broadcast lists with their callers: the application
// core's company update, the message processors' company port (through which the contact
// manager refreshes the directory too) and the chat list's reload of the lists.
#pragma once

namespace mervo {

void installCompanyServices();
void uninstallCompanyServices();

}  // namespace mervo
