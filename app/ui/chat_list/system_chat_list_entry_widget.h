// The system chat's row: the tenant's user name over the chat's last preview, the system
// contact's avatar and the last message's date. It keeps no state of its own; the list rebuilds
// it with the body.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace mervo {

class Chat;

class SystemChatListEntryWidget final : public QWidget {
  Q_OBJECT

 public:
  SystemChatListEntryWidget(std::shared_ptr<Chat> chat, std::function<void()> onChatSelected,
                            bool isSelected, QWidget* parent = nullptr);

  const std::shared_ptr<Chat>& chat() const { return _chat; }
  bool isSelected() const { return _isSelected; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::shared_ptr<Chat> _chat;
  std::function<void()> _onChatSelected;
  bool _isSelected;
};

}  // namespace mervo
