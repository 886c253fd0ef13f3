// What the contact screens ask of screens built elsewhere: the mute and block questions of the
// chat stream, the per-chat notification settings, and the page that sets the application
// password. Each owner installs its own; a missing one offers nothing (the actions log and
// return, the pages are left out).
#pragma once

#include "middleware/settings/settings_types.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace mervo {

class Chat;
class Contact;

// mute_functions.toggleMuteContact and toggleBlockUser.
class ContactMuteActions {
 public:
  virtual ~ContactMuteActions() = default;
  // Lifts an expired mute, shows the running one or offers the durations; `completion` runs once
  // something changed.
  virtual QCoro::Task<> toggleMuteContact(QWidget* context, std::shared_ptr<Contact> contact,
                                          std::function<void()> completion) = 0;
  // Asks, then blocks or unblocks: true when now blocked, false when now unblocked, none when
  // the question was cancelled.
  virtual QCoro::Task<std::optional<bool>> toggleBlockUser(QWidget* context,
                                                           std::shared_ptr<Contact> contact) = 0;

  static ContactMuteActions* current();
  static void install(ContactMuteActions* actions);
};

// The settings screens' NotificationSettings card for one chat.
class ChatNotificationPages {
 public:
  virtual ~ChatNotificationPages() = default;
  virtual QWidget* notificationSettings(std::shared_ptr<Chat> chat, NotificationChatType type) = 0;

  static ChatNotificationPages* current();
  static void install(ChatNotificationPages* pages);
};

// The setup screens' ChangeDesktopPasswordWidget.
class DesktopPasswordPages {
 public:
  virtual ~DesktopPasswordPages() = default;
  virtual QWidget* changeDesktopPasswordWidget() = 0;

  static DesktopPasswordPages* current();
  static void install(DesktopPasswordPages* pages);
};

}  // namespace mervo
