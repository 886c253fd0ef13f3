// What the shared widgets ask of subsystems that land later or live above the screens: the
// engine's file sharing and chat cache, the appearance settings, the current account's
// invitation link, the profile-picture picker and the chat appearance dialog. Each is a small
// interface named for its owner; owners install theirs, tests install fakes. A missing one
// behaves as "nothing there".
#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace mervo {

class Account;
class Chat;

// file_functions.shareFile: a save dialog that copies the file to the place chosen.
class FileSharing {
 public:
  virtual ~FileSharing() = default;
  virtual QCoro::Task<> shareFile(QString path) = 0;

  static FileSharing* current();
  static void install(FileSharing* sharing);
};

// ChatController.chatWithGuid.
class ChatLookup {
 public:
  virtual ~ChatLookup() = default;
  virtual std::shared_ptr<Chat> chatWithGuid(const QString& guid) const = 0;

  static ChatLookup* current();
  static void install(ChatLookup* lookup);
};

// AppearanceSettingsManager.resetAppearanceSettings: removes all of the chat's appearance
// settings.
class AppearanceSettingsReset {
 public:
  virtual ~AppearanceSettingsReset() = default;
  virtual QCoro::Task<> resetAppearanceSettings(std::shared_ptr<Chat> chat) = 0;

  static AppearanceSettingsReset* current();
  static void install(AppearanceSettingsReset* settings);
};

// AccountManager's current account and qrcode_functions.generateQrCodeStringMervo.
class InvitationLinks {
 public:
  virtual ~InvitationLinks() = default;
  virtual std::shared_ptr<Account> currentAccount() const = 0;
  // None when the account's public-key signature is missing.
  virtual QCoro::Task<std::optional<QString>> generateQrCodeStringMervo(
      std::shared_ptr<Account> account) = 0;

  static InvitationLinks* current();
  static void install(InvitationLinks* links);
};

// pfp_picker.pickPfp: lets the user choose, crop and encode an image; the result gets the bytes
// once, and is not called when the user cancelled.
class ProfilePicturePicker {
 public:
  virtual ~ProfilePicturePicker() = default;
  virtual void pickPfp(QWidget* context, bool flag,
                       std::function<void(std::optional<QByteArray>)> result) = 0;

  static ProfilePicturePicker* current();
  static void install(ProfilePicturePicker* picker);
};

// The settings screens' ChatBubbleSettingsDialog for a chat.
class ChatAppearanceDialogs {
 public:
  virtual ~ChatAppearanceDialogs() = default;
  virtual QWidget* chatBubbleSettingsDialog(std::shared_ptr<Chat> chat,
                                            std::function<void()> onChanged) = 0;

  static ChatAppearanceDialogs* current();
  static void install(ChatAppearanceDialogs* dialogs);
};

}  // namespace mervo
