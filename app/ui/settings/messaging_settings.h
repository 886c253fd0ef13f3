// The messaging page, global or for one chat: deletion on all devices, the protection of the
// user's messages, vanishing messages with their lifetime and, globally, the call switches.
#pragma once

#include "ui/settings/settings_page.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mervo {

class Chat;

namespace messaging_settings {
// The cards of the page; each calls `onChanged` after a change it stored.
QWidget* deleteMessagesSettingsWidget(const Chat* chat, QWidget* context,
                                      std::function<void()> onChanged);
QWidget* prohibitForwardingMyMessagesWidget(const Chat* chat, QWidget* context,
                                            std::function<void()> onChanged);
QWidget* sendSelfDestructingMessagesOnlyWidget(std::shared_ptr<Chat> chat, QWidget* context,
                                               std::function<void()> onChanged);
// The lifetime dialog: stores the chosen lifetime for the chat, then calls `onChanged`.
QCoro::Task<> _selectDefaultTtl(QWidget* context, std::shared_ptr<Chat> chat,
                                std::function<void()> onChanged);
}  // namespace messaging_settings

class MessagingSettings : public SettingsPage {
  Q_OBJECT

 public:
  explicit MessagingSettings(std::shared_ptr<Chat> chat, QWidget* parent = nullptr);
  ~MessagingSettings() override;

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* list) override;

 private:
  std::shared_ptr<Chat> _chat;
};

}  // namespace mervo
