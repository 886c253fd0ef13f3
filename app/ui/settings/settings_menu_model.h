// The settings menu without drawing: the items that name the settings pages, the menu's cards
// and entries, which entry is highlighted and which choices refresh the configuration.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace mervo {

enum class SettingsItem {
  account,
  appearance,
  archivedChats,
  backup,
  chatFolders,
  dataAndStorage,
  devices,
  doctor,
  extended,
  general,
  helpAndSupport,
  messaging,
  notificationsAndSounds,
  privacyAndSecurity,
  starredMessages,
  stickers,
  unreadMessages,
  none,
};

// The item whose name is exactly `name` (case-sensitive); anything else gives `none`.
SettingsItem settingsItemFromString(const std::optional<QString>& name);
QString settingsItemToString(SettingsItem item);

struct SettingsMenuEntry {
  SettingsItem item = SettingsItem::none;
  // A PlatformIcons name, or the symbol drawn on the tile when `iconIsText`.
  QString icon;
  bool iconIsText = false;
  // ARGB of the tile behind the icon.
  quint32 color = 0;
  bool refreshesConfiguration = false;
};

using SettingsMenuCard = QList<SettingsMenuEntry>;

class SettingsMenuModel {
 public:
  static constexpr quint32 kDoctorTileColor = 0xFFF44336;

  SettingsMenuModel(bool hasArchivedChats, std::optional<QString> selectedItem);

  // The own account first; the archived chats' card only while there are archived chats.
  const QList<SettingsMenuCard>& cards() const { return _cards; }
  SettingsItem selectedItem() const { return _selected; }
  // The own-account entry is never drawn selected.
  bool isSelected(SettingsItem item) const;
  // The entry of the item, none when the menu has no entry for it.
  std::optional<SettingsMenuEntry> entry(SettingsItem item) const;

 private:
  QList<SettingsMenuCard> _cards;
  SettingsItem _selected;
};

}  // namespace mervo
