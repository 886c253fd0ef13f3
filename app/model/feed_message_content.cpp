/*
 * Holds the JSON form of a feed item and builds one from the legacy rss document. The keys written
 * by toJson are read back in readContentFields, which the derived FeedMessage uses as well, so the
 * two must change together.
 */
#include "model/feed_message_content.h"

#include "functions/logger.h"

namespace mervo {

namespace {
const Logger feedMessageContentLogger(QStringLiteral("FeedMessageContent"));
}

FeedMessageContent::FeedMessageContent(QString guid)
    : OrvObject(std::move(guid), &feedMessageContentLogger) {}

Json FeedMessageContent::toJson() const {
  JsonWriter w(OrvObject::toJson());
  w.dateTime("dateSent", dateSent)
      .text("title", title)
      .text("body", body)
      .text("originalUrl", originalUrl)
      .bytes("previewImage", previewImage)
      .boolean("read", read);
  return w.take();
}

void FeedMessageContent::readContentFields(const JsonReader& r) {
  dateSent = r.optDateTime("dateSent");
  title = r.optText("title");
  body = r.optText("body");
  originalUrl = r.optText("originalUrl");
  previewImage = r.optBytes("previewImage");
  // An item without the key counts as unread.
  read = r.optBool("read").value_or(false);
}

std::shared_ptr<FeedMessageContent> FeedMessageContent::fromJson(const Json& json) {
  const JsonReader r(json, "FeedMessageContent");
  auto f = std::make_shared<FeedMessageContent>(r.requiredText("guid"));
  f->readContentFields(r);
  return f;
}

std::shared_ptr<FeedMessageContent> FeedMessageContent::fromLegacyRssJson(
    const QString& guid, std::optional<DateTime> dateSent, MessageContentType type,
    const Json& document) {
  if (type != MessageContentType::rss) return nullptr;
  // Stands outside the try block on purpose of its result: a wrongly typed "data" reaches the
  // caller as an exception, while bad JSON inside it is only logged.
  const auto data = JsonReader(document, "LegacyRss").optText("data");
  if (!data || data->isEmpty()) return nullptr;
  try {
    const Json item = parseJson(*data);
    const JsonReader r(item, "LegacyRssData");
    const auto title = r.optText("title");
    const auto text = r.optText("text");
    const auto link = r.optText("link");
    // One of the three is enough; an item with just a link is kept.
    if (!title && !text && !link) return nullptr;
    auto f = std::make_shared<FeedMessageContent>(guid);
    // Guid and date come from the carrying message, not from the nested JSON.
    f->dateSent = dateSent;
    f->title = title;
    f->body = text;
    f->originalUrl = link;
    f->read = false;
    return f;
  } catch (const std::exception& error) {
    feedMessageContentLogger.warning(QStringLiteral("fromLegacyRssJson: can't parse JSON: ") +
                                     QString::fromUtf8(error.what()));
    return nullptr;
  }
}

}  // namespace mervo
