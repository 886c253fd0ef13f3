// Connects the contact manager with its neighbours: the engine's and the message codec's contact
// ports, the outgoing queue's control messages, the company functions (through the processors'
// company port), the alert service and the file sharing.
#pragma once

#include <memory>

namespace mervo {

class ContactAlerts;

// The contact manager's alerts as alert dialogs of the alert service.
std::shared_ptr<ContactAlerts> makeAlertServiceAlerts();

// After AccountManager::installServices, whose directories it completes.
void installContactServices();
void uninstallContactServices();

}  // namespace mervo
