// The privacy and security page, and the two cards that the chat info pages embed for one chat.
#pragma once

#include <QMargins>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace mervo {

class Chat;

// The privacy card (name, online status, typing, read receipts) for the chat, else the global
// values; onChanged follows every stored change. Neither builder writes the document.
QWidget* privacyWidget(QWidget* context, std::function<void()> onChanged,
                       const Chat* chat = nullptr, bool isGroup = false,
                       std::optional<QMargins> padding = std::nullopt);
// The chat partner card (avatar, name).
QWidget* chatPartnerPrivacyWidget(QWidget* context, std::function<void()> onChanged,
                                  const Chat* chat = nullptr,
                                  std::optional<QMargins> padding = std::nullopt);

class PrivacyAndSecuritySettings : public QWidget {
  Q_OBJECT

 public:
  explicit PrivacyAndSecuritySettings(QWidget* parent = nullptr);
  // Writes the document with notification.
  ~PrivacyAndSecuritySettings() override;

  int draws() const { return _draws; }
  QScrollArea* body() const { return _body; }

  void refresh();
  QCoro::Task<> resetPressed();
  QCoro::Task<> blockedUsersPressed();
  QCoro::Task<> toggleBiometrics();
  QCoro::Task<> toggleEnvControl();

 private:
  void draw();
  // After a change: the document without notification.
  void changed();
  static QCoro::Task<bool> showBlockedContact(QPointer<QWidget> context, QStringList guids);

  QVBoxLayout* _layout = nullptr;
  QScrollArea* _body = nullptr;
  int _draws = 0;
};

}  // namespace mervo
