// One registered account as a user would have it after some weeks of use, for every screenshot:
// the own account with nickname, Mervo ID and picture; twelve contacts of every trust level and
// state; four groups and a broadcast list; and chats holding every kind of message the message
// views draw, all dated against one fixed "now" (the start of the fixture's clock).
#pragma once

#include "functions/date_time.h"
#include "functions/package_info.h"
#include "model/identity_services.h"
#include "model/model_services.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace mervo {
class Account;
class BroadcastList;
class Chat;
class ChatMessage;
class Contact;
class Group;
}  // namespace mervo

namespace mervo::test {

// The fixed "now" of every screenshot: the start of FakeClock, a Tuesday in November.
inline constexpr qint64 kRealisticNowMicros = 1'700'000'000'000'000LL;

class RealisticAccount {
 public:
  // Built once per process; its objects are shared, so a test that changes one changes it for
  // the next test too: copy through toJson/fromJson first.
  static const RealisticAccount& instance();

  DateTime now() const;
  // "<version> (<build>)" as the program reports it, and the device's name.
  QString versionText() const;
  QString deviceName() const;

  std::shared_ptr<Account> account;
  QByteArray accountPicture;  // PNG

  // Nicknames: "Anna Berg" (verified, online, picture), "Bruno Costa" (verified), "Chloé
  // Dubois" (messages exchanged, picture, writing), "Dmitri Ivanov" (messages exchanged, away),
  // "Emma Fischer" (messages exchanged, favourite, picture), "Felix Graf" (unknown, waiting),
  // "Greta Hansen" (unknown, out of office), "Hugo Ibsen" (untrusted), "Ines Jansen" (blocked),
  // "Jonas Keller" (deleted), "Karin Lund" (company contact, picture) and "李明" (unknown, a
  // name outside Latin script).
  QList<std::shared_ptr<Contact>> contacts;
  // "Weekend hikers" (the user is admin), "Family" (regular), "Project Aurora"
  // (restricted: only admins write) and "Book club" (announcement).
  QList<std::shared_ptr<Group>> groups;
  std::shared_ptr<BroadcastList> broadcast;
  // Private chats with Anna, Chloé, Emma, Dmitri and Karin, the groups, newest first; unread
  // counts on some, starred messages in Anna's.
  QList<std::shared_ptr<Chat>> chats;
  // By chat GUID, oldest first.
  QMap<QString, QList<std::shared_ptr<ChatMessage>>> messages;

  std::shared_ptr<Contact> contact(const QString& nickname) const;
  std::shared_ptr<Group> group(const QString& name) const;
  std::shared_ptr<Chat> chat(const QString& guid) const;
  // The message of `guid` in any chat; the GUIDs name their kind: "text", "markdown",
  // "mention", "emoji", "image", "video", "gif", "animation", "audio", "voice", "file-pdf",
  // "file-zip", "file-unknown", "contact", "location", "location-picture", "call", "citation",
  // "status", "vanishing", "deleted", "edited", "forwarded", "feed" (the messages are stored
  // under GUIDs of the private- or group-message kind; these names find them too).
  std::shared_ptr<ChatMessage> message(const QString& guid) const;
  // The chat list's preview text of the chat's last message as the store writes it: the text,
  // else the file's name; empty without a last message.
  static QString previewText(const Chat& chat);
  // A picture of `size` drawn for the fixture (avatars, images), as PNG.
  static QByteArray picture(int width, int height, unsigned seed);

 private:
  RealisticAccount();
  QMap<QString, QString> _messageGuids;  // by name
};

// Makes the realistic account the one the model reads while it lives: its contacts in the
// contact map, the account as the current one, the program's version and device name; what
// was installed before comes back at the end.
class ScopedRealisticAccount {
 public:
  ScopedRealisticAccount();
  ~ScopedRealisticAccount();
  ScopedRealisticAccount(const ScopedRealisticAccount&) = delete;
  ScopedRealisticAccount& operator=(const ScopedRealisticAccount&) = delete;

  const RealisticAccount& account = RealisticAccount::instance();

 private:
  ModelServices _model;
  IdentityServices _identity;
  std::optional<PackageInfo> _package;
};

}  // namespace mervo::test
