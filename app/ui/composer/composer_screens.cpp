#include "ui/composer/composer_screens.h"

#include "ui/composer/display_message_configuration_widget.h"
#include "ui/composer/message_configuration_widget.h"
#include "ui/composer/message_input_widget.h"

namespace mervo {
namespace {

ComposerScreens& composerScreens() {
  static ComposerScreens screens;
  return screens;
}

}  // namespace

QWidget* ComposerScreens::messageInput(MessageInputOptions options) {
  return new MessageInputWidget(std::move(options));
}

bool ComposerScreens::updateMessageInput(QWidget* input, MessageInputOptions options) {
  auto* composer = qobject_cast<MessageInputWidget*>(input);
  return composer && composer->setInputs(std::move(options));
}

QWidget* ComposerScreens::messageSummary(MessageSummaryOptions options) {
  return new DisplayMessageConfigurationWidget(std::move(options));
}

QWidget* ComposerScreens::messageConfiguration(
    MessageConfiguration configuration, std::function<void(MessageConfiguration)> onChanged) {
  // The page edits its own copy in place and hands the host each new value.
  return new MessageConfigurationWidget(
      MessageConfigurationPresenter::allOptions(),
      std::make_shared<MessageConfiguration>(std::move(configuration)),
      [onChanged](std::shared_ptr<MessageConfiguration> changed) {
        if (onChanged && changed) onChanged(*changed);
      });
}

void installComposerScreens() {
  ComposerParts::install(&composerScreens());
}

void uninstallComposerScreens() {
  ComposerParts::install(nullptr);
}

}  // namespace mervo
