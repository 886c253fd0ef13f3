// The card of message-notification settings of one kind of chat, for one chat (with its reset
// to the global values) or the global values; and the page of the global notification settings.
#pragma once

#include "middleware/settings/settings_types.h"
#include "ui/settings/settings_page.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class QVBoxLayout;

namespace mervo {

class Chat;

class NotificationSettings : public QWidget {
  Q_OBJECT

 public:
  NotificationSettings(std::shared_ptr<Chat> chat, NotificationChatType notificationChatType,
                       QWidget* parent = nullptr);
  // Reads every value again.
  void refresh();
  int builds() const { return _builds; }
  // What a tap on the sound row runs: the picker in a sheet; completes when the sheet closes.
  QCoro::Task<> chooseSound();

 private:
  bool enabled() const;
  void toggleEnabled();
  void togglePreview();
  void toggleSender();
  void toggleOnlyWhenMentioned();
  QString sound() const;
  void storeSound(const QString& sound);
  void stored();

  std::shared_ptr<Chat> _chat;
  NotificationChatType _kind;
  QVBoxLayout* _layout;
  QPointer<QWidget> _content;
  int _builds = 0;
};

class NotificationsAndSoundsSettings : public SettingsPage {
  Q_OBJECT

 public:
  explicit NotificationsAndSoundsSettings(QWidget* parent = nullptr);
  ~NotificationsAndSoundsSettings() override;

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* list) override;
};

}  // namespace mervo
