/*
 * Converts the settings of a group to and from JSON. The same form is embedded as text in the
 * encrypted group info and as an object in an invitation, so renaming a key here also affects data
 * exchanged with other clients. Writer and reader list the same keys and have to be extended
 * together. A setting can be unset, which is different from false.
 */
#include "model/group_settings.h"

#include "functions/color_functions.h"

namespace mervo {

Json GroupSettings::toJson() const {
  JsonWriter w;
  // Colours are written as text through colorToString and must stay readable for colorFromString
  // in fromJson. The two quality entries are objects of their own and become a null Json value
  // when unset.
  w.enumValue("backgroundImageType", backgroundImageType)
      .integer("chatBubbleType", chatBubbleType)
      .text("chatBubbleColor", colorToString(chatBubbleColor))
      .text("textColor", colorToString(textColor))
      .text("backgroundImage", backgroundImage)
      .boolean("blurBackground", blurBackground)
      .boolean("darkThemeDarkensBackground", darkThemeDarkensBackground)
      .boolean("disableReadReceipts", disableReadReceipts)
      .boolean("hideAvatars", hideAvatars)
      .boolean("hideNames", hideNames)
      .boolean("prohibitCopying", prohibitCopying)
      .boolean("prohibitForwarding", prohibitForwarding)
      .boolean("prohibitSharing", prohibitSharing)
      .boolean("disableCalls", disableCalls)
      .boolean("requireAttachmentDescriptions", requireAttachmentDescriptions)
      .boolean("vanishingMessagesOnly", vanishingMessagesOnly)
      .integer("vanishAfterSeconds", vanishAfterSeconds)
      .boolean("preventNotifications", preventNotifications)
      .boolean("hideNotificationPreview", hideNotificationPreview)
      .boolean("hideNotificationSender", hideNotificationSender)
      .boolean("disableExport", disableExport)
      .text("notificationSound", notificationSound)
      .json("sendImageQuality", sendImageQuality ? sendImageQuality->toJson() : Json())
      .json("sendVideoQuality", sendVideoQuality ? sendVideoQuality->toJson() : Json())
      .integer("automaticallyDeleteMessagesAfter", automaticallyDeleteMessagesAfterUs);
  return w.take();
}

GroupSettings GroupSettings::fromJson(const Json& json) {
  const JsonReader r(json, "GroupSettings");
  GroupSettings s;
  // The opt readers give nothing for a missing key, so a record that lacks newer settings still
  // loads and those stay unset. Nothing is replaced by a default here; code that reads a setting
  // has to decide what unset means.
  s.backgroundImageType = r.optEnum<BackgroundImageType>("backgroundImageType");
  s.chatBubbleType = r.optInt("chatBubbleType");
  s.chatBubbleColor = colorFromString(r.optText("chatBubbleColor"));
  s.textColor = colorFromString(r.optText("textColor"));
  s.backgroundImage = r.optText("backgroundImage");
  s.blurBackground = r.optBool("blurBackground");
  s.darkThemeDarkensBackground = r.optBool("darkThemeDarkensBackground");
  s.disableReadReceipts = r.optBool("disableReadReceipts");
  s.hideAvatars = r.optBool("hideAvatars");
  s.hideNames = r.optBool("hideNames");
  s.prohibitCopying = r.optBool("prohibitCopying");
  s.prohibitForwarding = r.optBool("prohibitForwarding");
  s.prohibitSharing = r.optBool("prohibitSharing");
  s.disableCalls = r.optBool("disableCalls");
  s.requireAttachmentDescriptions = r.optBool("requireAttachmentDescriptions");
  s.vanishingMessagesOnly = r.optBool("vanishingMessagesOnly");
  s.vanishAfterSeconds = r.optInt("vanishAfterSeconds");
  s.preventNotifications = r.optBool("preventNotifications");
  s.hideNotificationPreview = r.optBool("hideNotificationPreview");
  s.hideNotificationSender = r.optBool("hideNotificationSender");
  s.disableExport = r.optBool("disableExport");
  s.notificationSound = r.optText("notificationSound");
  // Only an object is handed to the nested fromJson; the null that toJson writes for an unset
  // quality leaves the field unset again.
  if (const Json* q = r.optObject("sendImageQuality")) {
    s.sendImageQuality = SendImageQuality::fromJson(*q);
  }
  if (const Json* q = r.optObject("sendVideoQuality")) {
    s.sendVideoQuality = SendVideoQuality::fromJson(*q);
  }
  // Key and field differ in name: the key lacks the Us at the end. The number passes unconverted
  // in both directions, so its unit is that of the field, not the seconds of vanishAfterSeconds.
  s.automaticallyDeleteMessagesAfterUs = r.optInt("automaticallyDeleteMessagesAfter");
  return s;
}

}  // namespace mervo
