// The conversation view of one chat: title bar (or search field), pinned strip, message list,
// summary row and composer, or the invitation page while the chat is not accepted. It draws
// what its presenter's builds leave; the body is made anew only when the presenter gives it a
// new key.
#pragma once

#include "ui/chat_stream/chat_stream_actions.h"
#include "ui/chat_stream/chat_stream_presenter.h"
#include "ui/widgets/virtual_list.h"

#include <QHash>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace mervo {

class ChatMessageProvider;

// Makes ChatStreamWidget the home page's chat stream.
void installChatStreamScreen();
class SlidableAutoCloseScope;
class VersatileSearchWidget;

class ChatStreamWidget : public QWidget, private ChatStreamScroller {
  Q_OBJECT

 public:
  // `provider` defaults to the process-wide one.
  ChatStreamWidget(std::shared_ptr<Chat> chat, std::optional<QString> messageGuid,
                   ChatMessageProvider* provider = nullptr, QWidget* parent = nullptr);
  ~ChatStreamWidget() override;

  ChatStreamPresenter* presenter() const { return _presenter; }
  // The screen's message actions; none while no factory is installed.
  ChatStreamActions* actions() const { return _actions.get(); }
  // The list of the current body; none while an invitation or no row is shown.
  VirtualListView* list() const { return _list; }
  QWidget* titleBar() const { return _titleBar; }
  QWidget* composer() const { return _composer; }
  QWidget* body() const { return _body; }
  // The row's message view, from which the menu takes its place on screen.
  QWidget* contentOfRow(int index) const { return _itemKeys.value(index).data(); }
  QPushButton* floatingButton() const { return _floating; }
  QToolButton* scheduledButton() const { return _scheduledButton; }
  QWidget* pinnedStrip() const { return _pinnedStrip; }

  // The option dialog behind the multi-action button.
  void showMultiActionOptions();
  // The composer's send-options sheet.
  void onSettingsPressed();
  // The cited message's sheet.
  void showCitedMessage(std::shared_ptr<ChatMessage> message);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // ChatStreamScroller
  bool attached() const override;
  void animateToOffset(double offset, std::chrono::milliseconds duration,
                       std::function<void()> done) override;
  void animateToIndex(int index, double delta, std::chrono::milliseconds duration,
                      std::function<void()> done) override;

  void draw();
  void drawTitleBar();
  void drawTitleActions();
  void drawFloatingButton();
  void drawComposer();
  void makeBody();
  // Brings the drawn list to the provider's rows, keeping the rows that stayed the same; false
  // when the body needs making anew.
  bool updateRows();
  QWidget* makeConversation();
  QWidget* makeList();
  QWidget* makeRow(int index);
  QWidget* makePinnedStrip();
  QWidget* makeInvitation();
  void placeOverlays();
  void releaseWholeIndex();
  void pinnedLongPressed(std::shared_ptr<ChatMessage> message);
  ChatStreamActions* streamActions(const char* what) const;

  ChatStreamPresenter* _presenter;
  std::unique_ptr<ChatStreamActions> _actions;
  QVBoxLayout* _layout;
  QWidget* _titleBar = nullptr;
  QWidget* _titleHolder = nullptr;
  QWidget* _actionsHolder = nullptr;
  QPointer<VersatileSearchWidget> _search;
  QPointer<QWidget> _title;
  QWidget* _bodyHolder = nullptr;
  QPointer<QWidget> _body;
  QPointer<VirtualListView> _list;
  QPointer<QWidget> _pinnedStrip;
  QPointer<QToolButton> _scheduledButton;
  QPushButton* _floating = nullptr;
  QWidget* _composerHolder = nullptr;
  QPointer<QWidget> _composer;
  SlidableAutoCloseScope* _scope = nullptr;
  QHash<int, QPointer<QWidget>> _itemKeys;
  quint64 _drawnBodyKey = 0;
  quint64 _drawnRowsKey = 0;
  quint64 _drawnRowsGeneration = 0;
  std::map<QString, std::shared_ptr<ChatMessage>> _drawnPinned;
  bool _drawnInvitation = false;
  bool _holdsWholeIndex = true;
  QString _composerSignature;
  QString _titleActionsSignature;
};

}  // namespace mervo
