// What one chat stream does when the user taps or long-presses a message or an attachment, picks
// an entry of the message menu, drops files on the conversation or starts a call. The rules
// (which entries a message offers, the time limits) are plain functions of the message, the
// chat and the clock; the flows work on the screen's presenter and check after every wait that
// it is still there.
#pragma once

#include "ui/chat_stream/chat_drop_region.h"
#include "ui/chat_stream/chat_stream_actions.h"
#include "ui/chat_stream/message_action_ports.h"
#include "ui/chat_stream/message_context_menu.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class ChatStreamPresenter;

class MessageActions final : public QObject, public ChatStreamActions {
  Q_OBJECT

 public:
  static constexpr int kMaxDroppedItems = 10;
  static constexpr std::chrono::milliseconds kCallStartLock{5000};
  static constexpr std::chrono::milliseconds kMenuFade{50};
  static constexpr QRgb kDeleteColor = 0xFFF44336;

  // `screen` is the view whose navigator and alerts the flows use.
  MessageActions(ChatStreamPresenter* presenter, QWidget* screen,
                 std::shared_ptr<MessageActionEngine> engine = nullptr);
  ~MessageActions() override;

  // Makes these the chat stream's actions.
  static void installForChatStreams();

  // ChatStreamActions
  void messageTapped(std::shared_ptr<Chat> chat, int index, std::shared_ptr<ChatMessage> message,
                     QPointer<QWidget> content) override;
  void messageLongPressed(std::shared_ptr<Chat> chat, int index,
                          std::shared_ptr<ChatMessage> message, QPointer<QWidget> content) override;
  void attachmentTapped(std::shared_ptr<Chat> chat, int index,
                        std::shared_ptr<ChatMessage> message) override;
  void openContextMenu(std::shared_ptr<ChatMessage> message, QPointer<QWidget> content) override;
  void performReply(std::shared_ptr<ChatMessage> message) override;
  void togglePinMessage(std::shared_ptr<ChatMessage> message) override;
  void startCall(std::shared_ptr<Chat> chat) override;
  void chatInfoButtonSelected(std::shared_ptr<Chat> chat) override;
  QWidget* dropWidget(QWidget* area) override;

  // ---- rules
  std::vector<MessageContextMenuItem> _contextMenuItems(std::shared_ptr<ChatMessage> message);
  std::vector<MessageContextMenuItem> _avCallContextMenuItems(std::shared_ptr<ChatMessage> message);
  bool _allowEditing(const ChatMessage& message) const;
  bool _allowDeleteForAll(const ChatMessage& message) const;
  bool isForwardable(const ChatMessage& message) const;
  // The name a dialog text gives the chat.
  QString displayTitle(const Chat& chat) const;

  // ---- flows; each task ends when its dialogs are closed
  QCoro::Task<> _messageTapped(std::shared_ptr<Chat> chat, int index,
                               std::shared_ptr<ChatMessage> message, QPointer<QWidget> content);
  QCoro::Task<> _openContextMenu(std::shared_ptr<ChatMessage> message, QPointer<QWidget> content);
  void _editMessage(std::shared_ptr<ChatMessage> message);
  void _performReply(std::shared_ptr<ChatMessage> message);
  QCoro::Task<> _deleteMessage(std::shared_ptr<ChatMessage> message);
  void _copyMessage(const ChatMessage& message);
  QCoro::Task<> _shareMessageAttachment(std::shared_ptr<ChatMessage> message);
  QCoro::Task<std::shared_ptr<FileData>> _ensureAttachmentFileAvailable(
      std::shared_ptr<ChatMessage> message);
  QCoro::Task<> _forwardMessage(std::shared_ptr<ChatMessage> message);
  // The picker's selection: exactly one chat asks, forwards and offers to switch to it.
  QCoro::Task<> _forwardSelected(std::shared_ptr<ChatMessage> message,
                                 std::vector<std::shared_ptr<Chat>> chats,
                                 QPointer<QWidget> picker);
  QCoro::Task<> _toggleStarMessage(std::shared_ptr<ChatMessage> message);
  QCoro::Task<> _togglePinMessage(std::shared_ptr<ChatMessage> message);
  QCoro::Task<> _showMessageInfo(std::shared_ptr<ChatMessage> message);
  QCoro::Task<> _attachmentTapped(std::shared_ptr<Chat> chat, int index,
                                  std::shared_ptr<ChatMessage> message);
  // From the self-destruct sheet: closes that sheet, then the attachment tap.
  void _selfDestructingAttachmentTapped(std::shared_ptr<Chat> chat,
                                        std::shared_ptr<ChatMessage> message,
                                        QPointer<QWidget> sheet);
  QCoro::Task<> _startCall(std::shared_ptr<Chat> chat);
  QCoro::Task<> _reallyStartCall(std::shared_ptr<Chat> chat);

  // ---- drops
  // The drag of `count` items moved over the conversation; false refuses it.
  bool _onDropOver(int count);
  void _onDropLeave();
  QCoro::Task<> _onPerformDrop(std::vector<std::unique_ptr<DropItemReader>> items);
  QCoro::Task<> _alertDragAndDropError();
  bool dropHovering() const { return _dropHovering; }

 private:
  bool editing() const;
  QWidget* context() const;

  QPointer<ChatStreamPresenter> _presenter;
  QPointer<QWidget> _screen;
  std::shared_ptr<MessageActionEngine> _engine;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  bool _dropHovering = false;
  int _dropCount = 0;
};

}  // namespace mervo
