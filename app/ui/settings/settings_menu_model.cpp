/*
 * Holds the settings menu as plain data. One table pairs items with names and serves both
 * directions, so a selection can travel as a string and come back as an item. The model lays out
 * its cards and fixes the selection in its constructor and offers no way to change them, so a new
 * selection means a new model.
 */
#include "ui/settings/settings_menu_model.h"

#include <array>
#include <utility>

namespace mervo {
namespace {

// Every item except `none` has a row, 17 of the enum's 18 values. A new item needs a row and a
// larger size; without the row its name would be "none" and could not be read back.
constexpr std::array<std::pair<SettingsItem, const char*>, 17> kSettingsItemNames{{
    {SettingsItem::account, "account"},
    {SettingsItem::appearance, "appearance"},
    {SettingsItem::archivedChats, "archivedChats"},
    {SettingsItem::backup, "backup"},
    {SettingsItem::chatFolders, "chatFolders"},
    {SettingsItem::dataAndStorage, "dataAndStorage"},
    {SettingsItem::devices, "devices"},
    {SettingsItem::doctor, "doctor"},
    {SettingsItem::extended, "extended"},
    {SettingsItem::general, "general"},
    {SettingsItem::helpAndSupport, "helpAndSupport"},
    {SettingsItem::messaging, "messaging"},
    {SettingsItem::notificationsAndSounds, "notificationsAndSounds"},
    {SettingsItem::privacyAndSecurity, "privacyAndSecurity"},
    {SettingsItem::starredMessages, "starredMessages"},
    {SettingsItem::stickers, "stickers"},
    {SettingsItem::unreadMessages, "unreadMessages"},
}};

// The entry starts as a named icon; a caller with a text symbol sets `iconIsText` afterwards.
// Decoding as UTF-8 is what lets such a symbol go through here.
SettingsMenuEntry menuEntry(SettingsItem item, const char* icon, quint32 color, bool refreshes) {
  SettingsMenuEntry entry;
  entry.item = item;
  entry.icon = QString::fromUtf8(icon);
  entry.color = color;
  entry.refreshesConfiguration = refreshes;
  return entry;
}

}  // namespace

// "backup" gives the backup item, "Backup" gives `none`. The text "none" isn't in the table but
// ends at the same result, so it survives the round trip too.
SettingsItem settingsItemFromString(const std::optional<QString>& name) {
  if (!name) return SettingsItem::none;
  for (const auto& [item, text] : kSettingsItemNames) {
    if (*name == QLatin1String(text)) return item;
  }
  return SettingsItem::none;
}

QString settingsItemToString(SettingsItem item) {
  for (const auto& [candidate, text] : kSettingsItemNames) {
    if (candidate == item) return QString::fromLatin1(text);
  }
  return QStringLiteral("none");
}

// The selection may be an item without a card, such as stickers: selectedItem() then returns it,
// but no row is highlighted.
SettingsMenuModel::SettingsMenuModel(bool hasArchivedChats, std::optional<QString> selectedItem)
    : _selected(settingsItemFromString(selectedItem)) {
  // One fixed tile colour per entry; the diagnostics tile is red.
  _cards << SettingsMenuCard{menuEntry(SettingsItem::account, "", 0, true)};
  // The last argument says whether a tap also refreshes the configuration: no for general, yes for
  // the two entries after it.
  _cards << SettingsMenuCard{menuEntry(SettingsItem::general, "info", 0xFF8E8E93, false),
                             menuEntry(SettingsItem::appearance, "appearance", 0xFF2196F3, true),
                             menuEntry(SettingsItem::privacyAndSecurity, "lock", 0xFF3F51B5, true)};
  _cards << SettingsMenuCard{menuEntry(SettingsItem::devices, "device_laptop", 0xFF009688, true),
                             menuEntry(SettingsItem::dataAndStorage, "storage", 0xFF4CAF50, true)};
  _cards << SettingsMenuCard{
      menuEntry(SettingsItem::notificationsAndSounds, "notifications", 0xFFFF9800, true),
      menuEntry(SettingsItem::messaging, "messaging", 0xFF00BCD4, true)};
  _cards << SettingsMenuCard{
      menuEntry(SettingsItem::starredMessages, "star", 0xFFFFC107, false),
      menuEntry(SettingsItem::unreadMessages, "unread_messages", 0xFF03A9F4, false)};
  // The menu has nine cards without this one and ten with it; it stands just before the backup
  // card.
  if (hasArchivedChats) {
    _cards << SettingsMenuCard{
        menuEntry(SettingsItem::archivedChats, "archive", 0xFF795548, false)};
  }
  _cards << SettingsMenuCard{menuEntry(SettingsItem::backup, "backup", 0xFF607D8B, false)};
  _cards << SettingsMenuCard{menuEntry(SettingsItem::extended, "more", 0xFF9C27B0, false)};
  SettingsMenuEntry doctor = menuEntry(SettingsItem::doctor, "🤍", kDoctorTileColor, false);
  doctor.iconIsText = true;
  _cards << SettingsMenuCard{doctor};
  _cards << SettingsMenuCard{menuEntry(SettingsItem::helpAndSupport, "help", 0xFF673AB7, false)};
}

// With nothing selected `_selected` is `none`, so without the second test asking about `none`
// would answer true.
bool SettingsMenuModel::isSelected(SettingsItem item) const {
  return item != SettingsItem::account && item != SettingsItem::none && item == _selected;
}

// Returns a copy, which stays valid after the model is replaced.
std::optional<SettingsMenuEntry> SettingsMenuModel::entry(SettingsItem item) const {
  for (const SettingsMenuCard& card : _cards) {
    for (const SettingsMenuEntry& candidate : card) {
      if (candidate.item == item) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace mervo
