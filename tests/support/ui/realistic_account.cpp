/*
 * Builds a fixed messenger account in memory, with contacts, groups, chats and messages of many
 * kinds, and puts it in force for UI tests. The constructor works in a strict order: contacts
 * first, then the groups and chats that look them up by name, then the messages, and at the end
 * the chat fields derived from those messages. Times are offsets from one fixed `now()`, and
 * pictures are drawn from seeds, so neither depends on the clock or on files. `instance()` keeps
 * one shared copy. `ScopedRealisticAccount` swaps the global model, identity and package services
 * for ones that serve this account, and puts the former ones back when it ends.
 */
#include "support/ui/realistic_account.h"

#include "functions/locale_texts.h"
#include "model/account.h"
#include "model/attachment.h"
#include "model/broadcastlist.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/citation_content.h"
#include "model/contact.h"
#include "model/destruction_info.h"
#include "model/edit_or_delete_message.h"
#include "model/feed_message_content.h"
#include "model/group.h"
#include "model/location_content.h"
#include "model/private_chat.h"
#include "model/status_message_data.h"
#include "model/vcard_content.h"
#include "support/fake_identity_services.h"
#include "support/fake_model_services.h"
#include "support/test_paths.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace mervo::test {
namespace {

// Seconds, the unit `addSeconds` takes. The `add` lambda below counts in minutes instead and
// multiplies by `kMinute` itself.
constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

// Pads `n` with zeros to twelve decimal digits, so `guidOf(1)` ends in `-000000000001}`. The
// numbers must stay distinct across kinds: the account takes 1, contacts 101 to 112, groups 200 to
// 203 and the broadcast list 300.
QString guidOf(int n) {
  return QStringLiteral("0:{5eed0000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0'));
}

// One row of the contact table. The position of a row matters: the constructor derives the
// contact's GUID, last online time and picture seed from it, so a row inserted in the middle
// changes these for the rows after it, while a row added at the end leaves the others as they are.
struct ContactSpec {
  const char* nickname;
  const char* accountId;
  TrustStatus trust;
  OnlineStatus online;
  ContactType type;
  bool picture;
};

// Nicknames are UTF-8 (one is in Chinese script).
const ContactSpec kContacts[] = {
    {"Anna Berg", "ANBE7Q2K", TrustStatus::verified, OnlineStatus::online, ContactType::private_,
     true},
    {"Bruno Costa", "BRC0S9TA", TrustStatus::verified, OnlineStatus::offline, ContactType::private_,
     false},
    {"Chloé Dubois", "CHD8B01S", TrustStatus::messageExchanged, OnlineStatus::writing,
     ContactType::private_, true},
    {"Dmitri Ivanov", "DMIV4N0V", TrustStatus::messageExchanged, OnlineStatus::away,
     ContactType::private_, false},
    {"Emma Fischer", "EMF15CHR", TrustStatus::messageExchanged, OnlineStatus::idle,
     ContactType::private_, true},
    {"Felix Graf", "FEGR4F77", TrustStatus::unspecified, OnlineStatus::unspecified,
     ContactType::private_, false},
    {"Greta Hansen", "GRH4N5EN", TrustStatus::unspecified, OnlineStatus::ooo, ContactType::private_,
     false},
    {"Hugo Ibsen", "HUIB5EN2", TrustStatus::untrusted, OnlineStatus::dnd, ContactType::private_,
     false},
    {"Ines Jansen", "INJ4N5EN", TrustStatus::messageExchanged, OnlineStatus::offline,
     ContactType::private_, false},
    {"Jonas Keller", "J0K3LL3R", TrustStatus::unspecified, OnlineStatus::unspecified,
     ContactType::private_, false},
    {"Karin Lund", "KALUND01", TrustStatus::verified, OnlineStatus::online, ContactType::company,
     true},
    {"李明", "L1M1NG88", TrustStatus::unspecified, OnlineStatus::offline, ContactType::private_,
     false},
};

// The texts of the catalogue in force, as the program gives them to the model.
class CatalogueInForce : public CatalogueTexts {
 public:
  std::optional<QString> text(const QString& key) const override {
    // Asks for the current catalogue on each call instead of keeping a reference, so a catalogue
    // put in force later is used at once. An empty text is passed on as "no text".
    const QString value = TextCatalogue::current().text(key);
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
  }
};

}  // namespace

// The message's own text wins over the file name, so a captioned image gives its caption and a
// video without caption gives `descent.mp4`. A chat without a last message, a status line without
// message data, and a message with neither text nor file name all give an empty string.
QString RealisticAccount::previewText(const Chat& chat) {
  const auto& last = chat.lastMessage;
  if (!last || !last->chatMessageData) return {};
  const auto& data = *last->chatMessageData;
  if (data.content) return QString::fromUtf8(*data.content);
  return data.fileName.value_or(QString());
}

// Returns the picture encoded as PNG. The same size and seed draw the same scene, so callers can
// name a picture by its seed alone.
QByteArray RealisticAccount::picture(int width, int height, unsigned seed) {
  // A landscape of a sky, hills and a sun in colours of its own per seed: it reads as a
  // photograph at a glance, and two seeds never look alike.
  QImage image(width, height, QImage::Format_RGB32);
  // Declared after `image`, so on any exit the painter is destroyed before the image it draws on.
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // 47 degrees of hue per seed: seed 5 gives 235, and seed 100 gives 4700 % 360 = 20. The modulo
  // here and on the sums below keeps the hue within the 0 to 359 that `fromHsv` accepts.
  const int hue = int((seed * 47U) % 360U);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, QColor::fromHsv(hue, 90, 235));
  sky.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 60, 250));
  painter.fillRect(image.rect(), sky);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromHsv((hue + 180) % 360, 40, 255));
  // A sixth of the shorter side, 42 for a 256 by 256 picture; the lower bound of 4 keeps the sun
  // visible in very small ones.
  const int r = std::max(4, std::min(width, height) / 6);
  painter.drawEllipse(QPoint(width * 2 / 3, height / 3), r, r);
  // Drawn from back to front: each later layer starts lower and covers part of the one before it.
  // For a height of 256 the bases lie at 142, 170 and 199.
  for (int layer = 0; layer < 3; ++layer) {
    QPainterPath hill;
    const int base = height * (5 + layer) / 9;
    hill.moveTo(0, height);
    hill.lineTo(0, base);
    // Each ridge rises and then dips between the two edges. Its right end depends on whether the
    // seed is odd: the first layer ends level with its base for an odd seed and a tenth of the
    // height above it for an even one.
    hill.cubicTo(width / 3.0, base - height / 5.0, width * 2 / 3.0, base + height / 8.0, width,
                 base - height / 10.0 * (layer + 1 - int(seed % 2U)));
    hill.lineTo(width, height);
    // Nearer hills are more saturated and darker: the saturation goes 120, 150, 180 and the
    // brightness 170, 130, 90.
    painter.setBrush(
        QColor::fromHsv((hue + 90 + 20 * layer) % 360, 120 + 30 * layer, 170 - 40 * layer));
    painter.drawPath(hill);
  }
  // Drawing has to be finished before the image is encoded below.
  painter.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

// Built on the first call and then kept until the program ends. The reference is const, but the
// contacts, chats and messages behind its shared pointers are not: a test that changes one of them
// changes it for later users of this instance too.
const RealisticAccount& RealisticAccount::instance() {
  static const RealisticAccount account;
  return account;
}

// A constant moment instead of the clock, so each date derived from it is the same on every run.
DateTime RealisticAccount::now() const {
  return DateTime::fromMicrosecondsSinceEpoch(kRealisticNowMicros);
}

// Splits the program's version at the first plus sign: `2.1.0+345` becomes `2.1.0 (345)`. It reads
// the version at run time, so the text follows the program's own version.
QString RealisticAccount::versionText() const {
  const QString text = programVersionText();
  return text.section(QLatin1Char('+'), 0, 0) + QStringLiteral(" (") +
         text.section(QLatin1Char('+'), 1) + QLatin1Char(')');
}

QString RealisticAccount::deviceName() const {
  return QStringLiteral("Eva's ThinkPad");
}

// The name lookups below are dereferenced without a check, and `contact` and `group` return null
// for an unknown name. Renaming a contact or group therefore means changing each place in here
// that names it.
RealisticAccount::RealisticAccount() {
  const DateTime at = now();
  ContactFields own;
  own.accountId = QStringLiteral("EVAL1NDQ");
  own.nickname = QStringLiteral("Eva Lindqvist");
  own.firstname = QStringLiteral("Eva");
  own.lastname = QStringLiteral("Lindqvist");
  own.email = QStringLiteral("eva.lindqvist@example.org");
  own.phone = QStringLiteral("+46701234567");
  own.contactType = ContactType::own;
  own.trustStatus = TrustStatus::verified;
  accountPicture = picture(256, 256, 5);
  own.profileImage = accountPicture;
  account = std::make_shared<Account>(guidOf(1), OVKeyPairMap(), own);

  // Used before and after its increment in the loop: the first contact gets picture seed 100 but
  // GUID number 101.
  int n = 100;
  for (const ContactSpec& spec : kContacts) {
    ContactFields fields;
    fields.accountId = QString::fromLatin1(spec.accountId);
    fields.nickname = QString::fromUtf8(spec.nickname);
    const QStringList names = fields.nickname->split(QLatin1Char(' '));
    // Only a nickname of exactly two words is split into first and last name; 李明 has no space and
    // keeps both unset.
    if (names.size() == 2) {
      fields.firstname = names[0];
      fields.lastname = names[1];
    }
    fields.trustStatus = spec.trust;
    fields.onlineStatus = spec.online;
    fields.contactType = spec.type;
    fields.contactStatus = ConfirmationStatus::confirmed;
    // 47 minutes further back per row: Anna was last online 47 minutes ago, the twelfth contact
    // 564 minutes ago.
    fields.lastOnline = at.addSeconds(-(n - 99) * 47 * kMinute);
    if (spec.picture) fields.profileImage = picture(256, 256, unsigned(n));
    auto contact = std::make_shared<Contact>(guidOf(++n), fields);
    contacts << contact;
  }
  // States that the table has no column for are set on the finished contacts, which the list
  // already holds by shared pointer.
  contact(QStringLiteral("Felix Graf"))->setContactStatus(ConfirmationStatus::waiting);
  contact(QStringLiteral("Emma Fischer"))->setIsFavorite(true);
  const auto greta = contact(QStringLiteral("Greta Hansen"));
  greta->setOutOfOfficeMessage(QStringLiteral("On holiday until Monday"));
  greta->setOutOfOfficeUntil(at.addSeconds(4 * kDay));
  contact(QStringLiteral("Ines Jansen"))->setBlocked(true);
  contact(QStringLiteral("Jonas Keller"))->setDeleted(true);
  const auto karin = contact(QStringLiteral("Karin Lund"));
  karin->setDepartment(QStringLiteral("Customer care"));
  karin->setEmail(QStringLiteral("karin.lund@northwind.example"));
  contact(QStringLiteral("Anna Berg"))->setStatusMessage(QStringLiteral("Out hiking 🥾"));

  const QString me = account->guid();
  // Turns nicknames into GUIDs in the order given. Each name must match a row of the contact table
  // exactly, accents included.
  const auto guidsOf = [this](std::initializer_list<const char*> names) {
    QStringList guids;
    for (const char* name : names) guids << contact(QString::fromUtf8(name))->guid();
    return guids;
  };
  // Returns the group so that a caller can set what the constructor arguments leave out, as
  // Project Aurora does with its write right.
  const auto makeGroup = [&](int id, GroupType type, const char* name, QString owner,
                             QStringList members, QStringList admins) {
    // The own account is put first in every group, so callers list only the other members.
    members.prepend(me);
    auto group = std::make_shared<Group>(guidOf(id), type, QString::fromUtf8(name), owner, members,
                                         admins, QStringList(), std::nullopt, std::nullopt);
    group->confirmed = true;
    groups << group;
    return group;
  };
  const QString anna = contact(QStringLiteral("Anna Berg"))->guid();
  makeGroup(200, GroupType::regular, "Weekend hikers", me,
            guidsOf({"Anna Berg", "Chloé Dubois", "Emma Fischer", "Felix Graf"}), {me});
  makeGroup(201, GroupType::regular, "Family", anna, guidsOf({"Anna Berg", "Bruno Costa"}), {anna});
  makeGroup(202, GroupType::restricted, "Project Aurora", karin->guid(),
            guidsOf({"Karin Lund", "Dmitri Ivanov", "Hugo Ibsen"}), {karin->guid()})
      ->writeRight = GroupWriteRight::ownerAndAdmins;
  makeGroup(203, GroupType::announcement, "Book club", anna, guidsOf({"Anna Berg", "Greta Hansen"}),
            {anna});
  // Kept in its own field and not added to `chats`, so `chat()` does not find it by its GUID.
  broadcast = std::make_shared<BroadcastList>(guidOf(300),
                                              guidsOf({"Anna Berg", "Bruno Costa", "Emma Fischer"}),
                                              QStringLiteral("Trip updates"));

  // The chat is made with the partner's contact GUID. `add` relies on this when it takes the
  // chat's GUID as the sender of a received message.
  const auto privateChat = [&](const char* nickname) {
    auto chat = std::make_shared<PrivateChat>(contact(QString::fromUtf8(nickname))->guid(), true);
    chats << chat;
    return std::shared_ptr<Chat>(chat);
  };
  const auto annaChat = privateChat("Anna Berg");
  const auto chloeChat = privateChat("Chloé Dubois");
  const auto emmaChat = privateChat("Emma Fischer");
  const auto dmitriChat = privateChat("Dmitri Ivanov");
  const auto karinChat = privateChat("Karin Lund");
  // The groups are themselves chats, and the same objects go into both lists: an unread count set
  // through `group()` shows in `chats` as well.
  for (const auto& group : groups) chats << group;

  // Each message `minutesAgo` before now; from the chat's partner unless `fromMe`.
  const auto add = [&](const std::shared_ptr<Chat>& chat, const QString& guid, bool fromMe,
                       qint64 minutesAgo, MessageContentType type, const QString& text = {},
                       const QString& sender = {}) {
    // Stored under a GUID of the private- or group-message kind, as received ones are: the
    // chat list names a group sender, and the stream marks the first unread one, only for those.
    const QString stored = QStringLiteral("%1:{5eed0100-0000-4000-8000-%2}")
                               .arg(chat->type == ChatType::group ? 101 : 100)
                               .arg(_messageGuids.size() + 1, 12, 10, QLatin1Char('0'));
    // `guid` is the short key tests use, and each call needs a new one. The number in the stored
    // GUID is the size of this map plus one, so a repeated key would overwrite its entry, leave
    // the size as it was and give the next message the same stored GUID again.
    _messageGuids[guid] = stored;
    auto m = std::make_shared<ChatMessage>(chat->guid(), stored, ChatMessageType::regularMessage);
    // In a private chat the chat's GUID stands for the partner. Received group messages must pass
    // `sender`, else the group itself would be named as the sender.
    m->senderGuid = fromMe ? me : sender.isEmpty() ? chat->guid() : sender;
    m->chatMessageData = std::make_shared<ChatMessageData>(type);
    // Without text the content stays unset instead of empty, which lets `previewText` fall back to
    // the file name.
    if (!text.isEmpty()) m->chatMessageData->content = text.toUtf8();
    m->sendDate = at.addSeconds(-minutesAgo * kMinute);
    m->downloadDate = m->sendDate;
    // Every message starts as read, half a minute after it was sent; the unread ones clear this
    // date afterwards.
    m->readDate = m->sendDate->addSeconds(30);
    // Appended as called, so the calls for one chat must run from oldest to newest: the loop at
    // the end takes the last entry as the chat's latest message.
    messages[chat->guid()] << m;
    return m;
  };
  // Name, type and size go both to the attachment and to the message data, so the two agree.
  // `size` and `totalSize` are equal, in line with a finished download. The attachment is returned
  // so that callers can add a preview or a duration.
  const auto attach = [&](const std::shared_ptr<ChatMessage>& m, AttachmentType type,
                          const QString& mime, const QString& name, qint64 size) {
    auto attachment = std::make_shared<Attachment>(m->guid() + QStringLiteral("-file"));
    attachment->type = type;
    attachment->contentType = mime;
    attachment->name = name;
    attachment->size = size;
    attachment->totalSize = size;
    attachment->isDownloaded = true;
    m->chatMessageData->setAttachment(attachment);
    m->chatMessageData->fileName = name;
    m->chatMessageData->fileType = mime;
    m->chatMessageData->fileSize = size;
    return attachment;
  };

  // Anna: a day of plans with pictures and files, two starred.
  add(annaChat, QStringLiteral("text"), false, 2 * 24 * 60 + 30, MessageContentType::plainText,
      QStringLiteral("Are we still on for Saturday? The forecast says sun all day."));
  add(annaChat, QStringLiteral("markdown"), true, 2 * 24 * 60 + 20, MessageContentType::plainText,
      QStringLiteral("Yes! **Meet at 8:00** at the station, bring:\n- water\n- `snacks`\n- "
                     "a *warm* jacket"));
  // Kept in a variable because it is needed again below: it gets a preview and a star, and the
  // citation message quotes it.
  auto image =
      add(annaChat, QStringLiteral("image"), false, 26 * 60, MessageContentType::albumImage,
          QStringLiteral("The view from the top last time"));
  const auto imageFile = attach(image, AttachmentType::albumImage, QStringLiteral("image/png"),
                                QStringLiteral("summit.png"), 1'482'113);
  imageFile->preview = picture(480, 320, 11);
  imageFile->previewWidth = 480;
  imageFile->previewHeight = 320;
  imageFile->hasPreview = true;
  image->starred = true;
  attach(add(annaChat, QStringLiteral("video"), true, 25 * 60, MessageContentType::albumVideo),
         AttachmentType::albumVideo, QStringLiteral("video/mp4"), QStringLiteral("descent.mp4"),
         18'220'512)
      ->preview = picture(480, 270, 12);
  attach(add(annaChat, QStringLiteral("gif"), false, 24 * 60 + 50, MessageContentType::attachment),
         AttachmentType::albumImage, QStringLiteral("image/gif"), QStringLiteral("cheer.gif"),
         512'004);
  attach(add(annaChat, QStringLiteral("animation"), true, 24 * 60 + 45,
             MessageContentType::attachment),
         AttachmentType::file, QStringLiteral("image/x-lottie"), QStringLiteral("confetti.json"),
         24'310);
  attach(add(annaChat, QStringLiteral("file-pdf"), false, 24 * 60 + 40,
             MessageContentType::attachment, QStringLiteral("The trail map")),
         AttachmentType::file, QStringLiteral("application/pdf"),
         QStringLiteral("Trail map Kebnekaise.pdf"), 2'301'552);
  attach(
      add(annaChat, QStringLiteral("file-zip"), true, 24 * 60 + 35, MessageContentType::attachment),
      AttachmentType::file, QStringLiteral("application/zip"), QStringLiteral("photos.zip"),
      84'330'120);
  attach(add(annaChat, QStringLiteral("file-unknown"), false, 24 * 60 + 30,
             MessageContentType::attachment),
         AttachmentType::file, QStringLiteral("application/octet-stream"),
         QStringLiteral("route.gpx2"), 40'960);
  auto voice =
      add(annaChat, QStringLiteral("voice"), false, 3 * 60, MessageContentType::audioRecording);
  attach(voice, AttachmentType::audioRecording, QStringLiteral("audio/mp4"),
         QStringLiteral("voice.m4a"), 96'000)
      ->audioDurationInSec = 14.0;
  // The duration is written to the message data as well as to the attachment; the two values have
  // to stay the same.
  voice->chatMessageData->audioDurationInSec = 14.0;
  attach(add(annaChat, QStringLiteral("audio"), true, 2 * 60 + 55, MessageContentType::attachment),
         AttachmentType::audioFile, QStringLiteral("audio/mpeg"), QStringLiteral("Trail song.mp3"),
         4'120'000)
      ->audioDurationInSec = 201.0;
  auto cited = add(annaChat, QStringLiteral("citation"), true, 2 * 60 + 50,
                   MessageContentType::plainText, QStringLiteral("Love it, see you there!"));
  CitationContent quote = CitationContent::fromChatMessage(*image);
  // The account is built before any catalogue is in force: the quote holds what the sending
  // program stored for a captioned image, its caption.
  quote.content = QStringLiteral("The view from the top last time");
  cited->chatMessageData->citation = quote;
  cited->starred = true;
  add(annaChat, QStringLiteral("emoji"), false, 90, MessageContentType::plainText,
      QStringLiteral("😀❤️🎉"));
  auto location =
      add(annaChat, QStringLiteral("location"), false, 80, MessageContentType::location);
  LocationContent place;
  place.latitude = 67.9;
  place.longitude = 18.52;
  place.address = QStringLiteral("Kebnekaise fjällstation, 981 29 Kiruna");
  location->chatMessageData->location = place;
  auto locationPicture =
      add(annaChat, QStringLiteral("location-picture"), true, 75, MessageContentType::location);
  // `place` is used again, so this message has the coordinates of the one before and differs in
  // its address and its preview.
  place.address = QStringLiteral("Nikkaluokta, 981 99 Kiruna");
  place.preview = picture(400, 240, 13);
  locationPicture->chatMessageData->location = place;
  auto edited = add(annaChat, QStringLiteral("edited"), true, 60, MessageContentType::plainText,
                    QStringLiteral("I'll bring the big tent, it sleeps four."));
  // An edited message holds three texts that must fit together: the content is the new text,
  // `originalContent` the one before the edit, and the history entry repeats the new text. The
  // edit is dated 55 minutes ago, five minutes after the message was sent.
  edited->chatMessageData->originalContent = QByteArray("I'll bring the tent.");
  EditOrDeleteMessage edit;
  edit.senderGuid = me;
  edit.targetGuid = edited->guid();
  edit.action = EditOrDeleteMessageAction::edit;
  edit.editText = QStringLiteral("I'll bring the big tent, it sleeps four.");
  edit.editDate = at.addSeconds(-55 * kMinute);
  edited->chatMessageData->editHistory = std::vector<EditOrDeleteMessage>{edit};
  auto deleted = add(annaChat, QStringLiteral("deleted"), false, 50, MessageContentType::plainText);
  EditOrDeleteMessage deletion;
  deletion.senderGuid = anna;
  // The target is the stored GUID, read from the message, and not the short key `deleted`. The
  // deletion comes from Anna, who also sent the message, one minute after it.
  deletion.targetGuid = deleted->guid();
  deletion.action = EditOrDeleteMessageAction::delete_;
  deletion.editDate = at.addSeconds(-49 * kMinute);
  deleted->chatMessageData->editHistory = std::vector<EditOrDeleteMessage>{deletion};
  auto card = add(annaChat, QStringLiteral("contact"), false, 12, MessageContentType::vCard);
  VCardContent vcard;
  vcard.isMervoContact = true;
  vcard.accountId = contact(QStringLiteral("Bruno Costa"))->accountId();
  vcard.accountGuid = contact(QStringLiteral("Bruno Costa"))->guid();
  vcard.mervoContact = contact(QStringLiteral("Bruno Costa"));
  // The vCard format ends each line with CR LF, hence the explicit `\r\n`.
  vcard.vCardData = QStringLiteral(
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bruno Costa\r\nN:Costa;Bruno;;;\r\nTEL:+351912345678\r\n"
      "END:VCARD\r\n");
  card->chatMessageData->vCard = vcard;
  auto call =
      add(annaChat, QStringLiteral("call"), true, 8, MessageContentType::legacyAvCallInvite);
  // The call is the account's own message, so although it has no read date it does not add to the
  // unread count set below.
  call->readDate.reset();
  add(annaChat, QStringLiteral("vanishing"), false, 4, MessageContentType::plainText,
      QStringLiteral("The door code is in here"))
      ->chatMessageData->destructionInfo = DestructionInfo{30, std::nullopt, true};
  auto unreadText = add(annaChat, QStringLiteral("unread"), false, 2, MessageContentType::plainText,
                        QStringLiteral("Just bought the tickets 🎟️"));
  unreadText->readDate.reset();
  // Set by hand, not counted: it must equal the number of received messages in the chat whose read
  // date was cleared, here the one about the tickets.
  annaChat->setUnreadCount(1);

  // Chloé: forwarded and a long paragraph.
  add(chloeChat, QStringLiteral("forwarded"), false, 3 * 60, MessageContentType::plainText,
      QStringLiteral("Trains from Kiruna run twice a day until the end of October."))
      ->chatMessageData->isForwardedMessage = true;
  add(chloeChat, QStringLiteral("chloe-long"), true, 2 * 60, MessageContentType::plainText,
      QStringLiteral("Thanks! Then we take the morning one on Saturday and come back on Sunday "
                     "evening, so there is enough time for the summit and for dinner at the "
                     "station on the way back."));
  // Sent 20, 19 and 18 minutes ago under the keys `chloe-0` to `chloe-2`. All three lose their
  // read date, which makes the unread count of 3 below.
  for (int i = 0; i < 3; ++i) {
    add(chloeChat, QStringLiteral("chloe-%1").arg(i), false, 20 - i, MessageContentType::plainText,
        QStringList{QStringLiteral("Perfect"), QStringLiteral("I'll book the seats 👍"),
                    QStringLiteral("Done, coach 4, seats 51 to 53")}[i])
        ->readDate.reset();
  }
  chloeChat->setUnreadCount(3);
  add(emmaChat, QStringLiteral("emma-1"), true, 5 * 60, MessageContentType::plainText,
      QStringLiteral("Happy birthday, Emma! 🎂"));
  add(emmaChat, QStringLiteral("emma-2"), false, 4 * 60, MessageContentType::plainText,
      QStringLiteral("Thank you so much ❤️"));
  add(dmitriChat, QStringLiteral("dmitri-1"), false, 3 * 24 * 60, MessageContentType::plainText,
      QStringLiteral("Can you send me the slides from Tuesday?"));
  // The newest message of this chat has a file and no text, so its preview is the file name.
  attach(add(dmitriChat, QStringLiteral("dmitri-2"), true, 3 * 24 * 60 - 10,
             MessageContentType::attachment),
         AttachmentType::file,
         QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml."
                        "presentation"),
         QStringLiteral("Quarterly review.pptx"), 5'400'221);
  add(karinChat, QStringLiteral("karin-1"), false, 6 * 24 * 60, MessageContentType::plainText,
      QStringLiteral("Your order 10-4471 has shipped and arrives on Thursday."));

  // Groups: a mention, a status line and a feed-like announcement.
  const auto hikers = group(QStringLiteral("Weekend hikers"));
  // Built without `add`, since a status line has status data in place of message data. Its GUID is
  // the plain word `status` and has no entry in `_messageGuids`; `message()` still finds it,
  // because it falls back to the GUID it was given.
  auto status = std::make_shared<ChatMessage>(hikers->guid(), QStringLiteral("status"),
                                              ChatMessageType::chatStatusMessage);
  status->statusMessageData = std::make_shared<StatusMessageData>();
  status->statusMessageData->action = ChatStatusAction::groupNameChanged;
  status->statusMessageData->additionalInfo = QStringLiteral("Weekend hikers");
  status->sendDate = at.addSeconds(-2 * kDay);
  // Goes in before the other messages of the group because it is the oldest, two days back.
  messages[hikers->guid()] << status;
  add(hikers, QStringLiteral("hikers-1"), false, 40, MessageContentType::plainText,
      QStringLiteral("Who has a spare head torch?"),
      contact(QStringLiteral("Chloé Dubois"))->guid());
  add(hikers, QStringLiteral("mention"), false, 30, MessageContentType::plainText,
      QStringLiteral("@Eva Lindqvist can you bring the first-aid kit?"),
      contact(QStringLiteral("Emma Fischer"))->guid())
      ->readDate.reset();
  hikers->setUnreadCount(1);
  add(group(QStringLiteral("Family")), QStringLiteral("family-1"), false, 9 * 60,
      MessageContentType::plainText, QStringLiteral("Dinner on Sunday at ours?"),
      contact(QStringLiteral("Bruno Costa"))->guid());
  // Sent by Karin, the only admin of this group, to agree with its write right and with the text
  // itself.
  add(group(QStringLiteral("Project Aurora")), QStringLiteral("aurora-1"), false, 2 * 24 * 60,
      MessageContentType::plainText,
      QStringLiteral("The launch moves to the 28th; only admins post here."), karin->guid());
  auto feed = add(group(QStringLiteral("Book club")), QStringLiteral("feed"), false, 5 * 24 * 60,
                  MessageContentType::rss, QString(), anna);
  auto item = std::make_shared<FeedMessageContent>(QStringLiteral("feed-item"));
  item->title = QStringLiteral("November: The Left Hand of Darkness");
  item->body = QStringLiteral("We meet on the 30th at the library café. Chapters 1 to 10.");
  item->previewImage = picture(480, 240, 17);
  // The item takes the date of the message that carries it, so the two cannot drift apart.
  item->dateSent = feed->sendDate;
  feed->chatMessageData->feedMessage = item;

  // Runs after all messages are in place, because the last message, the dates and the star count
  // are derived from the lists. A message added later would not update them. Anna's chat ends with
  // two stars, for the image and the citation.
  for (const auto& chat : chats) {
    const auto& list = messages[chat->guid()];
    if (list.isEmpty()) continue;
    chat->lastMessage = list.last();
    chat->lastMessageDate = list.last()->sendDate;
    chat->lastModified = list.last()->sendDate;
    int stars = 0;
    for (const auto& m : list) stars += m->starred ? 1 : 0;
    chat->starredMessageCount = stars;
  }
  // Newest chat first: Anna (2 minutes ago), Chloé (18), Weekend hikers (30), Emma (240) and so on
  // down to Karin (six days). A chat without a date is compared as a default `DateTime`, and chats
  // with equal dates keep the order in which they were added.
  std::stable_sort(chats.begin(), chats.end(), [](const auto& a, const auto& b) {
    return b->lastMessageDate.value_or(DateTime()) < a->lastMessageDate.value_or(DateTime());
  });
}

// Compares the whole nickname, case included, and returns null if no contact has it.
std::shared_ptr<Contact> RealisticAccount::contact(const QString& nickname) const {
  for (const auto& contact : contacts) {
    if (contact->nickname() == nickname) return contact;
  }
  return nullptr;
}

std::shared_ptr<Group> RealisticAccount::group(const QString& name) const {
  for (const auto& group : groups) {
    if (group->name == name) return group;
  }
  return nullptr;
}

// Finds private chats by the partner's GUID and groups by their own, since both kinds are in
// `chats`.
std::shared_ptr<Chat> RealisticAccount::chat(const QString& guid) const {
  for (const auto& chat : chats) {
    if (chat->guid() == guid) return chat;
  }
  return nullptr;
}

// Takes either the short key given to `add` or a real GUID. The key `text` is translated to its
// stored GUID ending in `-000000000001}`; a string that is not a key is searched for as it is.
// Null if no chat holds such a message.
std::shared_ptr<ChatMessage> RealisticAccount::message(const QString& guid) const {
  const QString stored = _messageGuids.value(guid, guid);
  for (const auto& list : messages) {
    for (const auto& m : list) {
      if (m->guid() == stored) return m;
    }
  }
  return nullptr;
}

// The services in force are saved in the initialiser list, before the body replaces them. Each new
// set starts as a copy of the saved one, so services not named here stay as they were.
ScopedRealisticAccount::ScopedRealisticAccount()
    : _model(modelServices()), _identity(identityServices()), _package(currentPackageInfo()) {
  ModelServices model = _model;
  auto contacts = std::make_shared<FakeContactSource>();
  // The own account goes only into the memory of the contact source, while the contacts go into
  // both its memory and its database.
  contacts->memory[account.account->guid()] = account.account;
  for (const auto& contact : account.contacts) {
    contacts->memory[contact->guid()] = contact;
    contacts->database[contact->guid()] = contact;
  }
  model.contacts = contacts;
  // The rows, previews and message texts the model builds read the catalogue in force, as they
  // do in the program (a test's stand-in catalogue lacks most texts).
  model.texts = std::make_shared<CatalogueInForce>();
  setModelServices(std::move(model));

  IdentityServices identity = _identity;
  auto environment = std::make_shared<FakeClientEnvironment>();
  // The same version text is split for the environment and for the package info below, so both
  // report the same version and build.
  const QString version = programVersionText();
  environment->appNameValue = QStringLiteral("mervo2");
  environment->packageVersionValue = version.section(QLatin1Char('+'), 0, 0);
  environment->packageBuildValue = version.section(QLatin1Char('+'), 1);
  environment->computerNameValue = account.deviceName();
  // Platform and locale are constants and not read from the machine, so what is built from them
  // does not differ between hosts.
  environment->platformFullValue = QStringLiteral("linux Debian GNU/Linux 12");
  environment->currentLocaleValue = QStringLiteral("en");
  environment->primaryDeviceLocaleValue = QStringLiteral("en");
  identity.environment = environment;
  auto directory = std::make_shared<FakeIdentityDirectory>();
  directory->account = account.account;
  // The directory gets the same contact objects as the contact source, so a change to a contact is
  // seen through both.
  for (const auto& contact : account.contacts) directory->contacts.push_back(contact);
  identity.directory = directory;
  setIdentityServices(std::move(identity));

  PackageInfo package;
  package.appName = QStringLiteral("mervo2");
  package.packageName = QStringLiteral("net.mervo.mervo2");
  package.version = version.section(QLatin1Char('+'), 0, 0);
  package.buildNumber = version.section(QLatin1Char('+'), 1);
  setCurrentPackageInfo(package);
}

// Puts the saved services back in the reverse order of their replacement. If these objects are
// nested, the inner one must end first, as it does with local variables; otherwise the outer
// account's services would be left in force.
ScopedRealisticAccount::~ScopedRealisticAccount() {
  setCurrentPackageInfo(_package);
  setIdentityServices(_identity);
  setModelServices(_model);
}

}  // namespace mervo::test
