/*
 * Keeps the state of the home page's app bar in one object created on first use: flavour, title, a
 * table of values and two tables from keys to button actions. Setters store the new value and then
 * notify listeners; setFlavour and setStateValue stay silent when nothing changes. A button press
 * looks up its key, runs the action if there is one and notifies afterwards, which is how the
 * silent toggles reach the listeners.
 */
#include "ui/shared/app_bar_state.h"

#include "controller/chat_controller.h"
#include "functions/async.h"
#include "middleware/broadcastlist_manager.h"
#include "middleware/contact_manager.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace mervo {

namespace {
const Logger appBarStateLogger("AppBarState");

std::unique_ptr<AppBarState>& appBarStateSlot() {
  static std::unique_ptr<AppBarState> slot;
  return slot;
}

// Lives outside the AppBarState object, so an action can be installed before the first instance()
// call and survives resetForTests().
AppBarState::Action& addressBookActionSlot() {
  static AppBarState::Action action;
  return action;
}

QString stateValueText(const QVariant& value) {
  if (value.typeId() == QMetaType::Bool) {
    return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  }
  return value.toString();
}
}  // namespace

AppBarState::AppBarState() : ChangeNotifier(&appBarStateLogger) {
  // The stored types matter: toggleBoolStateValue and boolStateValue accept only a bool, so both
  // hide flags have to start as one.
  _values = {{StateKey::contactListWidgetIndex, 0},
             {StateKey::currentNumberOfContacts, 0},
             {StateKey::currentNumberOfABContacts, 0},
             {StateKey::hideDeletedContacts, true},
             {StateKey::hideBlockedContacts, true}};
  // A null action marks a key without an operation; pressing it still notifies.
  _leadingActions = {
      {QStringLiteral("chats_broadcast"),
       [](QWidget* context) {
         runDetached(BroadcastlistManager::instance().showBroadcastList(QPointer<QWidget>(context)),
                     QStringLiteral("showBroadcastList"));
       }},
      {QStringLiteral("contacts_block_user"),
       [this](QWidget*) { toggleBoolStateValue(StateKey::hideBlockedContacts); }},
      {QStringLiteral("contacts_contacts"), nullptr},
      {QStringLiteral("contacts_trash"),
       [this](QWidget*) { toggleBoolStateValue(StateKey::hideDeletedContacts); }},
      {QStringLiteral("no_network"), nullptr},
  };
  _menuActions = {
      {QStringLiteral("none"), nullptr},
      {QStringLiteral("chats_add"),
       [](QWidget* context) {
         runDetached(ChatController::newChat(context), QStringLiteral("newChat"));
       }},
      {QStringLiteral("contacts_add"),
       [](QWidget*) {
         runDetached(ContactManager::instance().contactMenuButtonPressed(),
                     QStringLiteral("contactMenuButtonPressed"));
       }},
      {QStringLiteral("addressBook_add"),
       [](QWidget* context) {
         // The slot is read at each press, so an action installed after this object was built
         // takes effect too.
         if (const Action& action = addressBookActionSlot()) action(context);
       }},
  };
  _initialised = true;
}

void AppBarState::setAddressBookAction(Action action) {
  addressBookActionSlot() = std::move(action);
}

AppBarState& AppBarState::instance() {
  auto& slot = appBarStateSlot();
  if (!slot) slot.reset(new AppBarState());
  return *slot;
}

// References obtained from instance() dangle after this; the next instance() call builds a new
// object with the initial values.
void AppBarState::resetForTests() {
  appBarStateSlot().reset();
}

void AppBarState::setFlavour(AppBarFlavour flavour) {
  if (flavour == _flavour) return;
  _flavour = flavour;
  _notifyListeners(QStringLiteral("flavour = ") + enumLogText(flavour));
}

void AppBarState::setTitle(std::optional<QString> title) {
  _title = std::move(title);
  _notifyListeners(QStringLiteral("title = ") + _title.value_or(QStringLiteral("null")));
}

std::optional<QVariant> AppBarState::stateValue(StateKey key) const {
  const auto found = _values.find(key);
  if (found == _values.end()) return std::nullopt;
  return found->second;
}

// False when the key is absent or holds another type; a stored int 1 is not converted and gives
// false.
bool AppBarState::boolStateValue(StateKey key) const {
  const std::optional<QVariant> value = stateValue(key);
  return value && value->typeId() == QMetaType::Bool && value->toBool();
}

void AppBarState::setStateValue(StateKey key, const QVariant& value) {
  const auto found = _values.find(key);
  if (found != _values.end() && found->second == value) return;
  _values[key] = value;
  _notifyListeners(QStringLiteral("setAppBarStateValue: ") + enumLogText(key) +
                   QStringLiteral(" => ") + stateValueText(value));
}

// The press handlers supply the notification. For "contacts_trash", hideDeletedContacts flips from
// its initial true to false here, and appBarLeadingActionSelected then tells the listeners.
void AppBarState::toggleBoolStateValue(StateKey key) {
  const auto found = _values.find(key);
  if (found == _values.end() || found->second.typeId() != QMetaType::Bool) return;
  found->second = !found->second.toBool();
}

// Leaves the values and the action tables as they are. Listeners are not called, so they see the
// new flavour and the cleared title only at the next notification or when they read the state
// themselves.
void AppBarState::reInit(AppBarFlavour flavour) {
  _flavour = flavour;
  _title.reset();
  appBarStateLogger.fine(QStringLiteral("reInit() called."));
}

void AppBarState::appBarLeadingActionSelected(QWidget* context, const QString& key) {
  const auto found = _leadingActions.find(key);
  // A copy: the operation may replace the tables' owner.
  if (found != _leadingActions.end() && found->second) {
    const Action action = found->second;
    action(context);
  }
  // Sent for unknown keys and null actions as well. Work that an action started through
  // runDetached may still be under way at this point.
  _notifyListeners(QStringLiteral("appBarLeadingActionSelected: ") + key);
}

void AppBarState::appBarMenuActionSelected(QWidget* context, const QString& key) {
  const auto found = _menuActions.find(key);
  if (found != _menuActions.end() && found->second) {
    const Action action = found->second;
    action(context);
  }
  _notifyListeners(QStringLiteral("appBarMenuActionSelected: ") + key);
}

// Appends the current flavour on a second line of the reason, so the text from setFlavour names it
// twice.
void AppBarState::_notifyListeners(const QString& reason) {
  notifyListeners(reason + QLatin1Char('\n') + QStringLiteral("flavour = ") +
                  enumLogText(_flavour));
}

}  // namespace mervo
