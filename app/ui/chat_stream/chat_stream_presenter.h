// The state of one open conversation: which chat it shows and whether it may be written to, the
// read marking, the typing status, the search and the two filters, the send options and the
// citation of the composer, the scroll position and the highlight, and the rules of the title
// bar, the pinned strip and the rows. The widget draws what a build leaves here.
#pragma once

#include "functions/change_notifier.h"
#include "middleware/providers/chat_message_provider.h"
#include "model/chat_message.h"
#include "model/citation_content.h"
#include "model/message_configuration.h"
#include "ui/chat_stream/chat_stream_ports.h"
#include "ui/kernel/frame_scheduler.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace mervo {

class Chat;
class ChatMessageProvider;
class GuardedTimer;
class TextEditingController;
struct DateChip;
struct LastReadSeparator;

// How the list scrolls; the widget's list implements it.
class ChatStreamScroller {
 public:
  virtual ~ChatStreamScroller() = default;
  virtual bool attached() const = 0;
  virtual void animateToOffset(double offset, std::chrono::milliseconds duration,
                               std::function<void()> done) = 0;
  // Comes to rest at the row's leading position plus `delta`, clamped.
  virtual void animateToIndex(int index, double delta, std::chrono::milliseconds duration,
                              std::function<void()> done) = 0;
};

// What one row of the list shows.
struct ChatStreamRow {
  enum class Kind { loading, dateChip, lastReadSeparator, statusMessage, message };
  Kind kind = Kind::loading;
  std::shared_ptr<ChatMessage> message;
  std::shared_ptr<ChatMessage> previousMessage;  // the newer neighbour
  std::shared_ptr<ChatMessage> nextMessage;      // the older neighbour
  std::optional<DateTime> chipDate;
  std::optional<DaySection> chipSection;
  bool highlighted = false;
  // Replies can be started by swiping (the end pane).
  bool replyPane = false;
  // Below index 0 while a citation or a destruction setting is pending.
  int spacerHeight = 0;
};

enum class TitleAction { noNetwork, call, multiAction };

// The third title-bar button.
struct MultiActionButton {
  enum class Kind { none, muted, starred, pinned, menu };
  Kind kind = Kind::none;
  QString icon;
  QString tooltip;
  // In the accent colour (a filter on, the strip open).
  bool active = false;
};

struct MultiActionOption {
  enum class Action { toggleStarred, togglePinnedStrip, unmute };
  Action action;
  QString text;
  QString icon;
};

enum class InvitationPage { none, privateChat, group };

class ChatStreamPresenter : public Presenter {
  Q_OBJECT

 public:
  static constexpr double kScrolledAwayOffset = 200;
  static constexpr int kMinSearchLength = 3;
  static constexpr std::chrono::milliseconds kTypingInterval{5000};
  static constexpr std::chrono::milliseconds kSelectionScroll{1500};
  static constexpr std::chrono::milliseconds kBottomScroll{500};
  static constexpr std::chrono::milliseconds kHighlightDelay{200};
  static constexpr double kSelectionRestAboveBottom = 500;
  static constexpr QRgb kHighlightColor = 0xFFF8C742;

  // `provider` defaults to the process-wide one.
  ChatStreamPresenter(std::shared_ptr<Chat> chat, std::optional<QString> messageGuid,
                      ChatMessageProvider* provider = nullptr,
                      std::optional<ChatStreamServices> services = std::nullopt,
                      QObject* parent = nullptr);
  ~ChatStreamPresenter() override;

  void initState();
  // Removes exactly what this screen registered; idempotent.
  void dispose();
  void setScroller(ChatStreamScroller* scroller) { _scroller = scroller; }
  void setNavigatorContext(QWidget* context) { _context = context; }

  // ---- state
  const std::shared_ptr<Chat>& chat() const { return _chat; }
  const ChatStreamServices& services() const { return _services; }
  ChatMessageProvider& provider() const { return *_provider; }
  TextEditingController* textController() const { return _textController; }
  const QString& listenerTag() const { return _listenerTag; }
  const QSet<QString>& registeredMessageGuids() const { return _registeredGuids; }
  bool readOnly() const { return _readOnly; }
  bool listenersAdded() const { return _listenersAdded; }
  bool scrolledAway() const { return _scrolledAway; }
  bool newMessagesArrived() const { return _newMessagesArrived; }
  bool messageEntered() const { return _messageEntered; }
  qint64 itemCount() const { return _itemCount; }
  bool filterStarred() const { return _filterStarred; }
  bool filterScheduled() const { return _filterScheduled; }
  bool showSearchWidget() const { return _showSearchWidget; }
  bool inSearchMode() const { return _inSearchMode; }
  const QString& currentSearchString() const { return _currentSearchString; }
  const std::optional<CitationContent>& citation() const { return _citation; }
  ChatMessageDirection citationDirection() const { return _citationDirection; }
  const std::optional<MessageConfiguration>& messageConfiguration() const {
    return _messageConfiguration;
  }
  const std::shared_ptr<ChatMessage>& editedMessage() const { return _editedMessage; }
  const std::optional<QString>& highlightedMessageGuid() const { return _highlightedMessageGuid; }
  const std::optional<QString>& messageGuidToShow() const { return _messageGuidToShow; }
  bool typingTimerActive() const;
  bool needNewKey() const { return _needNewKey; }
  bool listPending() const { return _listPending; }
  // Changes with every build that found needNewKey set: the body is made anew.
  quint64 bodyKey() const { return _bodyKey; }
  // Changes with every build after the provider's rows changed and nothing else asked for a new
  // body: the list keeps the rows that are still the same.
  quint64 rowsKey() const { return _rowsKey; }
  double scrollOffset() const { return _scrollOffset; }
  double inputHeight() const { return _inputHeight; }
  const QImage& backgroundImage() const { return _backgroundImage; }
  // The background blurred (sigma 8) once per loaded image, when the setting asks for it.
  const QImage& blurredBackgroundImage();
  bool darkenBackground(bool darkMode) const;
  const std::optional<QStringList>& droppedFiles() const { return _droppedFiles; }

  // ---- the results of the last build
  InvitationPage invitationPage() const { return _invitationPage; }
  bool showsComposer() const { return !_readOnly && _invitationPage == InvitationPage::none; }
  // The progress indicator may only stand in for the body until it has shown rows.
  bool alwaysShowChild() const { return !_listPending; }
  bool providerProbe() const;
  enum class FloatingButton { none, small, newMessages };
  FloatingButton floatingButton() const;

  // ---- rules
  // The read-only rule; logs its inputs.
  bool isReadOnly() const;
  // Writable and not the system chat (reply, edit, delete for all, the bottom spacing).
  bool passesWritableTest() const;
  bool isChatMuted() const;
  int bottomSpacing() const;
  ChatStreamRow rowAt(int index);
  QColor highlightColor(bool darkMode) const;
  std::vector<TitleAction> titleActions() const;
  bool callButtonEnabled() const;
  MultiActionButton multiActionButton() const;
  std::vector<MultiActionOption> multiActionOptions() const;
  bool shouldShowPinnedStrip() const;
  static double pinnedCardWidth(double screenWidth, int pinnedCount);
  // A tap on a pinned card is a tap on the message (else on its attachment).
  static bool pinnedTapIsMessageTap(const ChatMessage& message);
  bool showsScheduledButton() const;

  // ---- operations (the screen's own names)
  void _resetChat();
  void optionallyMarkRead();
  void _loadBackgroundImage();
  void _updateProviderState();
  void didChangeMetrics(double bottomInset);
  void _stateChanged();
  void _refresh();
  void _controllerChanged();
  void _providerChanged();
  void _handleListeners(bool remove = false);
  void _onMessageEntered(const QString& text);
  void _updateTypingIndicator();
  void _scrollToBottom();
  void _onNewMessageButton();
  void _rejectChat();
  void _acceptChat();
  void _checkConfirmBlockUser();
  void _searchChanged(const QString& text);
  QCoro::Task<> resetSearchMode();
  void _toggleFilterStarred();
  void _toggleFilterScheduled();
  void _toggleDisplayPinnedMessages();
  void runMultiActionOption(MultiActionOption::Action action, QWidget* dialogContext);
  void _onSendMessage();
  void setMessageConfiguration(std::optional<MessageConfiguration> configuration);
  void setCitation(std::optional<CitationContent> citation, ChatMessageDirection direction);
  void setEditedMessage(std::shared_ptr<ChatMessage> message);
  // The edit entry: the message highlighted while its text stands in the composer.
  void startEditing(std::shared_ptr<ChatMessage> message, const QString& text);
  void setNeedNewKey() { _needNewKey = true; }
  void setDroppedFiles(std::optional<QStringList> files);
  void droppedFilesTaken();
  void removeCitation();
  void cancelEditing();
  void removeScheduledTime();
  void removeSelfDestruction();
  // The list's scroll position changed (from the widget's list).
  void scrolled(double offset);
  void _highlightMessageIfNeeded();
  void _onMessageSelected(const QString& messageGuid);
  // A tap on the citation inside a reply: the cited message in a sheet, if it still exists.
  void _highlightCitedMessage(const QString& messageGuid);
  // The rows register here before they are drawn: a "CSW" item listener per message.
  void registerRowMessage(const QString& guid);
  void setMessageGuidToShow(std::optional<QString> guid) { _messageGuidToShow = std::move(guid); }

 Q_SIGNALS:
  // Rejecting, or blocking, leaves the screen.
  void leftChat();
  // The widget shows the message in a sheet.
  void citedMessageLoaded(std::shared_ptr<ChatMessage> message);

 protected:
  void prepare() override;

 private:
  QString identityHash() const;
  void buildDefaultSendOptions();
  static QCoro::Task<> runMarkRead(QPointer<ChatStreamPresenter> self, std::shared_ptr<Chat> chat);
  static QCoro::Task<> runTyping(QPointer<ChatStreamPresenter> self, bool on, QString guid);
  static QCoro::Task<> runStateChangedSearch(QPointer<ChatStreamPresenter> self, QString text);
  static QCoro::Task<> runResetSearch(QPointer<ChatStreamPresenter> self);
  static QCoro::Task<> runScrollToBottom(QPointer<ChatStreamPresenter> self);
  static QCoro::Task<> runReject(QPointer<ChatStreamPresenter> self, std::shared_ptr<Chat> chat);
  static QCoro::Task<> runAccept(QPointer<ChatStreamPresenter> self, std::shared_ptr<Chat> chat);
  static QCoro::Task<> runConfirmBlock(QPointer<ChatStreamPresenter> self,
                                       std::shared_ptr<Chat> chat);
  static QCoro::Task<> runHighlightCited(QPointer<ChatStreamPresenter> self, QString guid);
  static QCoro::Task<> runToggleMute(QPointer<ChatStreamPresenter> self, QPointer<QWidget> context,
                                     std::shared_ptr<Chat> chat);

  std::shared_ptr<Chat> _chat;
  std::shared_ptr<Chat> _lastChat;
  std::optional<QString> _messageGuid;
  ChatMessageProvider* _provider;
  ChatStreamServices _services;
  ChatStreamScroller* _scroller = nullptr;
  QPointer<QWidget> _context;
  TextEditingController* _textController;
  QString _listenerTag;
  QSet<QString> _registeredGuids;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

  std::optional<CitationContent> _citation;
  bool _scrolledAway = false;
  bool _newMessagesArrived = false;
  bool _readOnly = false;
  bool _messageEntered = false;
  qint64 _lastItemCount = 0;
  qint64 _itemCount = 0;
  ChatMessageDirection _citationDirection = ChatMessageDirection::toMe;
  std::optional<MessageConfiguration> _messageConfiguration;
  GuardedTimer* _typingTimer = nullptr;
  std::optional<QString> _messageGuidToShow;
  bool _filterStarred = false;
  bool _filterScheduled = false;
  std::optional<QStringList> _droppedFiles;
  bool _haveSetIsWritingOn = false;
  std::shared_ptr<ChatMessage> _editedMessage;
  std::optional<QString> _highlightedMessageGuid;
  QImage _backgroundImage;
  QImage _blurredBackground;
  QString _currentSearchString;
  bool _showSearchWidget = false;
  bool _inSearchMode = false;
  bool _listenersAdded = false;
  bool _needNewKey = true;
  bool _rowsChanged = false;
  bool _listPending = true;
  double _inputHeight = 0;
  double _previousInputHeight = 0;
  double _scrollOffset = 0;
  quint64 _bodyKey = 0;
  quint64 _rowsKey = 0;
  bool _disposed = false;
  InvitationPage _invitationPage = InvitationPage::none;

  ChangeSubscription _providerListener;
  ChangeSubscription _controllerListener;
  ChangeSubscription _voipListener;
  ChangeSubscription _progressListener;
  ChangeSubscription _appBarListener;
};

}  // namespace mervo
