/*
 * Turns a message into the row the chat list shows for it, and into its caption, plain-text and
 * clipboard texts. Functions on a ChatMessageData choose by content type; their counterparts on a
 * ChatMessage check the message and pass its data down. chatMessageListRep then adds what only the
 * message knows: the sender, the direction and the sent, delivered and read flags. Model code
 * reaches the builders through StoreChatListRepSource once installChatListRepBuilder has run.
 * Looking up a chat's newest message needs a loader installed with setInstance first.
 */
#include "database/providers/chat_list_rep_builder.h"

#include "functions/date_texts.h"
#include "functions/file_functions.h"
#include "functions/file_types.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "model/chat.h"
#include "model/chat_message.h"

#include <cmath>

namespace mervo {
namespace chat_list_rep {
namespace {

using CT = MessageContentType;

const Logger chatListRepBuilderLogger(QStringLiteral("ChatListRep"));

const QString kSelfDestructing = QStringLiteral("self_destructing");

// The current catalogue, null while none is installed.
const CatalogueTexts* currentS() {
  return modelServices().texts.get();
}

// A key the catalogue lacks gives an empty text rather than an error.
QString word(const CatalogueTexts& s, const char* key) {
  return s.text(QString::fromLatin1(key)).value_or(QString());
}

std::optional<QString> contentText(const ChatMessageData& data) {
  if (!data.content) return std::nullopt;
  return QString::fromUtf8(*data.content);
}

// The deleted check comes first, so content a deleted message still holds is not shown. Missing
// and empty content both end in the contentError text.
QString plainTextOf(const CatalogueTexts& s, const ChatMessageData& data) {
  if (data.isDeleted()) return word(s, "deletedBySender");
  if (data.content && !data.content->isEmpty()) return QString::fromUtf8(*data.content);
  return word(s, "contentError");
}

QString feedTitle(const ChatMessageData& data) {
  return data.feedMessage ? data.feedMessage->title.value_or(QString()) : QString();
}

// The stored duration wins. Without it the content is parsed as JSON, so {"duration": 2.5} gives
// 2.5; content that does not parse, is no object or holds a non-numeric duration gives nullopt.
std::optional<double> audioSeconds(const ChatMessageData& data) {
  if (data.audioDurationInSec) return data.audioDurationInSec;
  if (!data.content) return std::nullopt;
  try {
    const Json json = parseJson(*data.content);
    if (!json.is_object()) return std::nullopt;
    const auto found = json.find("duration");
    if (found == json.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
  } catch (const JsonReadError&) {
    return std::nullopt;
  }
}

QString attachmentFileName(const ChatMessageData& data) {
  const auto attachment = data.attachment();
  if (!attachment || !attachment->name || attachment->name->isEmpty()) {
    return QStringLiteral("a.generic_file");
  }
  return *attachment->name;
}

ChatListRep withFlagsCleared(std::optional<QString> text, std::optional<QString> icon) {
  ChatListRep rep;
  rep.icon = std::move(icon);
  rep.text = std::move(text);
  rep.isFromMe = false;
  rep.isSent = false;
  rep.isDelivered = false;
  rep.isRead = false;
  rep.hasErrors = false;
  return rep;
}

bool readByAllRecipients(const ChatMessage& message) {
  // As ChatMessage::isReadByRecipients for an own message, without lowering its read date.
  const auto& recipients = message.messageRecipients;
  // all_of is true for an empty range, so without this check a message with no recipients would
  // count as read.
  if (!recipients || recipients->empty()) return false;
  return std::all_of(recipients->begin(), recipients->end(),
                     [](const auto& recipient) { return recipient->readDate.has_value(); });
}

}  // namespace

ChatListRep chatMessageDataListRep(const ChatMessageData& data) {
  const CatalogueTexts* s = currentS();
  if (!s) return withFlagsCleared(QStringLiteral("CMDLERROR"), std::nullopt);
  const bool destructs = data.destructionInfo.has_value();
  // A self-destructing message keeps the word for its type but swaps the icon: a recording shows
  // the audio word beside "self_destructing".
  const auto iconFor = [&](const char* icon) {
    return destructs ? kSelfDestructing : QString::fromLatin1(icon);
  };
  switch (data.contentType) {
    case CT::albumAudio:
    case CT::audioRecording:
      return withFlagsCleared(word(*s, "audio"), iconFor("audio"));
    case CT::albumImage:
      return withFlagsCleared(word(*s, "image"), iconFor("image"));
    case CT::albumVideo:
      return withFlagsCleared(word(*s, "video"), iconFor("video"));
    case CT::attachment:
      // Only the generic file word is shown, so the row does not tell what type of file will
      // self-destruct.
      if (destructs) return withFlagsCleared(word(*s, "file"), kSelfDestructing);
      return withFlagsCleared(attachmentDescription(*s, data), iconForAttachment(data));
    case CT::legacyAvCallInvite:
      return withFlagsCleared(std::nullopt, QStringLiteral("video_call_solid"));
    case CT::location:
      return withFlagsCleared(word(*s, "location"), iconFor("location"));
    case CT::plainText:
      if (destructs) return withFlagsCleared(word(*s, "selfDestructing"), kSelfDestructing);
      return withFlagsCleared(plainTextOf(*s, data), std::nullopt);
    case CT::vCard:
      return withFlagsCleared(word(*s, "contact"), iconFor("contact"));
    case CT::rss:
      return withFlagsCleared(feedTitle(data), std::nullopt);
    default:
      return withFlagsCleared(QStringLiteral("CMDLERROR"), std::nullopt);
  }
}

ChatListRep chatMessageListRep(const ChatMessage& message) {
  std::optional<ChatListRep> rep;
  std::shared_ptr<Contact> sender;
  if (message.type == ChatMessageType::regularMessage && message.chatMessageData) {
    rep = chatMessageDataListRep(*message.chatMessageData);
    // The sender is looked up just for regular messages with data. Otherwise it stays null and the
    // group branch below falls back to the nickname the message carries.
    if (message.senderGuid) sender = services::contactFromMemoryMap(*message.senderGuid);
  } else if (message.type == ChatMessageType::chatStatusMessage) {
    // Status lines carry their own data, never a ChatMessageData.
    rep = ChatListRep();
    rep->text = QString();
  }
  // Catches a regular message without data and types other than the two above. From here on rep
  // has a value, which the dereferences below rely on.
  if (!rep) rep = withFlagsCleared(QStringLiteral("--CMLERROR--"), std::nullopt);

  const bool groupMessage = guidType(message.guid()) == GuidType::groupMessage;
  if (groupMessage) {
    rep->senderNickname = sender ? std::optional<QString>(sender->currentNickname())
                                 : std::optional<QString>(message.senderNickname);
  }
  const bool fromMe = message.isFromMe();
  if (fromMe) {
    // On an own message a set sendStatus means an error, and an error rules out sent: with both
    // sendStatus and sendDate set, hasErrors is true and isSent false.
    rep->hasErrors = message.sendStatus.has_value();
    rep->isSent = !*rep->hasErrors && message.sendDate.has_value();
    if (groupMessage) {
      if (const CatalogueTexts* s = currentS()) rep->senderNickname = word(*s, "meMyselfAndI");
    }
    rep->isRead = readByAllRecipients(message);
    rep->isDelivered = message.isDownloadedByRecipients();
  } else {
    // A received message counts as sent and delivered by being here, so only its own read date is
    // looked at.
    rep->isRead = message.readDate.has_value();
    rep->isSent = true;
    rep->isDelivered = true;
  }
  rep->isFromMe = fromMe;
  return *rep;
}

QString attachmentDescription(const CatalogueTexts& s, const ChatMessageData& data) {
  const auto description = fileTypeDescription(attachmentFileName(data));
  return description ? *description : word(s, "file");
}

QString iconForAttachment(const ChatMessageData& data) {
  // The comparisons expect a leading dot and lower case, so ".MP4" is lowered to ".mp4" and gives
  // "video".
  const QString extension = ovFileExtension(attachmentFileName(data)).toLower();
  if (extension == QLatin1String(".m4a") || extension == QLatin1String(".mp3") ||
      extension == QLatin1String(".wav")) {
    return QStringLiteral("audio");
  }
  if (extension == QLatin1String(".mp4") || extension == QLatin1String(".mov") ||
      extension == QLatin1String(".mkv")) {
    return QStringLiteral("video");
  }
  return QStringLiteral("file");
}

std::optional<QString> chatMessageDataCaption(const CatalogueTexts& s,
                                              const ChatMessageData& data) {
  switch (data.contentType) {
    case CT::albumAudio:
    case CT::audioRecording: {
      const auto seconds = audioSeconds(data);
      // Casting NaN or infinity to an integer is undefined behaviour, so such a duration gives no
      // caption. A duration of 2.5 becomes 2500 ms; fractions of a millisecond are cut off.
      if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
      const auto millis = static_cast<qint64>(*seconds * 1000.0);
      return formatDuration(std::chrono::milliseconds(millis));
    }
    case CT::albumImage:
    case CT::albumVideo:
    case CT::attachment:
    case CT::legacyAvCallInvite:
    case CT::legacyControlMessage:
    case CT::location:
    case CT::vCard:
      return contentText(data);
    case CT::plainText:
      return plainTextOf(s, data);
    case CT::rss:
      return feedTitle(data);
    default:
      return std::nullopt;
  }
}

// The caption wins when there is one, otherwise the word for the type stands in. An image without
// content gives the image word, while an attachment without content gets the empty text of the
// default case.
QString chatMessageDataPlainTextContent(const CatalogueTexts& s, const ChatMessageData& data) {
  if (auto caption = chatMessageDataCaption(s, data)) return *caption;
  switch (data.contentType) {
    case CT::albumAudio:
    case CT::audioRecording:
      return word(s, "audio");
    case CT::albumImage:
      return word(s, "image");
    case CT::albumVideo:
      return word(s, "video");
    case CT::location:
      return word(s, "location");
    case CT::vCard:
      return word(s, "contact");
    case CT::plainText:
      return word(s, "contentError");
    case CT::rss:
      return feedTitle(data);
    default:
      return QString();
  }
}

QString chatMessagePlainTextContent(const ChatMessage& message) {
  const CatalogueTexts* s = currentS();
  if (message.type != ChatMessageType::regularMessage || !message.chatMessageData || !s) {
    return QStringLiteral("--PTERROR--");
  }
  return chatMessageDataPlainTextContent(*s, *message.chatMessageData);
}

std::optional<QString> chatMessageCaption(const ChatMessage& message) {
  const CatalogueTexts* s = currentS();
  if (!message.chatMessageData || !s) return std::nullopt;
  return chatMessageDataCaption(*s, *message.chatMessageData);
}

QString chatMessageDataPasteboardRep(const CatalogueTexts& s, const ChatMessageData& data) {
  // A location is copied as its address, not its caption; without an address the result is empty
  // and the location word does not stand in.
  if (data.contentType == CT::location) {
    return data.location ? data.location->address.value_or(QString()) : QString();
  }
  if (data.contentType == CT::rss) return feedTitle(data);
  return chatMessageDataPlainTextContent(s, data);
}

QString chatMessagePasteboardRep(const ChatMessage& message) {
  const CatalogueTexts* s = currentS();
  if (message.type != ChatMessageType::regularMessage || !message.chatMessageData || !s) {
    return QStringLiteral("--PBERROR--");
  }
  return chatMessageDataPasteboardRep(*s, *message.chatMessageData);
}

QCoro::Task<std::shared_ptr<ChatMessage>> lastMessageInChat(std::shared_ptr<Chat> chat) {
  ChatMessagesLoader* loader = ChatMessagesLoader::instance();
  if (!chat || !loader) {
    chatListRepBuilderLogger.warning(QStringLiteral("lastMessageInChat: no messages table"));
    co_return std::shared_ptr<ChatMessage>();
  }
  const auto messages = co_await loader->loadMessagesForChat(chat->guid(), 1);
  co_return messages.empty() ? std::shared_ptr<ChatMessage>() : messages.front();
}

QCoro::Task<> forceLastMessageInfo(std::shared_ptr<Chat> chat) {
  auto message = co_await lastMessageInChat(chat);
  // A null chat yields a null message, so this check also guards the dereference of chat. A chat
  // without messages keeps the last message info it has.
  if (message) chat->setLastMessageInfo(std::move(message));
}

}  // namespace chat_list_rep

namespace {

std::shared_ptr<ChatMessagesLoader>& installedLoader() {
  static std::shared_ptr<ChatMessagesLoader> loader;
  return loader;
}

}  // namespace

// The static slot keeps the ownership. A pointer from here can dangle once setInstance replaces
// the loader, so fetch it anew instead of storing it.
ChatMessagesLoader* ChatMessagesLoader::instance() {
  return installedLoader().get();
}

void ChatMessagesLoader::setInstance(std::shared_ptr<ChatMessagesLoader> loader) {
  installedLoader() = std::move(loader);
}

std::shared_ptr<ChatListRep> StoreChatListRepSource::chatMessageListRep(
    const ChatMessage& message) {
  return std::make_shared<ChatListRep>(chat_list_rep::chatMessageListRep(message));
}

QString StoreChatListRepSource::chatMessagePlainTextContent(const ChatMessage& message) {
  // Unqualified, the name would find this member itself and recurse without end.
  return chat_list_rep::chatMessagePlainTextContent(message);
}

void installChatListRepBuilder() {
  // setModelServices takes a whole set, so the current one is copied and one entry replaced.
  // Starting from an empty set would drop the catalogue that currentS reads.
  ModelServices services = modelServices();
  services.chatListReps = std::make_shared<StoreChatListRepSource>();
  setModelServices(std::move(services));
}

}  // namespace mervo
