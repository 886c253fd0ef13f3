#include "ui/composer/composer_services.h"

#include "controller/outgoing_message_processor.h"
#include "middleware/settings/settings_manager.h"
#include "model/chat_message.h"
#include "state/application_state.h"
#include "ui/shared/permission_and_advice_functions.h"
#include "ui/shared/widget_ports.h"

namespace mervo {
namespace {

ComposerServices*& installedComposerServices() {
  static ComposerServices* services = nullptr;
  return services;
}

}  // namespace

ComposerServices::~ComposerServices() = default;

ComposerServices& ComposerServices::current() {
  static ComposerServices real;
  return installedComposerServices() ? *installedComposerServices() : real;
}

void ComposerServices::install(ComposerServices* services) {
  installedComposerServices() = services;
}

QCoro::Task<bool> ComposerServices::sendText(QString text, QStringList chatGuids,
                                             std::optional<MessageConfiguration> configuration,
                                             std::optional<CitationContent> citation) {
  auto sending = OutgoingMessageProcessor::addNewOutgoingTextMessage(
      std::move(text), std::move(chatGuids), std::move(configuration), std::move(citation));
  const bool sent = co_await std::move(sending);
  co_return sent;
}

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

QCoro::Task<bool> ComposerServices::microphonePermission(bool silent) {
  auto asking = permission_and_advice_functions::haveMicrophonePermission(silent);
  const bool granted = co_await std::move(asking);
  co_return granted;
}

bool ComposerServices::shiftKeySends() const {
  return SettingsManager::instance().shouldUseShiftKeyToSendMessage();
}

bool ComposerServices::showsEmojiSelector() const {
  return SettingsManager::instance().shouldShowEmojiSelector();
}

std::shared_ptr<Chat> ComposerServices::chatWithGuid(const QString& guid) const {
  ChatLookup* lookup = ChatLookup::current();
  return lookup ? lookup->chatWithGuid(guid) : nullptr;
}

bool ComposerServices::appIsPassive() const {
  return ApplicationState::instance().appIsPassive;
}

}  // namespace mervo
