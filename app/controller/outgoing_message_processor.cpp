/*
 * Builds outgoing chat messages from user input and passes them on for storing and sending. The
 * public methods check that an account and a chat exist, let newMessage fill the shared fields,
 * add their own payload, apply the send options and then reach MessageManager, mostly through
 * queue(). Attachments take a longer path: type detection, preview, encrypted copy and file record
 * all come before the message is queued. Forwards work out new send options for the target chat
 * and then re-enter the same methods with the forwarded flag set. Call answers skip MessageManager
 * here and go straight to OutgoingController. The one state kept between calls is the settings
 * object behind settingsPort().
 */
#include "controller/outgoing_message_processor.h"

#include "controller/engine_ports.h"
#include "controller/message_manager.h"
#include "controller/outgoing_controller.h"
#include "controller/outgoing_message_contents.h"
#include "database/account_directories.h"
#include "functions/date_time.h"
#include "functions/file_functions.h"
#include "functions/guid_functions.h"
#include "functions/image_functions.h"
#include "functions/logger.h"
#include "middleware/providers/list_model_services.h"
#include "model/account.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_list_rep.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/contact_conversions.h"
#include "model/files.h"
#include "model/identity_services.h"
#include "model/model_services.h"
#include "security/aes_crypto.h"

#include <QFileInfo>
#include <QImageReader>

#include <cmath>

namespace mervo {
namespace {

const Logger outgoingMessageProcessorLogger(QStringLiteral("OutgoingMessageMixin"));

// Used when exploreAttachmentType finds no MIME type for the file.
const QString kFallbackMime = QStringLiteral("application/octetstream");

// Handed out by reference so that setSettings can replace the pointer. It is null until then, so
// readers must check it; a function-local static is built on first use and does not depend on the
// initialization order of other globals.
std::shared_ptr<OutgoingSettings>& settingsPort() {
  static std::shared_ptr<OutgoingSettings> instance;
  return instance;
}

// Null both when there is no chat source yet and when the source finds no chat; callers treat the
// two alike and give up on that chat.
std::shared_ptr<Chat> outgoingMessageProcessorChatWithGuid(const QString& guid) {
  ChatControllerSource* chats = ChatControllerSource::instance();
  return chats ? chats->chatWithGuid(guid) : nullptr;
}

// The fields every built message has; the data gets `contentType` and the forward flag.
std::shared_ptr<ChatMessage> newMessage(const Chat& chat, const Account& account,
                                        MessageContentType contentType, bool isForwarded,
                                        bool withSenderFields) {
  // Whatever is not a private chat gets a group message guid; there is no third kind.
  const GuidType kind =
      chat.type == ChatType::private_ ? GuidType::privateMessage : GuidType::groupMessage;
  auto message =
      std::make_shared<ChatMessage>(chat.guid(), ovNewGuid(kind), ChatMessageType::regularMessage);
  message->targetGuid = chat.guid();
  message->senderGuid = account.guid();
  message->importance = ChatMessageImportance::unspecified;
  auto data = std::make_shared<ChatMessageData>(contentType);
  data->isForwardedMessage = isForwarded;
  // Texts, contact cards and locations always carry the sender's nickname and profile key.
  // Attachments and edit or delete commands carry them only if shouldShowDisplayNameForChat allows
  // it for the chat.
  if (withSenderFields) {
    message->senderNickname = account.nickname();
    message->profileKey = account.profileKey();
    // The key goes into the data as Base64 text, which is pure ASCII, so the Latin-1 conversion
    // loses nothing. Without a key the field stays unset.
    if (account.profileKey())
      data->senderProfileKey = QString::fromLatin1(account.profileKey()->toBase64());
    data->senderNickname = account.nickname();
  }
  // Moved in last, because `data` is empty afterwards and the lines above still fill it.
  message->chatMessageData = std::move(data);
  return message;
}

// Needs a message that already has its data, as newMessage guarantees. A given configuration
// overwrites all five fields, even with absent values, so flags set on the message before this
// call would be lost; no configuration leaves the message untouched.
void applyConfiguration(ChatMessage& message, const std::optional<MessageConfiguration>& config) {
  if (!config) return;
  ChatMessageData& data = *message.chatMessageData;
  data.destructionInfo = config->destructionInfo;
  message.shippingDate = config->shippingDate;
  data.prohibitForwarding = config->prohibitForwarding;
  data.prohibitCopying = config->prohibitCopying;
  data.prohibitSharing = config->prohibitSharing;
}

// An empty text counts as no text: "" gives nothing rather than an empty byte array, so a file
// without a description has no content at all.
std::optional<QByteArray> utf8OrNothing(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return std::nullopt;
  return text->toUtf8();
}

// Qt looks at the file itself and returns an empty format when no installed image plugin can read
// it.
bool isSupportedImageFormat(const QString& path) {
  return !QImageReader::imageFormat(path).isEmpty();
}

// Turns an exception during conversion into size 0, which the caller already reads as "not
// converted" and answers by sending the file unconverted. The parameters are taken by value
// because a coroutine may still need them after it has been suspended.
QCoro::Task<qint64> generateImage(QString targetPath, QString chatGuid, AesCrypto crypto,
                                  QString sourcePath) {
  try {
    const qint64 size = co_await generateAttachmentImage(std::move(targetPath), std::move(chatGuid),
                                                         std::move(crypto), std::move(sourcePath));
    co_return size;
  } catch (const std::exception& error) {
    outgoingMessageProcessorLogger.warning(QStringLiteral("generateAttachmentImage: ") +
                                           QString::fromUtf8(error.what()));
  }
  co_return 0;
}

// Last step for messages that have not been through verifyGroupRecipients yet. Those from
// createTextChatMessageWithParams have, so the text path calls MessageManager directly instead.
QCoro::Task<bool> queue(std::shared_ptr<ChatMessage> message, std::shared_ptr<Chat> chat) {
  std::shared_ptr<ChatMessage> withRecipients = verifyGroupRecipients(std::move(message), chat);
  const bool queued = co_await MessageManager::instance().addNewOutgoingMessage(withRecipients);
  co_return queued;
}

}  // namespace

// Replaces the settings for the whole process, since all methods of the class are static; the next
// forward already uses the new object.
void OutgoingMessageProcessor::setSettings(std::shared_ptr<OutgoingSettings> settings) {
  settingsPort() = std::move(settings);
}

QCoro::Task<std::shared_ptr<ChatMessage>> OutgoingMessageProcessor::createTextChatMessageWithParams(
    QString chatGuid, MessageContentType contentType, QString text,
    std::optional<CitationContent> citation, std::optional<MessageConfiguration> configuration,
    bool isForwardedMessage) {
  // The local shared pointer keeps this account object alive across every suspension below, even
  // if another account becomes current meanwhile.
  const std::shared_ptr<Account> account = currentAccount();
  if (!account) co_return std::shared_ptr<ChatMessage>();
  std::shared_ptr<Chat> chat = outgoingMessageProcessorChatWithGuid(chatGuid);
  if (!chat) {
    outgoingMessageProcessorLogger.warning(
        QStringLiteral("createTextChatMessageWithParams: No chat ") + chatGuid);
    co_return std::shared_ptr<ChatMessage>();
  }
  // Only a private chat has a single partner to confirm, and here the chat's guid serves as the
  // contact's guid. Without a contacts port the step is skipped and the message is built all the
  // same.
  if (chat->type == ChatType::private_) {
    if (const auto& contacts = enginePorts().contacts) {
      co_await contacts->confirmContactWithGuid(chat->guid());
    }
  }
  auto message = newMessage(*chat, *account, contentType, isForwardedMessage, true);
  // Unlike a file description, an empty text is kept here as empty content.
  message->chatMessageData->content = text.toUtf8();
  message->chatMessageData->citation = std::move(citation);
  applyConfiguration(*message, configuration);
  // The recipients are settled before the message is returned, because the callers store or send
  // it without going through queue().
  co_return verifyGroupRecipients(std::move(message), chat);
}

QCoro::Task<bool> OutgoingMessageProcessor::addNewOutgoingTextMessage(
    QString text, QStringList chatGuids, std::optional<MessageConfiguration> configuration,
    std::optional<CitationContent> citation, bool isForwardedMessage) {
  // Becomes false only when a message was built and the store did not take it. With three chats,
  // the second unknown, the result is true if the first and third are queued and false if either
  // is refused. An empty list gives true.
  bool allQueued = true;
  for (const QString& chatGuid : chatGuids) {
    std::shared_ptr<ChatMessage> message = co_await createTextChatMessageWithParams(
        chatGuid, MessageContentType::plainText, text, citation, configuration, isForwardedMessage);
    // A chat without a message is left out and does not change the result; the reason has been
    // logged if the chat was missing.
    if (!message) continue;
    const bool queued = co_await MessageManager::instance().addNewOutgoingMessage(message);
    // The store call has already finished at this point, so one refusal does not keep the
    // remaining chats from getting their message.
    allQueued = allQueued && queued;
  }
  co_return allQueued;
}

// Each chat gets its own attachment guid and its own encrypted copy of the recording, as the whole
// attachment path runs once per chat. The file record keeps no path to the recording, and no
// description is passed because the duration takes its place as content. Single failures do not
// show in the result.
QCoro::Task<bool> OutgoingMessageProcessor::addNewOutgoingAudioRecordingMessage(
    QString path, QStringList chatGuids, std::optional<CitationContent> citation,
    std::optional<MessageConfiguration> configuration, std::optional<double> duration) {
  for (const QString& chatGuid : chatGuids) {
    co_await _addOneLegacyOutgoingAttachmentMessage(chatGuid, configuration, true, false, path,
                                                    std::nullopt, citation, true, duration);
  }
  co_return true;
}

// Sends one message per file, in order. `configurations` and `descriptions` are matched to `files`
// by index and may be shorter: with three files and one description, the second and third file go
// without one.
QCoro::Task<bool> OutgoingMessageProcessor::addNewOutgoingAttachmentsMessage(
    QString chatGuid, std::optional<CitationContent> citation,
    std::vector<std::optional<MessageConfiguration>> configurations, bool withoutDecryptedPath,
    std::vector<std::optional<QString>> descriptions, std::function<void(int)> progress,
    std::vector<std::optional<QString>> files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    // An empty entry is skipped along with its progress call, but it still uses up its index, so
    // later files keep their own description and configuration.
    if (!files[i]) {
      outgoingMessageProcessorLogger.severe(QStringLiteral("No attachment XFile!!!"));
      continue;
    }
    std::optional<MessageConfiguration> configuration =
        i < configurations.size() ? configurations[i] : std::nullopt;
    std::optional<QString> description = i < descriptions.size() ? descriptions[i] : std::nullopt;
    const QString source = *files[i];
    co_await _addOneLegacyOutgoingAttachmentMessage(chatGuid, configuration, withoutDecryptedPath,
                                                    false, source, description, citation);
    // Reports the zero-based index of the file just handled, whether or not it could be queued.
    // For a first and third file with an empty entry between them the calls are 0 and 2.
    if (progress) progress(static_cast<int>(i));
  }
  co_return true;
}

// Common path for picked files, recordings and forwarded attachments. It decides the content type,
// makes the preview, writes the encrypted copy, builds the message, saves the file record and
// queues the message last. A failure before the record is saved returns false with no message
// created in the store.
QCoro::Task<bool> OutgoingMessageProcessor::_addOneLegacyOutgoingAttachmentMessage(
    QString chatGuid, std::optional<MessageConfiguration> configuration, bool withoutDecryptedPath,
    bool isForwarded, QString sourcePath, std::optional<QString> description,
    std::optional<CitationContent> citation, bool isAudioRecording,
    std::optional<double> audioRecordingDuration) {
  const std::shared_ptr<Account> account = currentAccount();
  if (!account) co_return false;
  std::shared_ptr<Chat> chat = outgoingMessageProcessorChatWithGuid(chatGuid);
  if (!chat) {
    outgoingMessageProcessorLogger.warning(
        QStringLiteral("_addOneLegacyOutgoingAttachmentMessage: No chat ") + chatGuid);
    co_return false;
  }
  // Checked before any file is written, since each of the generate calls below needs the key.
  const std::optional<AesCrypto> crypto = services::currentAccountCrypto();
  if (!crypto) {
    outgoingMessageProcessorLogger.severe(QStringLiteral("Problem with crypto"));
    co_return false;
  }
  std::optional<QByteArray> content = utf8OrNothing(description);
  // The detected type is only a starting point: a recording overrides it at once, and the outcome
  // of the conversion may change it again further down.
  const AttachmentTypeResult explored = exploreAttachmentType(sourcePath);
  MessageContentType contentType = explored.contentType;
  QString mime;
  AttachmentType attachmentType = AttachmentType::file;
  std::optional<double> duration;
  // A recording has a fixed MIME type and content type, whatever the detection found. Its
  // duration, if given, replaces the description as content; without one the description stays.
  if (isAudioRecording) {
    if (audioRecordingDuration) {
      duration = audioRecordingDuration;
      content = voiceDurationContent(*duration);
    }
    mime = QStringLiteral("audio/mpeg");
    contentType = MessageContentType::albumAudio;
    attachmentType = AttachmentType::audioRecording;
  } else {
    mime = explored.mimeType.value_or(kFallbackMime);
  }

  std::optional<QByteArray> preview;
  switch (contentType) {
    case MessageContentType::albumImage:
      // Pictures Qt cannot read get no preview, which also leaves their detected MIME type and the
      // attachment type `file` in place.
      if (isSupportedImageFormat(sourcePath)) {
        preview = co_await previewImageFromImageFile(sourcePath);
      }
      // Only a picture with a preview is announced as a JPEG album image. The content type is not
      // touched here, so conversion is still tried below without a preview.
      if (preview) {
        mime = QStringLiteral("image/jpeg");
        attachmentType = AttachmentType::albumImage;
      }
      break;
    case MessageContentType::attachment:
      outgoingMessageProcessorLogger.fine(QStringLiteral("==> is attachment: ") + sourcePath);
      break;
    case MessageContentType::sticker:
      outgoingMessageProcessorLogger.fine(QStringLiteral("==> is sticker: ") + sourcePath);
      break;
    case MessageContentType::albumVideo:
      outgoingMessageProcessorLogger.fine(QStringLiteral("==> is video file: ") + sourcePath);
      break;
    default:
      break;
  }

  // One guid serves as attachment guid, transfer id, source of the local file name and key of the
  // file record, which ties the four together.
  const QString attachmentGuid = ovNewGuid(GuidType::attachment);
  auto attachment = std::make_shared<Attachment>(attachmentGuid);
  attachment->transferId = attachmentGuid;
  attachment->isDownloaded = true;
  // The file exists only on this device so far, hence marked as present locally and still to be
  // uploaded.
  attachment->requiresUpload = true;
  attachment->type = attachmentType;
  attachment->contentType = mime;
  attachment->preview = preview;
  const std::optional<QString> attachmentPath =
      ovNewAttachmentFilename(account->guid(), attachmentGuid);
  if (!attachmentPath) {
    outgoingMessageProcessorLogger.severe(QStringLiteral("No new AttachmentPath"));
    co_return false;
  }
  attachment->setLocalPath(attachmentPath);

  const QString baseName = QFileInfo(sourcePath).fileName();
  qint64 size = 0;
  bool plain = false;
  // Pictures and videos are converted while being encrypted, and a size of 0 means that this
  // failed. Everything else, recordings included, is marked `plain` and encrypted as it is.
  if (contentType == MessageContentType::albumImage) {
    size = co_await generateImage(*attachmentPath, chat->guid(), *crypto, sourcePath);
  } else if (contentType == MessageContentType::albumVideo) {
    size = co_await generateAttachmentVideo(*attachmentPath, *crypto, sourcePath);
  } else {
    plain = true;
  }
  // A picture or video that cannot be converted goes as the file it is.
  if (plain || size == 0) {
    size = co_await generateAttachment(*attachmentPath, *crypto, sourcePath);
    // The name and duration are set only on this path, so a converted picture or video carries no
    // file name in the message; the file record below falls back to the base name for it.
    attachment->name = baseName;
    attachment->audioDurationInSec = duration;
    // What was sent unconverted may no longer claim to be a picture, video or sticker. A photo
    // whose conversion gives 0 but whose plain copy gives 2048 bytes becomes an `attachment` of
    // size 2048. Audio keeps its type, as it was never meant to be converted.
    if (size != 0 && contentType != MessageContentType::albumAudio) {
      contentType = MessageContentType::attachment;
    }
  }
  // Zero here means that the plain copy failed too, so neither a message nor a file record is
  // made.
  if (size == 0) co_return false;
  attachment->size = size;

  // Built only now because the content type is final only after the conversion attempts.
  auto message = newMessage(*chat, *account, contentType, isForwarded,
                            services::shouldShowDisplayNameForChat(chat->guid()));
  message->chatMessageData->content = content;
  message->chatMessageData->citation = std::move(citation);
  message->chatMessageData->setAttachment(attachment);
  applyConfiguration(*message, configuration);

  std::shared_ptr<FileData> record = co_await FileData::fromDb(attachmentGuid);
  if (!record) record = std::make_shared<FileData>(attachmentGuid);
  record->name = attachment->name.value_or(baseName);
  // Links the record to its message, which is why the message has to exist before the record is
  // filled.
  record->ownerGuid = message->guid();
  record->reference = chat->guid();
  record->accessRights = QStringLiteral("Eserw");
  record->creationDate = DateTime::nowUtc().millisecondsSinceEpoch();
  record->state = FileState::shouldUpload;
  record->type = FileType::regular;
  // The detected type, possibly none, and not the one in the attachment, which may have been
  // replaced by the JPEG, audio or fallback type.
  record->mimeType = explored.mimeType;
  // Keeping the source path lets the plain file be found again without decrypting; recordings ask
  // for it to be left out.
  record->decryptedPath = withoutDecryptedPath ? std::nullopt : std::optional<QString>(sourcePath);
  record->encryptedPath = attachmentPath;
  record->decryptedSize = size;
  record->preview = preview;
  // Saved before the message is queued, so that the record can already be looked up by the time
  // the message is handled.
  co_await record->toDb();

  const bool queued = co_await queue(message, chat);
  co_return queued;
}

QCoro::Task<bool> OutgoingMessageProcessor::addNewOutgoingContactMessage(
    QStringList chatGuids, std::optional<MessageConfiguration> configuration,
    std::shared_ptr<Contact> contact) {
  // No contact means nothing to send and counts as success.
  if (!contact) co_return true;
  // Converted once and copied for each chat, so all recipients get the same card. A chat that
  // fails is logged in the call below and does not show in the result.
  const VCardContent card = ContactConversions::vCardContent(*contact);
  for (const QString& chatGuid : chatGuids) {
    co_await _addNewOutgoingContactMessageWithVCardContent(chatGuid, configuration, false, card);
  }
  co_return true;
}

// Also the entry point for forwarded cards, which already hold the card data and have no Contact
// to convert.
QCoro::Task<bool> OutgoingMessageProcessor::_addNewOutgoingContactMessageWithVCardContent(
    QString chatGuid, std::optional<MessageConfiguration> configuration, bool isForwarded,
    VCardContent vCard) {
  const std::shared_ptr<Account> account = currentAccount();
  std::shared_ptr<Chat> chat = outgoingMessageProcessorChatWithGuid(chatGuid);
  // A missing account ends up here too, under the same log text as a missing chat.
  if (!account || !chat) {
    outgoingMessageProcessorLogger.warning(
        QStringLiteral("_addNewOutgoingContactMessageWithVCardContent: No chat ") + chatGuid);
    co_return false;
  }
  auto message = newMessage(*chat, *account, MessageContentType::vCard, isForwarded, true);
  message->chatMessageData->vCard = std::move(vCard);
  applyConfiguration(*message, configuration);
  const bool queued = co_await queue(message, chat);
  co_return queued;
}

QCoro::Task<bool> OutgoingMessageProcessor::addNewOutgoingLocationMessage(
    QStringList chatGuids, std::optional<MessageConfiguration> configuration,
    LocationContent location, std::optional<CitationContent> citation, bool isForwardedMessage) {
  // Runs through all chats regardless of single failures, which are logged per chat but not
  // returned.
  for (const QString& chatGuid : chatGuids) {
    co_await _addNewOutgoingLocationMessage(chatGuid, citation, configuration, isForwardedMessage,
                                            location);
  }
  co_return true;
}

QCoro::Task<bool> OutgoingMessageProcessor::_addNewOutgoingLocationMessage(
    QString chatGuid, std::optional<CitationContent> citation,
    std::optional<MessageConfiguration> configuration, bool isForwarded, LocationContent location) {
  const std::shared_ptr<Account> account = currentAccount();
  std::shared_ptr<Chat> chat = outgoingMessageProcessorChatWithGuid(chatGuid);
  if (!account || !chat) {
    outgoingMessageProcessorLogger.warning(
        QStringLiteral("_addNewOutgoingLocationMessage: No chat ") + chatGuid);
    co_return false;
  }
  auto message = newMessage(*chat, *account, MessageContentType::location, isForwarded, true);
  // The location travels in its own field and the text content stays unset.
  message->chatMessageData->location = std::move(location);
  message->chatMessageData->citation = std::move(citation);
  applyConfiguration(*message, configuration);
  const bool queued = co_await queue(message, chat);
  co_return queued;
}

QCoro::Task<bool> OutgoingMessageProcessor::addNewOutgoingEditMessageMessage(
    QString chatGuid, QString text, std::shared_ptr<ChatMessage> message) {
  const bool done = co_await _addNewOutgoingEditOrDeleteMessageMessage(
      EditOrDeleteMessageAction::edit, std::move(chatGuid), DateTime::nowUtc(), std::move(message),
      std::move(text));
  co_return done;
}

// Passes no edit text; the action alone tells the receiver of the record what happened.
QCoro::Task<bool> OutgoingMessageProcessor::addNewOutgoingDeleteMessageMessage(
    QString chatGuid, std::shared_ptr<ChatMessage> message) {
  const bool done = co_await _addNewOutgoingEditOrDeleteMessageMessage(
      EditOrDeleteMessageAction::delete_, std::move(chatGuid), DateTime::nowUtc(),
      std::move(message));
  co_return done;
}

// An edit or deletion is itself a message: a command naming the old message by guid is queued to
// the chat, and only then is the local copy changed. Expects the original message object, since
// its history and flags are updated in place.
QCoro::Task<bool> OutgoingMessageProcessor::_addNewOutgoingEditOrDeleteMessageMessage(
    EditOrDeleteMessageAction action, QString chatGuid, DateTime time,
    std::shared_ptr<ChatMessage> message, std::optional<QString> editText) {
  const std::shared_ptr<Account> account = currentAccount();
  std::shared_ptr<Chat> chat = outgoingMessageProcessorChatWithGuid(chatGuid);
  if (!account || !chat || !message) co_return false;
  EditOrDeleteMessage record;
  record.senderGuid = account->guid();
  record.targetGuid = message->guid();
  record.action = action;
  // A deletion never carries text, even if the caller passed some.
  if (action == EditOrDeleteMessageAction::edit) record.editText = editText;
  record.editDate = time;
  // Edits use the content type `deleteMessage` as well, so the two can be told apart only by the
  // record's action.
  auto command = newMessage(*chat, *account, MessageContentType::deleteMessage, false,
                            services::shouldShowDisplayNameForChat(chat->guid()));
  command->chatMessageData->editOrDeleteMessage = record;
  // Set directly, with no configuration applied: the command is never meant to be passed on, and
  // applyConfiguration would overwrite these flags.
  command->chatMessageData->prohibitForwarding = true;
  command->chatMessageData->prohibitCopying = true;
  command->chatMessageData->prohibitSharing = true;
  const bool queued = co_await queue(command, chat);
  // Stops before the local message is touched, so its history shows no change that was not queued.
  if (!queued) co_return false;
  co_await message->addEditHistory(record);
  // A deleted message must not linger among pinned or starred ones.
  if (action == EditOrDeleteMessageAction::delete_) {
    message->pinned = false;
    message->starred = false;
  }
  // Comes last so that the history entry and the cleared flags are handed over in one update.
  co_await MessageManager::instance().updateMessageWithChat(message);
  co_return true;
}

// Self-destruction and the forwarding ban come from the target chat's settings alone, while the
// copying and sharing bans are also inherited from the original message. An original that forbids
// copying, with no settings installed, gives a configuration holding just prohibitCopying.
std::optional<MessageConfiguration> OutgoingMessageProcessor::_configurationFromMessageAndChat(
    const ChatMessage& message, const Chat& chat) {
  const std::shared_ptr<OutgoingSettings>& settings = settingsPort();
  const ChatMessageData* data = message.chatMessageData.get();
  MessageConfiguration configuration;
  bool any = false;
  if (settings && settings->sendSelfDestructingMessagesOnlyForChat(chat)) {
    DestructionInfo destruction;
    destruction.ttl = settings->selfDestructTTLForChat(chat);
    // Marks the lifetime as coming from the chat settings instead of a choice made for this one
    // message.
    destruction.userDefined = false;
    configuration.destructionInfo = destruction;
    any = true;
  }
  if (settings && settings->prohibitForwardingOfMyMessagesForChat(chat)) {
    configuration.prohibitForwarding = true;
    any = true;
  }
  if ((data && data->prohibitCopying.value_or(false)) ||
      (settings && settings->prohibitCopyingOfMyMessagesForChat(chat))) {
    configuration.prohibitCopying = true;
    any = true;
  }
  if ((data && data->prohibitSharing.value_or(false)) ||
      (settings && settings->prohibitSharingOfMyMessagesForChat(chat))) {
    configuration.prohibitSharing = true;
    any = true;
  }
  if (!any) return std::nullopt;
  return configuration;
}

// Sends a new message with the same payload to the target chat instead of passing on the old one;
// citations are dropped on every path.
QCoro::Task<bool> OutgoingMessageProcessor::forwardMessageToChat(
    std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message) {
  if (!chat || !message) co_return false;
  std::optional<MessageConfiguration> configuration =
      _configurationFromMessageAndChat(*message, *chat);
  // Other message types, or messages without data, fall to `unspecified` and so to the default
  // case.
  const bool regular =
      message->type == ChatMessageType::regularMessage && message->chatMessageData != nullptr;
  const MessageContentType type =
      regular ? message->chatMessageData->contentType : MessageContentType::unspecified;
  const QStringList target{chat->guid()};
  // Stays true when there is nothing to send: a content type without a case, or a location or card
  // message whose payload is missing.
  bool result = true;
  switch (type) {
    // These four have their type detected afresh from the decrypted file; only `audioRecording`
    // below is passed on as a voice recording.
    case MessageContentType::albumAudio:
    case MessageContentType::albumImage:
    case MessageContentType::albumVideo:
    case MessageContentType::attachment:
      result = co_await _forwardAttachment(message, chat, configuration, false);
      break;
    case MessageContentType::audioRecording:
      result = co_await _forwardAttachment(message, chat, configuration, true);
      break;
    case MessageContentType::plainText: {
      const QString text = ChatListRep::chatMessagePlainTextContent(*message);
      result = co_await addNewOutgoingTextMessage(text, target, configuration, std::nullopt, true);
      break;
    }
    case MessageContentType::location:
      if (message->chatMessageData->location) {
        const LocationContent location = *message->chatMessageData->location;
        result = co_await addNewOutgoingLocationMessage(target, configuration, location,
                                                        std::nullopt, true);
      }
      break;
    case MessageContentType::vCard:
      if (message->chatMessageData->vCard) {
        const VCardContent card = *message->chatMessageData->vCard;
        result = co_await _addNewOutgoingContactMessageWithVCardContent(chat->guid(), configuration,
                                                                        true, card);
      }
      break;
    default:
      break;
  }
  co_return result;
}

// Makes a fresh attachment from the decrypted file, with its own guid, encrypted copy and upload,
// instead of reusing the old one. The file is therefore downloaded and decrypted first if needed,
// and any failure on the way gives false.
QCoro::Task<bool> OutgoingMessageProcessor::_forwardAttachment(
    std::shared_ptr<ChatMessage> message, std::shared_ptr<Chat> chat,
    std::optional<MessageConfiguration> configuration, bool isVoice) {
  std::shared_ptr<Attachment> attachment =
      message->chatMessageData ? message->chatMessageData->attachment() : nullptr;
  if (!attachment) {
    outgoingMessageProcessorLogger.warning(QStringLiteral("_forwardAttachment: No attachment"));
    co_return false;
  }
  // The attachment manager does both, so that the file record learns of them.
  const std::shared_ptr<EngineAttachments> attachments = enginePorts().attachments;
  if (!attachment->isMarkedDownloaded()) {
    bool downloaded = false;
    if (attachments) downloaded = co_await attachments->downloadAttachmentOfMessage(message);
    // Read again because the download may have put a different attachment object into the message.
    attachment = message->chatMessageData->attachment();
    if (!downloaded || !attachment) {
      outgoingMessageProcessorLogger.warning(
          QStringLiteral("_forwardAttachment: Could not download"));
      co_return false;
    }
    // Hands the downloaded state to the store even if the forward fails later.
    co_await MessageManager::instance().updateMessageWithChat(message);
  }
  // A plain copy that is already known saves decrypting again; without an attachment manager it is
  // the only way on.
  std::optional<QString> decryptedPath = attachment->decryptedPath;
  if (!decryptedPath && attachments) {
    decryptedPath = co_await attachments->decryptAttachment(message, attachment);
  }
  if (!decryptedPath) {
    outgoingMessageProcessorLogger.warning(
        QStringLiteral("_forwardAttachment: Could not decrypt attachment."));
    co_return false;
  }
  const QString source = *decryptedPath;
  const QString description = ChatListRep::chatMessagePlainTextContent(*message);
  std::optional<double> duration;
  // Cut to whole seconds, so 12.8 becomes 12. The value has an effect only for a voice recording,
  // where it also replaces the description as content.
  if (attachment->audioDurationInSec) duration = std::trunc(*attachment->audioDurationInSec);
  const bool added = co_await _addOneLegacyOutgoingAttachmentMessage(
      chat->guid(), configuration, false, true, source, description, std::nullopt, isVoice,
      duration);
  if (!added) {
    outgoingMessageProcessorLogger.warning(
        QStringLiteral("_forwardAttachment: _addOneLegacyOutgoingAttachmentMessage failed"));
  }
  co_return added;
}

// The result says whether an answer message could be built, not whether it was delivered.
QCoro::Task<bool> OutgoingMessageProcessor::acceptRejectVoipCall(bool accept, QString chatGuid,
                                                                 QString password, QString room,
                                                                 QString server) {
  const QString text = callAnswerText(accept, password, room, server);
  std::shared_ptr<ChatMessage> message = co_await createTextChatMessageWithParams(
      chatGuid, MessageContentType::legacyControlMessage, text);
  if (!message) co_return false;
  OutgoingController& outgoing = OutgoingController::instance();
  if (accept) {
    co_await outgoing.addOutgoingAcceptVoipCallMessage(message);
  } else {
    co_await outgoing.addOutgoingRejectVoipCallMessage(message);
  }
  co_return true;
}

// The invitation must be in the store before it is sent, and one that could not be stored is not
// sent. As with call answers, the outcome of the send is not part of the result.
QCoro::Task<bool> OutgoingMessageProcessor::inviteToCall(QString chatGuid, QString password,
                                                         QString room, QString server) {
  const QString text = callInvitationIdentifier(password, room, server);
  std::shared_ptr<ChatMessage> message = co_await createTextChatMessageWithParams(
      chatGuid, MessageContentType::legacyAvCallInvite, text);
  if (!message) co_return false;
  const bool stored = co_await MessageManager::instance().addGeneratedChatMessage(message);
  if (!stored) co_return false;
  co_await OutgoingController::instance().addOutgoingVoipCallInviteMessage(message);
  co_return true;
}

}  // namespace mervo
