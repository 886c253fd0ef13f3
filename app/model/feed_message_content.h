// A feed item carried by a message of kind `rss`.
#pragma once

#include "functions/date_time.h"
#include "model/content_type.h"
#include "model/orvobject.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace mervo {

class FeedMessageContent : public OrvObject {
 public:
  explicit FeedMessageContent(QString guid);

  std::optional<DateTime> dateSent;
  std::optional<QString> title;
  std::optional<QString> body;
  std::optional<QString> originalUrl;
  std::optional<QByteArray> previewImage;
  bool read = false;

  Json toJson() const override;
  static std::shared_ptr<FeedMessageContent> fromJson(const Json& json);

  // For `rss`: the JSON text under the document's "data" with "title", "text" and "link";
  // nothing when it holds none of them or does not parse (logged). A "data" that is not text
  // throws JsonReadError.
  static std::shared_ptr<FeedMessageContent> fromLegacyRssJson(const QString& guid,
                                                               std::optional<DateTime> dateSent,
                                                               MessageContentType type,
                                                               const Json& document);

 protected:
  void readContentFields(const JsonReader& r);
};

}  // namespace mervo
