// The page on which the user writes one message for the member chats of a broadcast list: the
// list's title, the members' faces over the chat background, the composer with its send options,
// and dropped files.
#pragma once

#include "model/message_configuration.h"
#include "platform/drop_item_reader.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace mervo {

class Chat;
class ChatDropRegion;
class FacePile;
class TextEditingController;
struct Face;

class BroadcastlistStreamWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxDroppedItems = 10;

  BroadcastlistStreamWidget(std::optional<QString> title, std::vector<std::shared_ptr<Chat>> chats,
                            QWidget* parent = nullptr);
  ~BroadcastlistStreamWidget() override;

  bool messageEntered() const { return _messageEntered; }
  const std::optional<MessageConfiguration>& messageConfiguration() const {
    return _messageConfiguration;
  }
  const std::optional<QStringList>& droppedFiles() const { return _droppedFiles; }
  // The chat the options summary shows: the one member chat, else none.
  std::shared_ptr<Chat> summaryChat() const;
  FacePile* faces() const { return _faces; }
  ChatDropRegion* dropRegion() const { return _dropRegion; }
  TextEditingController* textController() const { return _textController; }

  void stateChanged();
  void _onMessageEntered(const QString& text);
  void _onSettingsPressed();
  void _onSendMessage();
  bool _onDropOver(int count);
  void _onDropLeave();
  QCoro::Task<> _onPerformDrop(std::vector<std::unique_ptr<DropItemReader>> items);

 private:
  void build();
  QWidget* _appBar();
  QWidget* _body();
  void drawComposer();

  std::optional<QString> _title;
  std::vector<std::shared_ptr<Chat>> _chats;
  bool _messageEntered = false;
  std::optional<MessageConfiguration> _messageConfiguration;
  bool _dropHovering = false;
  std::optional<QStringList> _droppedFiles;
  TextEditingController* _textController;
  QVBoxLayout* _layout = nullptr;
  FacePile* _faces = nullptr;
  ChatDropRegion* _dropRegion = nullptr;
  QWidget* _composerHolder = nullptr;
  QString _composerSignature;
};

}  // namespace mervo
