/*
 * Restores one-to-one chats from JSON and derives their titles. The partner is not stored in the
 * chat but looked up by the chat's GUID at each call, so a title follows changes to the contact.
 */
#include "model/private_chat.h"

namespace mervo {

namespace {

// "Ann" with the text "Archived" becomes "Ann (Archived)"; without a catalogue text the name stays
// bare.
QString suffixed(QString name, const QString& key) {
  if (const auto text = services::catalogueText(key)) {
    name += QStringLiteral(" (") + *text + QLatin1Char(')');
  }
  return name;
}

}  // namespace

PrivateChat::PrivateChat(QString guid, bool confirmed, ChatType type)
    : Chat(std::move(guid), confirmed, type) {}

std::shared_ptr<PrivateChat> PrivateChat::fromJson(const Json& json) {
  const JsonReader r(json, "PrivateChat");
  auto chat = std::make_shared<PrivateChat>(
      r.requiredText("guid"), false, r.optEnum<ChatType>("type").value_or(ChatType::private_));
  chat->readChatFields(r);
  return chat;
}

std::shared_ptr<Contact> PrivateChat::contact() const {
  return services::contactFromMemoryMap(guid());
}

QString PrivateChat::title() const {
  // System chats return here, before the contact lookup and without a suffix.
  if (type == ChatType::system) return services::tenantUsername();
  const auto partner = contact();
  const QString nickname = partner ? partner->currentNickname() : QString();
  const QString name =
      !nickname.isEmpty()
          ? nickname
          : services::catalogueText(QStringLiteral("anonymousUser")).value_or(QStringLiteral("⏳"));
  // value_or replaces only a missing text; a catalogue text that is present but empty ends here.
  if (name.isEmpty()) return QStringLiteral("--");
  if (isArchived) return suffixed(name, QStringLiteral("archived"));
  if (isReadOnly) return suffixed(name, QStringLiteral("readOnly"));
  return name;
}

}  // namespace mervo
