// The benchmark account: 1,000 chats (private chats, groups, broadcast lists), one chat of
// 100,000 messages of mixed kinds, avatars for 200 contacts. It is written once through the real
// encrypted store, the application password and the account registry, into a folder keyed by
// `kAccountVersion`, and opened again by later runs the way the program opens an account.
#pragma once

#include <functional>

#include "application/account_list_loads.h"
#include "application/app_state_services.h"
#include "bench_support.h"
#include "cache/cache_sync_registry.h"
#include "config/globals.h"
#include "database/database_factory.h"
#include "database/database_manager.h"
#include "database/providers/chats_db_provider.h"
#include "database/providers/contacts_db_provider.h"
#include "database/providers/files_db_provider.h"
#include "database/providers/messages_db_provider.h"
#include "database/sqlite.h"
#include "functions/file_functions.h"
#include "functions/guid_functions.h"
#include "middleware/account_manager.h"
#include "middleware/broadcastlist_manager.h"
#include "middleware/preferences/preferences_manager.h"
#include "middleware/secure_storage.h"
#include "model/account.h"
#include "model/account_info.h"
#include "model/broadcastlist.h"
#include "model/chat_list_rep.h"
#include "model/chat_message.h"
#include "model/contact.h"
#include "model/device.h"
#include "model/files.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "security/aes_crypto.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>

#include <cstdio>

namespace mervo::bench {

// Raise it whenever what is generated changes: the next run writes a fresh account.
constexpr int kAccountVersion = 3;
constexpr int kPrivateChats = 780;
constexpr int kGroups = 200;
constexpr int kBroadcastLists = 20;
constexpr int kAvatars = 200;
constexpr int kLargeChatMessages = 100'000;
inline const QString kBenchPassword = QStringLiteral("bench account password");
// Fixed, so that every run finds the same chats.
inline const QString kAccountGuid = QStringLiteral("0:{be0c0000-0000-4000-8000-000000000001}");

inline QString partnerGuid(int i) {
  return QStringLiteral("0:{be0c0001-0000-4000-8000-%1}").arg(i, 12, 10, QLatin1Char('0'));
}
inline QString groupGuid(int i) {
  return QStringLiteral("2:{be0c0002-0000-4000-8000-%1}").arg(i, 12, 10, QLatin1Char('0'));
}
// The large chat is the first private chat, newest of all.
inline QString largeChatGuid() {
  return partnerGuid(0);
}
// The nickname of the partner of private chat `i`.
inline QString contactName(int i) {
  return QStringLiteral("Contact %1 %2").arg(QChar('A' + i % 26)).arg(i);
}

// $MERVO_BENCH_CACHE, else the user's cache folder.
inline QString accountRoot() {
  QString base = qEnvironmentVariable("MERVO_BENCH_CACHE");
  if (base.isEmpty()) {
    base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/mervo-bench");
  }
  return base + QStringLiteral("/account-v%1").arg(kAccountVersion);
}

// The program's folders inside the account's root; then the environment set-up, as at start.
inline bool setUpEnvironment(const QString& root) {
  setPlatformDirectoriesForTests(PlatformDirectories{root + QStringLiteral("/support"),
                                                     root + QStringLiteral("/cache"),
                                                     root + QStringLiteral("/tmp")});
  return run(Globals::setupEnvironment());
}

// As the program's set-up goes on after starting the key derivation: the preferences, and the
// last account's chats read ahead.
inline QCoro::Task<bool> readBenchPreferences() {
  co_await PreferencesManager::instance().initialize();
  readLastAccountChatsAhead();
  co_return true;
}

// From the password to the open account, the preferences read.
inline QCoro::Task<bool> openBenchAccountWithPreferences(std::function<void(const char*)> step) {
  const auto done = [&](const char* name) {
    if (step) step(name);
  };
  const bool verified =
      co_await SecureStorage::instance().verifyApplicationPassword(kBenchPassword, true);
  if (!verified) co_return false;
  done("password");
  auto& accounts = AccountManager::instance();
  co_await accounts.loadAccountInfos(true);
  done("account infos");
  // As the start opens it: its chats begin to load at once, ahead of the home.
  const bool switched = co_await openAccountWithLists(kAccountGuid);
  done("account");
  co_return switched;
}

// The start's steps from the preferences to the open account: read them, verify the password,
// read the registry and the keys, open the database and load the account, its settings and its
// chats. `step` is told of each step's end, for traces of the start.
inline QCoro::Task<bool> openBenchAccount(std::function<void(const char*)> step = {}) {
  co_await readBenchPreferences();
  if (step) step("preferences");
  co_return co_await openBenchAccountWithPreferences(std::move(step));
}

namespace account_generator {

inline QByteArray encoded(const QImage& image, const char* format, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return bytes;
}

// A photo-like picture: a gradient with a few shapes, different for each seed.
inline QByteArray picture(int seed, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, width, height);
  gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 160, 230));
  gradient.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 200, 120));
  painter.fillRect(image.rect(), gradient);
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < 6; ++i) {
    painter.setBrush(QColor::fromHsv((seed * 53 + i * 60) % 360, 120, 250, 140));
    painter.drawEllipse(QPoint((seed * 31 + i * 97) % width, (seed * 17 + i * 61) % height),
                        width / 6 + i * 5, height / 6 + i * 3);
  }
  painter.end();
  return encoded(image, "JPEG", 80);
}

inline QString markdownText(int i) {
  static const char* const texts[] = {
      "Short one %1",
      "**Bold** news: the build %1 is out, see https://example.org/releases/%1 for the notes.",
      ("A longer message that wraps over a few lines in the bubble, with _italics_, `code` and a "
       "link to https://example.com/page?id=%1 in the middle of a sentence that goes on."),
      "- first point\n- second point %1\n- third point with **emphasis**",
      "Ok 👍 %1",
      "```\nint main() { return %1; }\n```",
  };
  return QString::fromUtf8(texts[i % 6]).arg(i);
}

struct Writer {
  std::shared_ptr<AccountDatabaseInstance> database;
  qint64 start = 1'700'000'000'000LL;
  int files = 0;

  void insertMessage(const ChatMessage& m) {
    auto& db = *database->database();
    SqlRow columns = messageIndexColumns(m, start);
    columns.set(QStringLiteral("data"),
                sqlBlob(*database->encryptDatabaseRepresentation(toJsonText(m.toJson()))));
    SqlParams params;
    for (const auto& [name, value] : columns) params.push_back(value);
    db.execute(insertStatement(u"messages", columns), params);
  }

  void attachFile(ChatMessage& m, AttachmentType type, const QString& mime, const QString& name,
                  std::optional<QByteArray> preview, qint64 size) {
    auto attachment = std::make_shared<Attachment>(ovNewGuid(GuidType::attachment));
    attachment->type = type;
    attachment->contentType = mime;
    attachment->name = name;
    attachment->size = size;
    attachment->hasPreview = preview.has_value();
    m.setAttachment(attachment);
    auto record = std::make_shared<FileData>(attachment->guid());
    record->ownerGuid = m.guid();
    record->reference = m.chatGuid;
    record->state = FileState::idle;
    record->name = name;
    record->mimeType = mime;
    record->decryptedSize = size;
    record->preview = std::move(preview);
    FilesDbProvider::instance().saveFileData(record);
    ++files;
  }

  // The message of the kind `i` picks: texts with Markdown and links, pictures, files, voice,
  // locations, contacts, and replies and forwards among the texts.
  std::shared_ptr<ChatMessage> largeChatMessage(int i, const QString& chat,
                                                const QList<QByteArray>& previews) {
    auto message = std::make_shared<ChatMessage>(chat, ovNewGuid(GuidType::privateMessage),
                                                 ChatMessageType::regularMessage);
    ChatMessage& m = *message;
    const bool fromPartner = i % 3 != 0;
    if (fromPartner) m.senderGuid = chat;
    m.sendDate = DateTime::fromMillisecondsSinceEpoch(start + qint64(i) * 60'000, true);
    m.readDate = m.sendDate;
    const int kind = i % 20;
    if (kind < 11) {
      m.chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
      m.chatMessageData->content = markdownText(i).toUtf8();
      if (kind == 3 && i > 0) {
        CitationContent citation;
        citation.citedMessageGuid = QStringLiteral("1:{cited-%1}").arg(i - 1);
        citation.senderGuid = chat;
        citation.content = markdownText(i - 1);
        citation.contentType = MessageContentType::plainText;
        citation.dateSent = m.sendDate;
        m.chatMessageData->citation = citation;
      }
      if (kind == 5) m.chatMessageData->isForwardedMessage = true;
    } else if (kind < 15) {
      m.chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::albumImage);
      if (kind == 12) m.chatMessageData->content = QByteArray("A caption under the picture");
      attachFile(m, AttachmentType::albumImage, QStringLiteral("image/jpeg"),
                 QStringLiteral("IMG_%1.jpg").arg(i), previews[i % previews.size()], 2'400'000);
    } else if (kind == 15) {
      m.chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::attachment);
      attachFile(m, AttachmentType::file, QStringLiteral("application/pdf"),
                 QStringLiteral("report-%1.pdf").arg(i), std::nullopt, 380'000 + i);
    } else if (kind == 16) {
      m.chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::audioRecording);
      m.chatMessageData->audioDurationInSec = double(3 + i % 50);
      attachFile(m, AttachmentType::audioRecording, QStringLiteral("audio/mp4"),
                 QStringLiteral("voice-%1.m4a").arg(i), std::nullopt, 40'000);
    } else if (kind == 17) {
      m.chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::location);
      LocationContent location;
      location.latitude = 47.37 + (i % 100) * 0.001;
      location.longitude = 8.54 + (i % 50) * 0.001;
      location.address = QStringLiteral("Bahnhofstrasse %1, Zürich").arg(i % 90 + 1);
      m.chatMessageData->location = location;
    } else if (kind == 18) {
      m.chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::vCard);
      VCardContent card;
      card.vCardData = QStringLiteral(
                           "BEGIN:VCARD\nVERSION:3.0\nN:Muster;Anna %1;;;\nFN:Anna %1 Muster\n"
                           "TEL;TYPE=CELL:+41 79 555 %1\nEND:VCARD\n")
                           .arg(i % 1000, 4, 10, QLatin1Char('0'));
      m.chatMessageData->vCard = card;
    } else {
      m.chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
      m.chatMessageData->content = QByteArray("Forwarded: ") + markdownText(i + 1).toUtf8();
      m.chatMessageData->isForwardedMessage = true;
    }
    return message;
  }
};

inline std::shared_ptr<ChatListRep> listRep(const QString& text, bool fromMe) {
  auto rep = std::make_shared<ChatListRep>();
  rep->text = text;
  rep->isFromMe = fromMe;
  rep->isSent = true;
  rep->isRead = true;
  return rep;
}

inline QCoro::Task<bool> writeAccount() {
  installIdentityStores();
  auto& preferences = PreferencesManager::instance();
  co_await preferences.initialize();
  const bool passwordSet =
      co_await SecureStorage::instance().setNewApplicationPassword(kBenchPassword);
  if (!passwordSet) co_return false;
  AccountInfo info(kAccountGuid);
  info.setLocalCrypto(AesCrypto(secureRandomBytes(32), secureRandomBytes(16)));
  auto database = co_await DatabaseManager::instance().databaseForAccount(info);
  if (!database) co_return false;
  auto account = std::make_shared<Account>(
      kAccountGuid, OVKeyPairMap{},
      ContactFields{.accountId = QStringLiteral("BENCH001"), .nickname = QStringLiteral("Me")});
  co_await database->saveAccount(account);
  auto device =
      std::make_shared<Device>(QStringLiteral("3:{be0c0003-0000-4000-8000-000000000001}"));
  device->setIsThisDevice(true);
  co_await database->saveDevice(device);
  co_await database->setAccountPreferences(QStringLiteral("{}"));
  AccountInfoHandler registry;
  registry.addAccount(std::make_shared<AccountInfo>(info));
  const bool registered = co_await registry.saveAccountInfoMap();
  co_return registered;
}

inline QCoro::Task<bool> writeContent() {
  auto database = AccountManager::instance().currentAccount()->database();
  Writer writer{database};
  const qint64 newest = writer.start + qint64(kLargeChatMessages) * 60'000;

  // Contacts and their chats; every fourth one with an avatar until there are 200.
  int avatars = 0;
  for (int i = 0; i < kPrivateChats; ++i) {
    // As the server's user records give them: an account id, a profile key and a type (the
    // contact map loads only typed contacts).
    auto contact = std::make_shared<Contact>(
        partnerGuid(i),
        ContactFields{.accountId = QStringLiteral("BENCH%1").arg(i, 4, 10, QLatin1Char('0')),
                      .profileKey = secureRandomBytes(32),
                      .contactType = ContactType::private_});
    contact->setNickname(contactName(i));
    if (avatars < kAvatars && (i % 4 == 0 || i < 8)) {
      contact->setProfileImage(picture(i, 240, 240));
      ++avatars;
    }
    ContactsDbProvider::instance().saveContact(contact);
    auto chat = std::make_shared<PrivateChat>(partnerGuid(i), true);
    chat->lastMessageDate =
        DateTime::fromMillisecondsSinceEpoch(newest - qint64(i) * 3'600'000, true);
    chat->chatListRep = listRep(markdownText(i).left(80), i % 2 == 0);
    if (i % 7 == 0) chat->setUnreadCount(i % 5 + 1);
    if (i >= 1 && i <= 3) chat->pinPosition = i;
    ChatsDbProvider::instance().saveChat(chat);
  }
  for (int i = 0; i < kGroups; ++i) {
    QStringList members{kAccountGuid};
    for (int j = 0; j < 8; ++j) members << partnerGuid((i * 8 + j) % kPrivateChats);
    auto group = std::make_shared<Group>(
        groupGuid(i), GroupType::regular, QStringLiteral("Group %1 team").arg(i), partnerGuid(i),
        members, QStringList{}, QStringList{}, secureRandomBytes(32), secureRandomBytes(16));
    group->confirmed = true;
    group->lastMessageDate =
        DateTime::fromMillisecondsSinceEpoch(newest - qint64(i) * 3'600'000 - 1'800'000, true);
    group->chatListRep = listRep(markdownText(i + 3).left(80), false);
    // The last message's sender, as the list's rep keeps it.
    group->chatListRep->senderNickname = contactName(i);
    ChatsDbProvider::instance().saveChat(group);
  }
  for (int i = 0; i < kBroadcastLists; ++i) {
    QStringList members;
    for (int j = 0; j < 5; ++j) members << partnerGuid((i * 5 + j) % kPrivateChats);
    auto list = std::make_shared<BroadcastList>(ovNewGuid(GuidType::group), members,
                                                QStringLiteral("Broadcast %1").arg(i));
    co_await BroadcastlistManager::instance().saveBcl(list);
  }

  QList<QByteArray> previews;
  for (int i = 0; i < 40; ++i) previews << picture(i, 300 + (i % 3) * 40, 200 + (i % 4) * 60);
  {
    SqliteTransaction transaction(*database->database());
    for (int i = 0; i < kLargeChatMessages; ++i) {
      writer.insertMessage(*writer.largeChatMessage(i, largeChatGuid(), previews));
    }
    transaction.commit();
  }
  // A few messages in each other chat, so that any chat opens with rows.
  {
    SqliteTransaction transaction(*database->database());
    for (int c = 1; c < kPrivateChats; ++c) {
      for (int i = 0; i < 5; ++i) {
        const auto m = writer.largeChatMessage(i * 2, partnerGuid(c), previews);
        if (m->chatMessageData->contentType != MessageContentType::plainText) continue;
        writer.insertMessage(*m);
      }
    }
    transaction.commit();
  }
  // The program sets this check at start; without it nothing is written.
  CacheSyncRegistry::instance().setDatabaseOpenCheck([database] { return database->isOpen(); });
  const bool written = co_await CacheSyncRegistry::instance().syncAll(std::chrono::minutes(10));
  co_return written;
}

}  // namespace account_generator

// Makes the account unless this version's folder holds a complete one; then opens it as the
// program does. Needs the application object.
inline bool prepareBenchAccount() {
  const QString root = accountRoot();
  const QString marker = root + QStringLiteral("/complete");
  if (!QFile::exists(marker)) {
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    std::fprintf(stderr, "Writing the benchmark account into %s ...\n", qPrintable(root));
    if (!setUpEnvironment(root)) return false;
    AppStateServices services;
    if (!run(account_generator::writeAccount())) return false;
    if (!run(openBenchAccount())) return false;
    if (!run(account_generator::writeContent())) return false;
    // As the program's quit leaves it: the log copied into the file, not read whole at each open.
    if (!DatabaseFactory::instance().truncateLogs(std::chrono::seconds(10))) return false;
    QFile done(marker);
    if (!done.open(QIODevice::WriteOnly)) return false;
    done.write(QByteArray::number(kAccountVersion));
    return true;
  }
  return setUpEnvironment(root);
}

}  // namespace mervo::bench
