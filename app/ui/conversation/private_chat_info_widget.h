// The info page of a one-to-one chat: the partner's avatar and name, the mute button, the
// chat's bubble and colour settings, its media and messages, its notification and privacy
// settings, the reset of its privacy settings, export and clearing, and the partner's contact
// details.
#pragma once

#include "model/chat_message.h"
#include "ui/chat_info/chat_info_widget.h"
#include "ui/messages/media_and_documents_widget.h"

#include <QWidget>

#include <memory>

class QScrollArea;
class QVBoxLayout;

namespace mervo {

class Chat;

class PrivateChatInfoWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kItemGap = 12;

  PrivateChatInfoWidget(QString chatGuid, ChatInfoCallbacks callbacks, QWidget* parent = nullptr);

  // As high as the whole list, so that the sheet takes the room it may.
  QSize sizeHint() const override;
  const QString& chatGuid() const { return _chatGuid; }
  bool settingsChanged() const { return _settingsChanged; }
  int draws() const { return _draws; }

  void _settingsStateChanged();
  void _stateChanged();
  void _contactActionButtonClicked(InfoButton button);
  void _mediaAndMessagesSelected(MediaAndMessages entry, std::shared_ptr<Chat> chat);
  // The rows of the page's own cards.
  void resetPrivacy();
  void openContactDetails();

 private:
  void draw();
  QWidget* item(QWidget* widget, bool inset);

  QString _chatGuid;
  ChatInfoCallbacks _callbacks;
  bool _settingsChanged = false;
  QVBoxLayout* _layout;
  QWidget* _page = nullptr;
  QWidget* _bar = nullptr;
  QWidget* _body = nullptr;
  int _draws = 0;
};

}  // namespace mervo
