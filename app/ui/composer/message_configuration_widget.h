// The message options page: self-destruction, scheduled sending and the prohibitions of the
// next message, over MessageConfigurationPresenter.
#pragma once

#include "ui/composer/message_configuration_presenter.h"

#include <QWidget>

class QVBoxLayout;

namespace mervo {

class MessageConfigurationWidget : public QWidget {
  Q_OBJECT

 public:
  MessageConfigurationWidget(MessageConfigurationPresenter::Options options,
                             std::shared_ptr<MessageConfiguration> configuration,
                             std::function<void(std::shared_ptr<MessageConfiguration>)> onChanged,
                             QWidget* parent = nullptr);

  MessageConfigurationPresenter* presenter() const { return _presenter; }

 private:
  void build();
  QWidget* _selfDestructionSettings();
  QWidget* _scheduleMessageSettings();
  QWidget* _options();

  MessageConfigurationPresenter* _presenter = nullptr;
  QWidget* _body = nullptr;
  QVBoxLayout* _groups = nullptr;
};

}  // namespace mervo
