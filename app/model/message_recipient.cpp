/*
 * Holds one recipient's read-confirmation setting and its download and read dates, and builds it
 * from its own JSON, a protobuf receiver or the looser coupling JSON. All three readers assume
 * that confirmations are sent when nothing says otherwise. They differ in strictness: fromJson
 * requires a guid, whereas fromCouplingJson returns a null pointer without one, which its caller
 * must check for.
 */
#include "model/message_recipient.h"

#include "model/pb_time.h"

#include "net/mervo/pb/chat_message.pb.h"

namespace mervo {

namespace {

const Logger messageRecipientLogger(QStringLiteral("MessageRecipient"));

// "primary" must be an ISO-8601 text when present; without a value "fallback" is tried, whose
// unparsable text gives nothing.
std::optional<DateTime> couplingDate(const JsonReader& r, std::string_view primary,
                                     std::string_view fallback) {
  if (auto date = r.optDateTime(primary)) return date;
  const auto text = r.optText(fallback);
  return text ? DateTime::tryParse(*text) : std::nullopt;
}

}  // namespace

MessageRecipient::MessageRecipient(QString guid, bool sendsReadConfirmation,
                                   std::optional<DateTime> downloadDate,
                                   std::optional<DateTime> readDate)
    : OrvObject(std::move(guid), &messageRecipientLogger),
      sendsReadConfirmation(sendsReadConfirmation),
      downloadDate(downloadDate),
      readDate(readDate) {}

Json MessageRecipient::toJson() const {
  // Extends the base class's JSON instead of starting an empty object.
  JsonWriter w(OrvObject::toJson());
  w.boolean("sendsReadConfirmation", sendsReadConfirmation)
      .dateTime("downloadDate", downloadDate)
      .dateTime("readDate", readDate);
  return w.take();
}

std::shared_ptr<MessageRecipient> MessageRecipient::fromJson(const Json& json) {
  const JsonReader r(json, "MessageRecipient");
  return std::make_shared<MessageRecipient>(
      r.requiredText("guid"), r.optBool("sendsReadConfirmation").value_or(true),
      r.optDateTime("downloadDate"), r.optDateTime("readDate"));
}

std::shared_ptr<MessageRecipient> MessageRecipient::fromPb(
    const net::mervo::pb::GroupMessageReceiver& r) {
  // Presence is tested first because an unset protobuf field reads as its default: the flag would
  // turn into false, and a missing date would be converted as if it had been sent.
  return std::make_shared<MessageRecipient>(
      QString::fromStdString(r.guid()),
      r.has_sends_read_confirmation() ? r.sends_read_confirmation() : true,
      r.has_date_downloaded() ? std::optional(dateTimeFromPb(r.date_downloaded())) : std::nullopt,
      r.has_date_read() ? std::optional(dateTimeFromPb(r.date_read())) : std::nullopt);
}

std::shared_ptr<MessageRecipient> MessageRecipient::fromCouplingJson(const Json& json) {
  const JsonReader r(json, "MessageRecipient");
  const auto guid = r.optText("guid");
  if (!guid) return nullptr;
  bool sends = true;
  if (const Json* value = r.find("sendsReadConfirmation")) {
    if (value->is_string()) {
      // The flag may arrive as text, and only the exact "false" switches it off; "False" or "0"
      // count as true. Null or a number keeps the default of true.
      sends = value->get<std::string>() != "false";
    } else if (value->is_boolean()) {
      sends = value->get<bool>();
    }
  }
  return std::make_shared<MessageRecipient>(*guid, sends,
                                            couplingDate(r, "downloadDate", "dateDownloaded"),
                                            couplingDate(r, "readDate", "dateRead"));
}

}  // namespace mervo
