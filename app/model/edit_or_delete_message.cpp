/*
 * Converts an edit or delete command to JSON and back, and reads the legacy form, where the
 * command is a JSON text nested in another document. Both reading paths end in fromJson, so they
 * accept the same keys. The difference is in failures: fromJson lets an exception reach its
 * caller, while fromLegacyJson logs it and returns nothing.
 */
#include "model/edit_or_delete_message.h"

#include "functions/logger.h"

namespace mervo {

namespace {
const Logger editOrDeleteMessageLogger(QStringLiteral("EditOrDeleteMessage"));
}

Json EditOrDeleteMessage::toJson() const {
  JsonWriter w;
  w.text("senderGuid", senderGuid)
      .text("targetGuid", targetGuid)
      .enumValue("action", action)
      .text("editText", editText)
      .dateTime("editDate", editDate);
  return w.take();
}

EditOrDeleteMessage EditOrDeleteMessage::fromJson(const Json& json) {
  const JsonReader r(json, "EditOrDeleteMessage");
  EditOrDeleteMessage m;
  m.senderGuid = r.requiredText("senderGuid");
  m.targetGuid = r.requiredText("targetGuid");
  m.action = r.requiredEnum<EditOrDeleteMessageAction>("action");
  m.editText = r.optText("editText");
  m.editDate = r.optDateTime("editDate");
  return m;
}

std::optional<EditOrDeleteMessage> EditOrDeleteMessage::fromLegacyJson(MessageContentType type,
                                                                       const Json& document) {
  if (type != MessageContentType::editMessage && type != MessageContentType::deleteMessage) {
    return std::nullopt;
  }
  try {
    const JsonReader r(document, "LegacyEditOrDeleteMessage");
    // The type only decides whether to read at all; the action itself comes from the nested text.
    // A document without "Content" gives nothing and no warning.
    const auto content = r.optText("Content");
    if (!content) return std::nullopt;
    return fromJson(parseJson(*content));
  } catch (const std::exception& error) {
    editOrDeleteMessageLogger.warning(QStringLiteral("EditOrDeleteMessage.fromLegacyJson: err = ") +
                                      QString::fromUtf8(error.what()));
    return std::nullopt;
  }
}

}  // namespace mervo
