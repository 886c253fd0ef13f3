#include "model/broadcastlist.h"

#include "model/model_services.h"

namespace mervo {

namespace {
const Logger logger(QStringLiteral("BroadcastList"));
}

BroadcastList::BroadcastList(QString guid, QStringList memberGuids, std::optional<QString> name)
    : OrvObject(std::move(guid), &logger),
      name(std::move(name)),
      memberGuids(std::move(memberGuids)) {}

Json BroadcastList::toJson() const {
  JsonWriter w(OrvObject::toJson());
  w.text("name", name).textList("memberGuids", memberGuids);
  return w.take();
}

std::shared_ptr<BroadcastList> BroadcastList::fromJson(const Json& json) {
  const JsonReader r(json, "BroadcastList");
  return std::make_shared<BroadcastList>(r.requiredText("guid"), r.requiredTextList("memberGuids"),
                                         r.optText("name"));
}

QCoro::Task<QString> BroadcastList::getTitle() const {
  if (name) co_return *name;
  QStringList nicknames;
  for (const auto& guid : memberGuids) {
    const auto contact = services::contactFromMemoryMap(guid);
    if (!contact) continue;
    nicknames << contact->currentNickname();
  }
  const QString joined = nicknames.join(QStringLiteral(", "));
  if (!joined.isEmpty()) co_return joined;

  const auto texts = modelServices().texts;
  if (texts) {
    const auto& settings = modelServices().settings;
    const auto& configuration = modelServices().configuration;
    std::optional<QString> locale = settings ? settings->userSelectedLocale() : std::nullopt;
    if (!locale && configuration) locale = configuration->primaryDeviceLocale();
    const auto text = co_await texts->textForLocale(locale.value_or(QStringLiteral("en")),
                                                    QStringLiteral("broadcastlist"));
    if (text) co_return *text;
  }
  co_return QStringLiteral("Broadcast list");
}

}  // namespace mervo
