// The enumerations of the settings stored by name: the automatic-download policy of one
// attachment kind, the way links are opened, and the families of notification settings.
#pragma once

#include "functions/enum_names.h"

namespace mervo {

enum class AutoDownloadAttachment { always, wifiOrWiredNetwork, wiredNetwork, never };

template <>
struct EnumInfo<AutoDownloadAttachment> {
  static constexpr std::string_view typeName = "AutoDownloadAttachment";
  static constexpr auto entries =
      std::to_array<std::pair<AutoDownloadAttachment, std::string_view>>(
          {{AutoDownloadAttachment::always, "always"},
           {AutoDownloadAttachment::wifiOrWiredNetwork, "wifiOrWiredNetwork"},
           {AutoDownloadAttachment::wiredNetwork, "wiredNetwork"},
           {AutoDownloadAttachment::never, "never"}});
};

enum class OpenLinks { internalBrowser, defaultBrowser, selectedBrowser };

template <>
struct EnumInfo<OpenLinks> {
  static constexpr std::string_view typeName = "OpenLinks";
  static constexpr auto entries = std::to_array<std::pair<OpenLinks, std::string_view>>(
      {{OpenLinks::internalBrowser, "internalBrowser"},
       {OpenLinks::defaultBrowser, "defaultBrowser"},
       {OpenLinks::selectedBrowser, "selectedBrowser"}});
};

// The family of notification settings a settings page shows.
enum class NotificationChatType { private_, group, feed };

template <>
struct EnumInfo<NotificationChatType> {
  static constexpr std::string_view typeName = "NotificationChatType";
  static constexpr auto entries = std::to_array<std::pair<NotificationChatType, std::string_view>>(
      {{NotificationChatType::private_, "private"},
       {NotificationChatType::group, "group"},
       {NotificationChatType::feed, "feed"}});
};

}  // namespace mervo
