/*
 * Keeps the home page's bar selection and turns a tap into a change of it: the tapped item is
 * compared with the stored one, swapped for its partner view if they match, and passed to the
 * setter, which stores it and notifies. Beside this state stand static pairs of notifier lists and
 * activity probes over other singletons. A list tells whom to listen to, and the matching probe
 * gives the answer to read after a notification.
 */
#include "ui/shared/bottom_bar_state.h"

#include "api/message_service.h"
#include "api/private_index_service.h"
#include "controller/incoming_controller.h"
#include "controller/job_controller.h"
#include "controller/outgoing_controller.h"
#include "database/providers/contacts_db_provider.h"
#include "middleware/attachment_manager.h"
#include "middleware/contact_manager.h"

#include <memory>

namespace mervo {

namespace {
const Logger bottomBarStateLogger("BottomBarState");

std::unique_ptr<BottomBarState>& bottomBarStateSlot() {
  static std::unique_ptr<BottomBarState> slot;
  return slot;
}
}  // namespace

BottomBarState::BottomBarState() : ChangeNotifier(&bottomBarStateLogger) {}

BottomBarState& BottomBarState::instance() {
  auto& slot = bottomBarStateSlot();
  if (!slot) {
    // The slot is filled before the ping, so a call to instance() reached from it finds this
    // object instead of building a second one.
    slot.reset(new BottomBarState());
    bottomBarStateLogger.fine(QStringLiteral("_initialize() called."));
    slot->ping();
  }
  return *slot;
}

// Destroys the object, so a reference taken from instance() earlier must not be used afterwards.
void BottomBarState::resetForTests() {
  bottomBarStateSlot().reset();
}

BottomBarItem retappedBottomBarItem(BottomBarItem item) {
  switch (item) {
    case BottomBarItem::chats:
      return BottomBarItem::unreadMessages;
    case BottomBarItem::unreadMessages:
      return BottomBarItem::chats;
    case BottomBarItem::contacts:
      return BottomBarItem::addressBook;
    case BottomBarItem::addressBook:
      return BottomBarItem::contacts;
    default:
      return item;
  }
}

void BottomBarState::setSelectedBottomBarItem(BottomBarItem item) {
  if (item == _selected) return;
  // Stored before notifying, so a listener that reads the selection already sees the new item.
  _selected = item;
  _notifyListeners(QStringLiteral("selectedBottomBarItem = ") + enumLogText(item));
}

void BottomBarState::itemSelected(BottomBarItem item) {
  // With chats selected, a tap on chats gives unreadMessages. A second tap on settings gives
  // settings again, and the setter then returns without notifying.
  setSelectedBottomBarItem(item == _selected ? retappedBottomBarItem(item) : item);
}

void BottomBarState::ping() {
  _notifyListeners(QStringLiteral("ping"));
}

void BottomBarState::_notifyListeners(const QString& reason) {
  notifyListeners(reason);
}

std::vector<ChangeNotifier*> BottomBarState::jobProcessingProviders() {
  return {&JobController::instance(), &IncomingController::instance(),
          &OutgoingController::instance()};
}

std::vector<ChangeNotifier*> BottomBarState::messageProcessingProviders() {
  return {&AttachmentManager::instance(), &MessageService::instance()};
}

std::vector<ChangeNotifier*> BottomBarState::contactProcessingProviders() {
  return {&ContactsDbProvider::instance(), &ContactManager::instance(), &PieService::instance()};
}

bool BottomBarState::jobProcessingActive() {
  return JobController::instance().active() || IncomingController::instance().active() ||
         OutgoingController::instance().active();
}

bool BottomBarState::messageProcessingActive() {
  const MessageService& service = MessageService::instance();
  return AttachmentManager::instance().isBusy() || service.polling() || service.sending();
}

// ContactManager alone answers here; the other two contact notifiers only prompt a new reading of
// this answer.
bool BottomBarState::contactProcessingActive() {
  return ContactManager::instance().contactProcessingActive();
}

}  // namespace mervo
