// Connects the contact manager with its neighbours: the engine's and the message codec's contact
// ports, the outgoing queue's control messages, the company functions (through the processors'
// company port), the alert service and the file sharing.
#pragma once

#include <memory>

namespace mervo {

class ContactAlerts;

// The contact manager's alerts as alert dialogs of the alert service.
std::shared_ptr<ContactAlerts> makeAlertServiceAlerts();

// Makes the contact manager the model's contact source, the index service's and the account
// manager's contact manager, and hooks it to the clearing of the current account (the name and
// identity directories of the account wiring read the contacts from there). Part of
// installContactServices; tests of the manager alone take just this.
void installContactManagerServices();
void uninstallContactManagerServices();

// After installAccountServices, whose directories it completes.
void installContactServices();
void uninstallContactServices();

}  // namespace mervo
