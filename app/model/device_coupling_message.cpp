/*
 * Reads one message of the coupling sync data, accepting both the current keys and those of older
 * clients. Only the GUID is required. Each date is taken from its current key, else from a legacy
 * one, and the recipients from "recipients", else from "receiver". The caller's readRecipient
 * decides which recipients are kept, and these stay in their JSON form.
 */
#include "model/device_coupling_message.h"

#include "functions/logger.h"

namespace mervo {
namespace {

const Logger deviceCouplingMessageLogger("DeviceCouplingMessage");

// A current key: an unparsable text gives none, silently.
std::optional<DateTime> currentDate(const JsonReader& r, std::string_view key) {
  const auto text = r.optText(key);
  return text ? DateTime::tryParse(*text) : std::nullopt;
}

// A legacy key: an unparsable text is logged.
std::optional<DateTime> legacyDate(const std::optional<QString>& text, bool* unparsable) {
  // The flag is only ever set, never cleared, so the caller must start it at false; an absent text
  // leaves it alone.
  if (!text) return std::nullopt;
  const auto date = DateTime::tryParse(*text);
  if (!date) {
    deviceCouplingMessageLogger.fine(QStringLiteral("dateString = ") + *text);
    *unparsable = true;
  }
  return date;
}

// Gives an empty list and a missing one the same form: nothing.
std::optional<std::vector<Json>> nonEmpty(std::vector<Json> items) {
  if (items.empty()) return std::nullopt;
  return items;
}

// Strict: one entry that is not an object throws and drops those already accepted, while an entry
// refused by readRecipient is just skipped.
std::optional<std::vector<Json>> readRecipients(const Json& value,
                                                const CouplingRecipientReader& readRecipient) {
  if (!value.is_array()) throw JsonReadError(QStringLiteral("recipients is not an array"));
  std::vector<Json> accepted;
  for (const Json& item : value) {
    if (!item.is_object()) throw JsonReadError(QStringLiteral("a recipient is not an object"));
    if (readRecipient(item)) accepted.push_back(item);
  }
  return nonEmpty(std::move(accepted));
}

// Lenient: malformed entries are skipped one by one. Each legacy entry wraps its recipient under
// "Receiver", and only that inner object is kept.
std::optional<std::vector<Json>> readLegacyReceivers(const Json& value,
                                                     const CouplingRecipientReader& readRecipient) {
  if (!value.is_array()) return std::nullopt;
  std::vector<Json> accepted;
  for (const Json& item : value) {
    if (!item.is_object()) continue;
    const auto receiver = item.find("Receiver");
    if (receiver == item.end() || !receiver->is_object()) continue;
    if (readRecipient(*receiver)) accepted.push_back(*receiver);
  }
  return nonEmpty(std::move(accepted));
}

}  // namespace

std::optional<DeviceCouplingMessage> DeviceCouplingMessage::fromCouplingJson(
    const Json& json, const CouplingRecipientReader& readRecipient) {
  const JsonReader r(json, "DeviceCouplingMessage");
  auto guid = r.optText("guid");
  if (!guid) return std::nullopt;

  DeviceCouplingMessage message;
  // Older clients appended text after the GUID's closing brace.
  if (!guid->endsWith(QLatin1Char('}'))) {
    // Cuts after the first closing brace: "{ab-12}xyz" has it at index 6, so the left 7 characters
    // give "{ab-12}". Without a brace the GUID becomes empty.
    const auto brace = guid->indexOf(QLatin1Char('}'));
    *guid = brace < 0 ? QString() : guid->left(brace + 1);
  }
  message.guid = std::move(*guid);

  bool ignored = false;
  message.sendDate = currentDate(r, "sendDate");
  // Also reached when the current key is present but unparsable.
  if (!message.sendDate) message.sendDate = legacyDate(r.optText("datesend"), &ignored);

  message.downloadDate = currentDate(r, "downloadDate");
  if (!message.downloadDate) {
    message.downloadDate = legacyDate(r.optText("datedownloaded"), &ignored);
  }

  message.readDate = currentDate(r, "readDate");
  if (!message.readDate) {
    auto legacy = r.optText("dateread");
    // Asked only when "dateread" is absent; an unparsable "dateread" does not lead here.
    if (!legacy) legacy = r.optText("localReadDate");
    bool unparsable = false;
    message.readDate = legacyDate(legacy, &unparsable);
    // An unparsable legacy text still gives the message a read date, the current time; an
    // unparsable "readDate" alone does not.
    if (unparsable) message.readDate = DateTime::nowUtc();
  }

  bool haveRecipients = false;
  if (const Json* recipients = r.find("recipients")) {
    try {
      message.recipients = readRecipients(*recipients, readRecipient);
      // Set even if every recipient was refused, so a well-formed current list keeps the legacy
      // one from being read.
      haveRecipients = true;
    } catch (const std::exception& e) {
      deviceCouplingMessageLogger.severe(QStringLiteral("fromCouplingJson: Can't parse data: ") +
                                         QString::fromUtf8(e.what()));
      message.recipients.reset();
    }
  }
  if (!haveRecipients) {
    if (const Json* receivers = r.find("receiver")) {
      try {
        message.recipients = readLegacyReceivers(*receivers, readRecipient);
      } catch (const std::exception& e) {
        deviceCouplingMessageLogger.severe(QStringLiteral("fromCouplingJson: Can't parse data: ") +
                                           QString::fromUtf8(e.what()));
        message.recipients.reset();
      }
    }
  }
  return message;
}

}  // namespace mervo
