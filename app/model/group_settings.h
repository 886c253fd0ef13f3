// The settings a group carries for its members' clients. Every field may be unset, meaning that
// the group does not set it.
#pragma once

#include "functions/enum_names.h"
#include "functions/json.h"
#include "model/send_quality.h"

#include <QColor>

#include <optional>

namespace mervo {

enum class BackgroundImageType { none, system, custom };

template <>
struct EnumInfo<BackgroundImageType> {
  static constexpr std::string_view typeName = "BackgroundImageType";
  static constexpr auto entries = std::to_array<std::pair<BackgroundImageType, std::string_view>>({
      {BackgroundImageType::none, "none"},
      {BackgroundImageType::system, "system"},
      {BackgroundImageType::custom, "custom"},
  });
};

struct GroupSettings {
  std::optional<BackgroundImageType> backgroundImageType;
  std::optional<qint64> chatBubbleType;
  std::optional<QColor> chatBubbleColor;
  std::optional<QColor> textColor;
  std::optional<QString> backgroundImage;
  std::optional<bool> blurBackground;
  std::optional<bool> darkThemeDarkensBackground;
  std::optional<bool> disableReadReceipts;
  std::optional<bool> hideAvatars;
  std::optional<bool> hideNames;
  std::optional<bool> prohibitCopying;
  std::optional<bool> prohibitForwarding;
  std::optional<bool> prohibitSharing;
  std::optional<bool> disableCalls;
  std::optional<bool> requireAttachmentDescriptions;
  std::optional<bool> vanishingMessagesOnly;
  std::optional<qint64> vanishAfterSeconds;
  std::optional<bool> preventNotifications;
  std::optional<bool> hideNotificationPreview;
  std::optional<bool> hideNotificationSender;
  std::optional<bool> disableExport;
  std::optional<QString> notificationSound;
  std::optional<SendImageQuality> sendImageQuality;
  std::optional<SendVideoQuality> sendVideoQuality;
  std::optional<qint64> automaticallyDeleteMessagesAfterUs;  // a duration in microseconds

  // All 25 keys, null for unset fields; colours as the decimal text of their ARGB value.
  Json toJson() const;
  // Every key optional; a colour text that is not a number gives no colour.
  static GroupSettings fromJson(const Json& json);
};

}  // namespace mervo
