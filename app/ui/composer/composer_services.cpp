/*
 * Forwards the composer's requests to the client's message processor, settings managers, contacts,
 * pickers and application state through one replaceable object. Callers reach it through
 * current(), which gives the installed replacement or else a default object. The send methods are
 * coroutines that move their arguments into a processor call, await it and pass its bool back
 * unchanged. The object holds no fields; the only state kept here is the pointer to the
 * replacement.
 */
#include "ui/composer/composer_services.h"

#include "controller/outgoing_message_processor.h"
#include "functions/logger.h"
#include "middleware/contact_manager.h"
#include "middleware/settings/appearance_settings_manager.h"
#include "middleware/settings/messaging_settings_manager.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/contact.h"
#include "state/application_state.h"
#include "ui/composer/contact_picker.h"
#include "ui/composer/send_attachment_widget.h"
#include "ui/location/location_widget.h"
#include "ui/shared/permission_and_advice_functions.h"
#include "ui/shared/widget_ports.h"

namespace mervo {
namespace {

const Logger servicesLogger(QStringLiteral("MessageInputWidget"));

// Returns a reference to the pointer itself, so install() can assign through it. As a
// function-local static it is ready at the first call, whatever the order in which other files'
// statics are set up.
ComposerServices*& installedComposerServices() {
  static ComposerServices* services = nullptr;
  return services;
}

}  // namespace

ComposerServices::~ComposerServices() = default;

// The choice is made anew at each call, so a replacement counts from the next current() on, while
// a reference fetched earlier still points to the former object.
ComposerServices& ComposerServices::current() {
  static ComposerServices real;
  return installedComposerServices() ? *installedComposerServices() : real;
}

// Just the pointer is stored, so the installed object has to stay alive until another one or
// nullptr takes its place.
void ComposerServices::install(ComposerServices* services) {
  installedComposerServices() = services;
}

// The parameters are taken by value because the coroutine frame then owns them; a reference could
// dangle once the caller runs on after the first suspension.
QCoro::Task<bool> ComposerServices::sendText(QString text, QStringList chatGuids,
                                             std::optional<MessageConfiguration> configuration,
                                             std::optional<CitationContent> citation) {
  auto sending = OutgoingMessageProcessor::addNewOutgoingTextMessage(
      std::move(text), std::move(chatGuids), std::move(configuration), std::move(citation));
  const bool sent = co_await std::move(sending);
  co_return sent;
}

// An edit goes to a single chat, where the other sends take a list of guids.
QCoro::Task<bool> ComposerServices::sendEdit(QString chatGuid, QString text,
                                             std::shared_ptr<ChatMessage> message) {
  auto sending = OutgoingMessageProcessor::addNewOutgoingEditMessageMessage(
      std::move(chatGuid), std::move(text), std::move(message));
  const bool sent = co_await std::move(sending);
  co_return sent;
}

QCoro::Task<bool> ComposerServices::sendVoice(QString path, QStringList chatGuids,
                                              std::optional<CitationContent> citation,
                                              std::optional<MessageConfiguration> configuration,
                                              std::optional<double> duration) {
  auto sending = OutgoingMessageProcessor::addNewOutgoingAudioRecordingMessage(
      std::move(path), std::move(chatGuids), std::move(citation), std::move(configuration),
      duration);
  const bool sent = co_await std::move(sending);
  co_return sent;
}

QCoro::Task<bool> ComposerServices::sendLocation(QStringList chatGuids,
                                                 std::optional<MessageConfiguration> configuration,
                                                 LocationContent location,
                                                 std::optional<CitationContent> citation) {
  auto sending = OutgoingMessageProcessor::addNewOutgoingLocationMessage(
      std::move(chatGuids), std::move(configuration), std::move(location), std::move(citation));
  const bool sent = co_await std::move(sending);
  co_return sent;
}

// Unlike text, voice and place, a contact card takes no citation, so one open in the composer is
// not handed over here.
QCoro::Task<bool> ComposerServices::sendContact(QStringList chatGuids,
                                                std::optional<MessageConfiguration> configuration,
                                                std::shared_ptr<Contact> contact) {
  auto sending = OutgoingMessageProcessor::addNewOutgoingContactMessage(
      std::move(chatGuids), std::move(configuration), std::move(contact));
  const bool sent = co_await std::move(sending);
  co_return sent;
}

// The caller may have moved on by the time the answer arrives, so it must check its own state
// again before acting on a granted permission.
QCoro::Task<bool> ComposerServices::microphonePermission(bool silent) {
  auto asking = permission_and_advice_functions::haveMicrophonePermission(silent);
  const bool granted = co_await std::move(asking);
  co_return granted;
}

bool ComposerServices::shiftKeySends() const {
  return AppearanceSettingsManager::instance().shouldUseShiftKeyToSendMessage();
}

bool ComposerServices::showsEmojiSelector() const {
  return AppearanceSettingsManager::instance().shouldShowEmojiSelector();
}

// Null also when no lookup is installed; the caller cannot tell this from a lookup that returned
// null.
std::shared_ptr<Chat> ComposerServices::chatWithGuid(const QString& guid) const {
  ChatLookup* lookup = ChatLookup::current();
  return lookup ? lookup->chatWithGuid(guid) : nullptr;
}

// A null chat is passed on as it is, so the manager's getters, not this method, choose between a
// chat's own value and the global one. A field added to the struct must be filled here too, or it
// silently keeps its default of false or 0.
ChatMessagingSettings ComposerServices::messagingSettings(const Chat* chat) const {
  const MessagingSettingsManager& settings = MessagingSettingsManager::instance();
  ChatMessagingSettings values;
  values.sendSelfDestructingMessagesOnly = settings.getSendSelfDestructingMessagesOnlyForChat(chat);
  values.selfDestructTtl = settings.getSelfDestructTTLForChat(chat);
  values.prohibitForwarding = settings.getProhibitForwardingOfMyMessagesForChat(chat);
  values.prohibitCopying = settings.getProhibitCopyingOfMyMessagesForChat(chat);
  values.prohibitSharing = settings.getProhibitSharingOfMyMessagesForChat(chat);
  return values;
}

std::shared_ptr<Contact> ComposerServices::contactFromMemoryMap(const QString& guid) const {
  return ContactManager::instance().getContactFromMemoryMap(guid);
}

QCoro::Task<std::optional<PickedFiles>> ComposerServices::pickFiles() {
  auto picking = FilePicker::pickMultiFile();
  std::optional<PickedFiles> files = co_await std::move(picking);
  co_return files;
}

QWidget* ComposerServices::locationPicker(QString title, QString pickButtonText,
                                          std::function<void(PickedData)> onPicked) {
  // The namespace qualifier is needed: the bare name would find this method itself and recurse
  // without end.
  return mervo::locationPicker(std::move(title), std::move(pickButtonText), std::move(onPicked));
}

QWidget* ComposerServices::mervoContactPicker(QString title,
                                              std::function<void(QString)> onContactSelected) {
  // The picker is created without a parent, so the caller must place it in a widget that owns it
  // or delete it.
  return new ContactPicker(std::move(title), std::move(onContactSelected));
}

QCoro::Task<void> ComposerServices::presentAttachments(
    QWidget* context, QList<std::shared_ptr<Chat>> chats, std::optional<CitationContent> citation,
    QString text, std::shared_ptr<MessageConfiguration> options, std::function<void()> onSend,
    QStringList files) {
  // No coroutine of its own: the dialog function's task is returned directly, and the caller
  // awaits that one. The qualifier again keeps the call from reaching this method.
  return mervo::presentAttachments(context, std::move(chats), std::move(citation), std::move(text),
                                   std::move(options), std::move(onSend), std::move(files));
}

bool ComposerServices::appIsPassive() const {
  return ApplicationState::instance().appIsPassive();
}

}  // namespace mervo
