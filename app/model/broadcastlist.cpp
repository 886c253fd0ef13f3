/*
 * Serialises a broadcast list and works out its display title. getTitle asks the contacts in
 * memory at each call and stores nothing, so the title of an unnamed list follows nickname
 * changes.
 */
#include "model/broadcastlist.h"

#include "model/model_services.h"

namespace mervo {

namespace {
const Logger broadcastlistLogger(QStringLiteral("BroadcastList"));
}

BroadcastList::BroadcastList(QString guid, QStringList memberGuids, std::optional<QString> name)
    : OrvObject(std::move(guid), &broadcastlistLogger),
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
    // Members without a contact in memory are left out, so the title can name fewer people than
    // the list holds.
    if (!contact) continue;
    nicknames << contact->currentNickname();
  }
  const QString joined = nicknames.join(QStringLiteral(", "));
  // With Ann and Bob known this returns "Ann, Bob"; with no known member the text is empty and the
  // localized fallback below takes over.
  if (!joined.isEmpty()) co_return joined;

  auto& environment = clientEnvironment();
  const QString locale =
      environment.userSelectedLocale().value_or(environment.primaryDeviceLocale());
  co_return co_await environment.localizedText(locale, QStringLiteral("broadcastlist"));
}

}  // namespace mervo
