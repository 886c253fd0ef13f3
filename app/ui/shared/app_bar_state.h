// What the home page's app bar shows: its flavour (which list is below it), an optional title,
// the values the contact list writes, and the actions behind the bar's buttons.
#pragma once

#include "functions/change_notifier.h"
#include "functions/enum_names.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <optional>

class QWidget;

namespace mervo {

enum class AppBarFlavour { contacts, chats, feeds, trellan, settings, unreadMessages, none };

template <>
struct EnumInfo<AppBarFlavour> {
  static constexpr std::string_view typeName = "AppBarFlavour";
  static constexpr auto entries = std::to_array<std::pair<AppBarFlavour, std::string_view>>({
      {AppBarFlavour::contacts, "contacts"},
      {AppBarFlavour::chats, "chats"},
      {AppBarFlavour::feeds, "feeds"},
      {AppBarFlavour::trellan, "trellan"},
      {AppBarFlavour::settings, "settings"},
      {AppBarFlavour::unreadMessages, "unreadMessages"},
      {AppBarFlavour::none, "none"},
  });
};

enum class StateKey {
  contactListWidgetIndex,
  currentNumberOfContacts,
  currentNumberOfABContacts,
  hideDeletedContacts,
  hideBlockedContacts,
};

template <>
struct EnumInfo<StateKey> {
  static constexpr std::string_view typeName = "StateKey";
  static constexpr auto entries = std::to_array<std::pair<StateKey, std::string_view>>({
      {StateKey::contactListWidgetIndex, "contactListWidgetIndex"},
      {StateKey::currentNumberOfContacts, "currentNumberOfContacts"},
      {StateKey::currentNumberOfABContacts, "currentNumberOfABContacts"},
      {StateKey::hideDeletedContacts, "hideDeletedContacts"},
      {StateKey::hideBlockedContacts, "hideBlockedContacts"},
  });
};

class AppBarState : public ChangeNotifier {
 public:
  using Action = std::function<void(QWidget* context)>;

  static AppBarState& instance();
  static void resetForTests();
  // What the address-book entry of the menu does (the home screens' own action); without one
  // the entry does nothing.
  static void setAddressBookAction(Action action);

  AppBarFlavour flavour() const { return _flavour; }
  void setFlavour(AppBarFlavour flavour);
  const std::optional<QString>& title() const { return _title; }
  // Notifies on every call.
  void setTitle(std::optional<QString> title);

  // Absent when nothing is stored under the key.
  std::optional<QVariant> stateValue(StateKey key) const;
  bool boolStateValue(StateKey key) const;
  void setStateValue(StateKey key, const QVariant& value);
  // Negates a bool value; anything else stays. Does not notify.
  void toggleBoolStateValue(StateKey key);

  void reInit(AppBarFlavour flavour);
  void appBarLeadingActionSelected(QWidget* context, const QString& key);
  void appBarMenuActionSelected(QWidget* context, const QString& key);

  bool initialised() const { return _initialised; }

 private:
  AppBarState();
  void _notifyListeners(const QString& reason);

  AppBarFlavour _flavour = AppBarFlavour::none;
  std::optional<QString> _title;
  std::map<StateKey, QVariant> _values;
  std::map<QString, Action> _leadingActions;
  std::map<QString, Action> _menuActions;
  bool _initialised = false;
};

}  // namespace mervo
