/*
 * Builds the composer's widgets from the options a host passes and hands them out as plain QWidget
 * pointers. The message input goes out wrapped in its bottom bar, and a later update unwraps that
 * bar to reach the composer and give it new inputs.
 */
#include "ui/composer/composer_screens.h"

#include "ui/composer/display_message_configuration_widget.h"
#include "ui/composer/message_configuration_widget.h"
#include "ui/composer/message_input_widget.h"
#include "ui/widgets/containers.h"

namespace mervo {

QWidget* ComposerScreens::messageInput(MessageInputOptions options) {
  // The composer's frame, lifted above an on-screen keyboard.
  auto* composer = new MessageInputWidget(std::move(options));
  auto* bar = new StickyBottomAppBar(composer);
  QObject::connect(bar, &StickyBottomAppBar::insetsChanged, composer,
                   &MessageInputWidget::applyViewInsets);
  return bar;
}

bool ComposerScreens::updateMessageInput(QWidget* input, MessageInputOptions options) {
  auto* bar = qobject_cast<StickyBottomAppBar*>(input);
  // A bare composer is accepted as well as a wrapped one; for null or a foreign widget the cast
  // gives null and the result is false.
  auto* composer = qobject_cast<MessageInputWidget*>(bar ? bar->child() : input);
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
        // An empty std::function would throw when called, hence the check.
        if (onChanged && changed) onChanged(*changed);
      });
}

}  // namespace mervo
