// Connects the contact manager with its neighbours: the engine's and the message codec's contact
// ports, the outgoing queue's control messages, the alert service and the file sharing.
#pragma once

namespace mervo {

// After AccountManager::installServices, whose directories it completes.
void installContactServices();
void uninstallContactServices();

}  // namespace mervo
