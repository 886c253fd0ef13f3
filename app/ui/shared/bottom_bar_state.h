// The item selected in the home page's bottom bar, process-wide, and the notifiers and probes of
// the background work each bar button reports.
#pragma once

#include "functions/change_notifier.h"
#include "functions/enum_names.h"

#include <vector>

namespace mervo {

// `none` only marks a bar that was not built yet; nothing selects `feeds`.
enum class BottomBarItem {
  addressBook,
  contacts,
  chats,
  unreadMessages,
  feeds,
  trellanHome,
  trellans,
  ideas,
  tasks,
  settings,
  none,
};

template <>
struct EnumInfo<BottomBarItem> {
  static constexpr std::string_view typeName = "BottomBarItem";
  static constexpr auto entries = std::to_array<std::pair<BottomBarItem, std::string_view>>({
      {BottomBarItem::addressBook, "addressBook"},
      {BottomBarItem::contacts, "contacts"},
      {BottomBarItem::chats, "chats"},
      {BottomBarItem::unreadMessages, "unreadMessages"},
      {BottomBarItem::feeds, "feeds"},
      {BottomBarItem::trellanHome, "trellanHome"},
      {BottomBarItem::trellans, "trellans"},
      {BottomBarItem::ideas, "ideas"},
      {BottomBarItem::tasks, "tasks"},
      {BottomBarItem::settings, "settings"},
      {BottomBarItem::none, "none"},
  });
};

class BottomBarState : public ChangeNotifier {
 public:
  static BottomBarState& instance();
  // A fresh instance for the next use; for tests.
  static void resetForTests();

  BottomBarItem selectedBottomBarItem() const { return _selected; }
  // Notifies only on a real change.
  void setSelectedBottomBarItem(BottomBarItem item);
  // A tap on a bar button: a second tap on chats or contacts switches to their other view.
  void itemSelected(BottomBarItem item);
  void ping();

  // Made anew at every read.
  static std::vector<ChangeNotifier*> jobProcessingProviders();
  static std::vector<ChangeNotifier*> messageProcessingProviders();
  static std::vector<ChangeNotifier*> contactProcessingProviders();
  static std::vector<ChangeNotifier*> ideasProcessingProviders() { return {}; }
  static bool jobProcessingActive();
  static bool messageProcessingActive();
  static bool contactProcessingActive();

 private:
  BottomBarState();
  void _notifyListeners(const QString& reason);

  BottomBarItem _selected = BottomBarItem::chats;
};

// What a second tap on the selected item turns it into.
BottomBarItem retappedBottomBarItem(BottomBarItem item);

}  // namespace mervo
