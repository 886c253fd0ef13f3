// The pages shown instead of the conversation while a private chat or a group invitation is not
// accepted yet: who invites, the first message or the invitation text, and the accept, reject
// and block buttons.
#pragma once

#include "model/chat_message.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace mervo {

class Group;
class PrivateChat;

namespace accept_reject_block_buttons {
// A row of block, reject, accept on tablets and desktops; a column of accept, reject, block on
// phones.
QWidget* acceptRejectBlockButtons(QWidget* context, const QString& acceptTitle,
                                  const QString& rejectTitle, std::function<void()> onAccept,
                                  std::function<void()> onReject, std::function<void()> onBlock);
}  // namespace accept_reject_block_buttons

// A received-message bubble with a text and its date.
class SimpleMessageWidget : public QWidget {
  Q_OBJECT

 public:
  SimpleMessageWidget(QString text, ChatMessageDirection direction, DateTime date,
                      QWidget* parent = nullptr);

  // The bubble's share of the row in percent, for a text `textWidth` wide on one line.
  static int bubbleShare(double textWidth, double screenWidth, bool tabletOrDesktop);
  QWidget* bubble() const { return _bubble; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyShare();

  QString _text;
  QWidget* _bubble = nullptr;
  QWidget* _content = nullptr;
  QLabel* _label = nullptr;
  int _share = 0;
};

struct InvitationActions {
  std::function<void()> onAccept;
  std::function<void()> onReject;
  std::function<void()> onBlock;
};

class PrivateChatInvitationWidget : public QWidget {
  Q_OBJECT

 public:
  PrivateChatInvitationWidget(std::shared_ptr<PrivateChat> chat,
                              std::shared_ptr<ChatMessage> lastMessage, InvitationActions actions,
                              bool hideInitialMessage, QWidget* parent = nullptr);
};

class GroupInvitationWidget : public QWidget {
  Q_OBJECT

 public:
  GroupInvitationWidget(std::shared_ptr<Group> group, InvitationActions actions,
                        bool hideInvitationMessage, QWidget* parent = nullptr);
  QLabel* inviterLabel() const { return _inviter; }

 private:
  QLabel* _inviter = nullptr;
};

}  // namespace mervo
