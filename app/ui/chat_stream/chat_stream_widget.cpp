/*
 * Draws the screen of one open conversation from the state a presenter holds, and sends clicks,
 * swipes and scrolling back to it or to an optional set of installed message actions. Every
 * rebuild of the presenter ends in draw(), which compares keys and signatures with those drawn
 * last and remakes just the parts whose inputs changed: body, title buttons, composer. A change of
 * rows alone is first tried in place by updateRows(), and makeBody() is the fallback. The widget
 * also serves as the presenter's scroller, and holds back the provider's whole index until the
 * first rows have been painted or there turn out to be none.
 */
#include "ui/chat_stream/chat_stream_widget.h"

#include "functions/async.h"
#include "functions/date_texts.h"
#include "generated/l10n/l10n.h"
#include "middleware/providers/chat_message_provider.h"
#include "model/chat.h"
#include "model/chat_list_rep.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "state/device_state.h"
#include "ui/chat_stream/chat_background.h"
#include "ui/chat_stream/chat_invitations.h"
#include "ui/chat_stream/chat_stream_actions.h"
#include "ui/chat_stream/chat_stream_parts.h"
#include "ui/chat_stream/chat_title_parts.h"
#include "ui/chat_stream/composer_parts.h"
#include "ui/chat_stream/option_dialog.h"
#include "ui/home/home_screens.h"
#include "ui/messages/chat_stream_functions.h"
#include "ui/messages/date_chip_widget.h"
#include "ui/messages/message_view_parts.h"
#include "ui/messages/message_views_warm_up.h"
#include "ui/messages/pinned_message_widget.h"
#include "ui/messages/tap_area.h"
#include "ui/shared/circular_progress.h"
#include "ui/shared/progress_indicator.h"
#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/theme/themed_widgets.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/slidable_row.h"
#include "ui/widgets/ui_functions.h"
#include "ui/widgets/virtual_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger streamWidgetLogger(QStringLiteral("ChatStreamWidget"));

constexpr QRgb kMaterialRed = 0xFFF44336;
constexpr QRgb kMaterialGrey = 0xFF9E9E9E;
constexpr QRgb kMaterialOrange = 0xFFFF9800;
constexpr int kPinnedStripHeight = 100;
// The strip is 100 px high and keeps up to 2 px at the bottom for its divider, so a card has 98 px
// at the least: 92 px fit with 6 px to spare. Raise one height only together with the other.
constexpr int kPinnedCardHeight = 92;
constexpr int kPinnedCardGap = 4;
constexpr int kPinnedScrollBarThickness = 10;
constexpr int kRowsBuiltAhead = 600;
// At most this long the whole index of a long chat waits for the stream's first frame.
constexpr std::chrono::milliseconds kWholeIndexHold{2000};

// The static sits inside the function so that it exists from the first call on, whichever
// translation unit calls first. It is an empty function until installFactory() fills it, and
// make() tests for that.
ChatStreamActions::Factory& installedActionsFactory() {
  static ChatStreamActions::Factory factory;
  return factory;
}

// A theme without an app bar colour falls back to the window colour in the palette of `context`.
// drawTitleBar() writes its result into the palette of the title bar, not of this screen, so the
// fallback doesn't feed on its own output.
QColor appBarBackground(const QWidget* context) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(context);
  return theme.appBarBackground.value_or(context->palette().color(QPalette::Window));
}

// The highlighted row's background: rounded, in the highlight colour.
class HighlightBox : public QWidget {
 public:
  // The layout makes the box the owner of `child`. Without a colour the box is a plain wrapper
  // that paints nothing, so highlighted and ordinary rows have the same widget structure; the
  // object name marks just the coloured ones.
  HighlightBox(QWidget* child, std::optional<QColor> color) : _color(color) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    if (color) setObjectName(QStringLiteral("highlightedRow"));
  }

 protected:
  // A parent paints before its children, so the fill lies behind the message view. Returning early
  // leaves the chat background visible around an ordinary row.
  void paintEvent(QPaintEvent*) override {
    if (!_color) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(path, *_color);
  }

 private:
  std::optional<QColor> _color;
};

// The button is returned without a parent, and the caller has to put it into a layout or give it a
// parent to have it owned. `size` is used both for rendering the icon and for showing it, so the
// picture isn't scaled in between.
QToolButton* iconButton(const QString& icon, const QColor& color, int size,
                        const QString& tooltip) {
  auto* button = new QToolButton();
  button->setAutoRaise(true);
  button->setIcon(PlatformIcons::qicon(icon, color, size));
  button->setIconSize(QSize(size, size));
  button->setToolTip(tooltip);
  return button;
}

// The label is optional: the menu pane passes none and shows the icon alone, the reply pane passes
// a text.
VersatileSlideableAction slideAction(const QString& icon, std::optional<QString> label,
                                     std::function<void()> onPressed) {
  VersatileSlideableAction action;
  action.icon = icon;
  action.label = std::move(label);
  // Alpha 128 of 255 is about half opaque, so the chat background shows through the pane while the
  // white icon keeps a dark ground.
  action.backgroundColor = QColor(0, 0, 0, 128);
  action.foregroundColor = Qt::white;
  action.borderRadius = 48;
  action.alignment = Qt::AlignBottom | Qt::AlignHCenter;
  action.padding = QMargins(0, 0, 0, 10);
  action.onPressed = std::move(onPressed);
  return action;
}

// Swiping past the threshold runs the action and is always refused: a row is never removed.
SlidablePane swipePane(VersatileSlideableAction action) {
  SlidablePane pane;
  pane.extentRatio = 0.25;
  pane.motion = SlideMotion::stretch;
  pane.dismissThreshold = 0.45;
  pane.dismissMotion = SlideMotion::inversedDrawer;
  pane.dismissalDuration = std::chrono::milliseconds(900);
  pane.resizeDuration = std::chrono::milliseconds(300);
  // The callback is copied before `action` is moved into the pane below. The same function
  // therefore serves a press on the action and a swipe past the threshold, and the empty check
  // covers an action made without a callback.
  auto run = action.onPressed;
  pane.confirmDismiss = [run] {
    if (run) run();
    return false;
  };
  pane.actions << std::move(action);
  return pane;
}

}  // namespace

// Has to run before the home screen asks its factory for a chat stream. The widget is built
// without a parent, so whoever receives it takes it over, and without a provider argument, so the
// default applies.
void installChatStreamScreen() {
  HomeScreenFactory::setChatStreamBuilder(
      [](std::shared_ptr<Chat> chat, std::optional<QString> messageGuid) -> QWidget* {
        return new ChatStreamWidget(std::move(chat), std::move(messageGuid));
      });
}

// Gives null when no factory is installed. The screen then still works for reading and writing:
// streamActions() hands that null on to its callers, and makeConversation() leaves out the drop
// wrapper.
std::unique_ptr<ChatStreamActions> ChatStreamActions::make(ChatStreamPresenter* presenter,
                                                           QWidget* screen) {
  const Factory& factory = installedActionsFactory();
  // Calling an empty std::function throws std::bad_function_call, hence the test first.
  return factory ? factory(presenter, screen) : nullptr;
}

// Replaces a factory installed earlier. A screen calls make() once, in its constructor, so one
// that is already open keeps the actions it has.
void ChatStreamActions::installFactory(Factory factory) {
  installedActionsFactory() = std::move(factory);
}

// Without installed actions a missing action is logged and does nothing.
ChatStreamActions* ChatStreamWidget::streamActions(const char* what) const {
  // `what` serves the log line alone. The result is still owned by this widget and may be null, so
  // callers test it before use and don't keep it.
  if (!_actions) streamWidgetLogger.warning(QStringLiteral("no message actions for ") + what);
  return _actions.get();
}

// The order of setup matters. The actions are made in the initialiser list, when the presenter
// exists but none of the child widgets do, so a factory must not touch the screen's contents yet.
// The body then builds the holders that the draw methods fill, connects the signals, and only at
// the end starts the presenter.
ChatStreamWidget::ChatStreamWidget(std::shared_ptr<Chat> chat, std::optional<QString> messageGuid,
                                   ChatMessageProvider* provider, QWidget* parent)
    : QWidget(parent),
      _presenter(new ChatStreamPresenter(std::move(chat), std::move(messageGuid), provider,
                                         std::nullopt, this)),
      _actions(ChatStreamActions::make(_presenter, this)) {
  message_views_warm_up::streamOpening();
  setObjectName(QStringLiteral("chatStreamWidget"));
  // The background isn't filled by Qt from the palette; paintEvent() fills it with the app bar
  // colour instead.
  setAutoFillBackground(false);
  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
  _titleBar = new QWidget();
  _titleBar->setObjectName(QStringLiteral("chatStreamAppBar"));
  _titleBar->setFixedHeight(56);
  auto* titleRow = new QHBoxLayout(_titleBar);
  titleRow->setContentsMargins(4, 0, 8, 0);
  titleRow->addWidget(ui_functions::backButton(this, false));
  _titleHolder = new QWidget();
  auto* holderLayout = new QHBoxLayout(_titleHolder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  titleRow->addWidget(_titleHolder, 1);
  _actionsHolder = new QWidget();
  auto* actionsLayout = new QHBoxLayout(_actionsHolder);
  actionsLayout->setContentsMargins(0, 0, 0, 0);
  actionsLayout->setSpacing(0);
  titleRow->addWidget(_actionsHolder);
  _bodyHolder = new QWidget();
  _bodyHolder->setObjectName(QStringLiteral("chatStreamBodyHolder"));
  auto* bodyLayout = new QVBoxLayout(_bodyHolder);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  _composerHolder = new QWidget();
  auto* composerLayout = new QVBoxLayout(_composerHolder);
  composerLayout->setContentsMargins(0, 0, 0, 0);
  _layout->addWidget(_titleBar);
  // The stretch of 1 gives the body all the height that the title bar and the composer leave over.
  _layout->addWidget(_bodyHolder, 1);
  _layout->addWidget(_composerHolder);
  // A child of the body holder but in no layout, so it floats over the body. placeOverlays() has
  // to position it whenever its size or the body's changes.
  _floating = new QPushButton(_bodyHolder);
  _floating->setObjectName(QStringLiteral("chatStreamFloatingButton"));
  _floating->hide();
  // What the click does is decided at the time of the click, not when the button was drawn, so
  // messages that arrive in between are taken into account.
  connect(_floating, &QPushButton::clicked, this, [this] {
    if (_presenter->newMessagesArrived()) {
      _presenter->_onNewMessageButton();
    } else {
      _presenter->_scrollToBottom();
    }
  });
  // Made before the first rebuild, because makeList() and makeRow() both hand it on.
  _scope = new SlidableAutoCloseScope(this);
  // The presenter needs the scroller and the context before it starts, and the two connections
  // below have to stand before rebuild(), or the first build would end without anything being
  // drawn.
  _presenter->setScroller(this);
  _presenter->setNavigatorContext(this);
  connect(_presenter, &Presenter::rebuilt, this, [this] { draw(); });
  connect(_presenter, &ChatStreamPresenter::citedMessageLoaded, this,
          [this](std::shared_ptr<ChatMessage> message) { showCitedMessage(std::move(message)); });
  // The first screens are drawn before a long chat's whole index is stepped.
  _presenter->provider().holdWholeIndex(kWholeIndexHold);
  _presenter->initState();
  _presenter->rebuild();
}

// The presenter is a child object of this widget and is deleted later, by the base class
// destructor, so it can still be used here. The index hold is given back while the provider is
// reachable through it, and the scroller is cleared before dispose() so that nothing asks a
// half-destroyed widget to scroll.
ChatStreamWidget::~ChatStreamWidget() {
  releaseWholeIndex();
  _presenter->setScroller(nullptr);
  _presenter->dispose();
}

// There is no list while an invitation or the page for an empty chat is shown, so the presenter
// has to expect false even on an open screen.
bool ChatStreamWidget::attached() const {
  return _list != nullptr;
}

void ChatStreamWidget::animateToOffset(double offset, std::chrono::milliseconds duration,
                                       std::function<void()> done) {
  // `done` is called at once when there is no list, so a caller that waits for the end of the
  // animation goes on instead of waiting for ever.
  if (!_list) {
    if (done) done();
    return;
  }
  _list->animateToOffset(offset, duration, QEasingCurve(QEasingCurve::OutCubic), std::move(done));
}

void ChatStreamWidget::animateToIndex(int index, double delta, std::chrono::milliseconds duration,
                                      std::function<void()> done) {
  if (!_list) {
    if (done) done();
    return;
  }
  // The row rests `-delta` above the bottom edge, but never so high that a short list (a small
  // window, the citation's row above the composer) cuts it off at the top.
  if (delta < 0) {
    // The height of a row is the distance from its leading position to that of the next index. The
    // last index has no next one, so the list's default estimate stands in for it.
    const double row = index + 1 < _list->rowCount()
                           ? _list->leadingPosition(index + 1) - _list->leadingPosition(index)
                           : VirtualListView::kDefaultEstimatedRowHeight;
    // With a viewport of 600 and a row of 150 the room is 600 - 150 - 8 = 442, so a delta of -500
    // becomes -442 and the row stays whole. A row taller than the viewport gives a room of 0 and
    // rests at the bottom edge.
    const double room = std::max(0.0, _list->viewport()->height() - row - 8);  // 8 px to spare
    delta = -std::min(-delta, room);
  }
  // Decelerating.
  _list->animateToIndex(index, delta, duration, QEasingCurve(QEasingCurve::OutQuart),
                        std::move(done));
}

// The end of every rebuild, so it has to be cheap when nothing changed: each step below compares
// before it makes widgets.
void ChatStreamWidget::draw() {
  const bool invitation = _presenter->invitationPage() != InvitationPage::none;
  _titleBar->setVisible(!invitation);
  // The order of the tests counts, because updateRows() changes the list as a side effect. It runs
  // only if the body could otherwise stay and the rows key is new; when it returns false, the
  // whole body is made again.
  if (invitation != _drawnInvitation || _presenter->bodyKey() != _drawnBodyKey || !_body ||
      (_presenter->rowsKey() != _drawnRowsKey && !updateRows())) {
    _drawnInvitation = invitation;
    _drawnBodyKey = _presenter->bodyKey();
    makeBody();
  }
  // Recorded on both routes, since a new body already shows the current rows. Otherwise the next
  // draw would see a difference and update them a second time.
  _drawnRowsKey = _presenter->rowsKey();
  if (!invitation) drawTitleBar();
  drawComposer();
  drawFloatingButton();
  // Comes after the button has been shown and the body made, as it reads the size hints of both
  // overlays.
  placeOverlays();
  update();
}

void ChatStreamWidget::drawTitleBar() {
  const bool search = _presenter->inSearchMode();
  auto* holderLayout = static_cast<QHBoxLayout*>(_titleHolder->layout());
  // The title and the search field take turns in the same holder. Each is made just on the switch
  // of mode, so builds that happen during a search leave the typed text and the cursor alone.
  if (search && !_search) {
    delete _title;
    QPointer<ChatStreamPresenter> presenter = _presenter;
    _search =
        new VersatileSearchWidget(ChatStreamPresenter::kMinSearchLength, [presenter](QString text) {
          if (presenter) presenter->_searchChanged(text);
        });
    holderLayout->addWidget(_search);
  } else if (!search && !_title) {
    // Deletion waits for the event loop, so a callback of the search field that is still running
    // when the mode changes can finish.
    if (_search) _search->deleteLater();
    _search = nullptr;
    ChatTitleOptions options;
    options.chat = _presenter->chat();
    // The title's callbacks hold guarded pointers, not `this`, so one that fires after the screen
    // has gone does nothing.
    QPointer<ChatStreamPresenter> presenter = _presenter;
    options.onProviderChanged = [presenter] {
      if (presenter) presenter->_providerChanged();
    };
    options.onMessageSelected = [presenter](QString guid) {
      if (presenter) presenter->_onMessageSelected(guid);
    };
    auto* group = dynamic_cast<Group*>(options.chat.get());
    // The cast gives null for a chat that isn't a group, which makes it active. Only a group that
    // has been left turns this off.
    options.active = !(group && group->isLeft);
    QPointer<ChatStreamWidget> self = this;
    options.onInfoButton = [self, presenter] {
      if (!presenter || !self) return;
      if (auto* actions = self->streamActions("chatInfoButtonSelected"))
        actions->chatInfoButtonSelected(presenter->chat());
    };
    _title = ChatTitleParts::current().chatTitle(std::move(options));
    holderLayout->addWidget(_title);
  }
  drawTitleActions();
  QPalette palette = _titleBar->palette();
  // Tablets and desktops use the general app bar colour. Elsewhere the theme's own colour for the
  // chat stream comes first, and the general one is the fallback.
  palette.setColor(
      QPalette::Window,
      DeviceState::isTabletOrDesktop()
          ? appBarBackground(this)
          : PlatformTheme::instance().chatStreamAppBarColor(this).value_or(appBarBackground(this)));
  _titleBar->setPalette(palette);
  // Without this the palette colour set above would not be painted: a plain child widget shows its
  // parent's ground by default.
  _titleBar->setAutoFillBackground(true);
}

void ChatStreamWidget::drawTitleActions() {
  const QColor foreground = PlatformTheme::instance().themeOf(this).appBarForeground;
  const std::vector<TitleAction> actions = _presenter->titleActions();
  // Every build draws the title bar (a scroll past the bottom's threshold is one): the buttons
  // are made again only when what they show changes.
  QString signature = foreground.name(QColor::HexArgb);
  // With a white foreground, no network and an enabled call button the signature is
  // "#ffffffff|0|11": the colour, then the number of each action, then its state. Anything new
  // that changes how a button looks has to be added here, or the old button stays.
  for (TitleAction action : actions) {
    signature += QLatin1Char('|') + QString::number(int(action));
    if (action == TitleAction::call) signature += QString::number(_presenter->callButtonEnabled());
    if (action == TitleAction::multiAction) {
      const MultiActionButton button = _presenter->multiActionButton();
      signature += QString::number(int(button.kind)) + QLatin1Char(',') + button.icon +
                   QLatin1Char(',') + button.tooltip + QLatin1Char(',') +
                   QString::number(button.active);
    }
  }
  if (signature == _titleActionsSignature) return;
  _titleActionsSignature = signature;
  auto* layout = static_cast<QHBoxLayout*>(_actionsHolder->layout());
  // takeAt() hands over the layout item but not the widget in it, so both need to be disposed of;
  // the spacing next to the network icon is an item without a widget. The widgets go later, not at
  // once, in case this draw was started by a click on one of them.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  for (TitleAction action : actions) {
    switch (action) {
      case TitleAction::noNetwork: {
        QWidget* icon = PlatformIcons::icon(QStringLiteral("no_network"), foreground);
        icon->setObjectName(QStringLiteral("noNetworkIcon"));
        layout->addWidget(icon);
        layout->addSpacing(8);
        break;
      }
      case TitleAction::call: {
        // A call that isn't possible keeps its place in the bar as a grey outline without a
        // tooltip, and being disabled it emits no click.
        const bool enabled = _presenter->callButtonEnabled();
        QToolButton* call = enabled ? iconButton(QStringLiteral("video_call_solid"), foreground, 40,
                                                 l10n::S::current()->tooltipCall())
                                    : iconButton(QStringLiteral("video_call"),
                                                 QColor::fromRgba(kMaterialGrey), 40, QString());
        call->setObjectName(QStringLiteral("callButton"));
        call->setEnabled(enabled);
        connect(call, &QToolButton::clicked, this, [this] {
          if (auto* actions = streamActions("startCall")) actions->startCall(_presenter->chat());
        });
        layout->addWidget(call);
        break;
      }
      case TitleAction::multiAction: {
        const MultiActionButton button = _presenter->multiActionButton();
        QColor color = foreground;
        if (button.kind == MultiActionButton::Kind::muted) color = QColor::fromRgba(kMaterialRed);
        // Checked after the muted colour and so wins over it: red marks a muted chat unless the
        // button is active.
        if (button.active) color = PlatformColors().accentColor();
        QToolButton* multi = iconButton(button.icon, color, 24, button.tooltip);
        multi->setObjectName(QStringLiteral("multiActionButton"));
        multi->setProperty("iconName", button.icon);
        // The click acts on the kind that the button was drawn for. The kind is part of the
        // signature, so a new kind also brings a new button and a new connection.
        const MultiActionButton::Kind kind = button.kind;
        connect(multi, &QToolButton::clicked, this, [this, kind] {
          switch (kind) {
            case MultiActionButton::Kind::muted:
              _presenter->runMultiActionOption(MultiActionOption::Action::unmute, this);
              break;
            case MultiActionButton::Kind::starred:
              _presenter->_toggleFilterStarred();
              break;
            case MultiActionButton::Kind::pinned:
              _presenter->_toggleDisplayPinnedMessages();
              break;
            case MultiActionButton::Kind::menu:
              showMultiActionOptions();
              break;
            case MultiActionButton::Kind::none:
              break;
          }
        });
        layout->addWidget(multi);
        break;
      }
    }
  }
}

void ChatStreamWidget::showMultiActionOptions() {
  const auto options = _presenter->multiActionOptions();
  const QString title = _presenter->chat() ? _presenter->chat()->title() : QString();
  QPointer<ChatStreamWidget> self = this;
  // The lambda captures nothing and gets everything as parameters. Parameters are copied into the
  // coroutine frame and live as long as it does, while captures would die with the lambda object
  // when this function returns, which is before the dialog is answered.
  auto run = [](QPointer<ChatStreamWidget> self, std::vector<MultiActionOption> options,
                QString title) -> QCoro::Task<> {
    std::vector<DialogChoice> choices;
    // The choices are added in the order of the options, so the index the dialog returns can be
    // used for both lists.
    for (const MultiActionOption& option : options) choices.push_back({option.text, option.icon});
    auto choosing = chooseDialogOption(title, std::move(choices));
    const std::optional<int> chosen = co_await std::move(choosing);
    // The screen may have been closed while the dialog was open, and a dialog left without a
    // choice gives no index.
    if (!self || !chosen) co_return;
    const int index = *chosen;
    self->_presenter->runMultiActionOption(options[size_t(index)].action, self);
  };
  runDetached(run(self, options, title), QStringLiteral("_showMultiActionOptions"));
}

// The sheet's builder holds the chat and the message by shared pointer, so both stay alive for as
// long as the sheet may need them, even if the provider drops the message meanwhile.
void ChatStreamWidget::showCitedMessage(std::shared_ptr<ChatMessage> message) {
  auto run = [](QPointer<ChatStreamWidget> self, std::shared_ptr<Chat> chat,
                std::shared_ptr<ChatMessage> message) -> QCoro::Task<> {
    const QColor barrier = sheetBarrierColor(self);
    auto showing = floating_modal_widget::showFloatingModalBottomSheet(
        [chat, message](Navigator*) {
          return ChatStreamParts::current().highlightMessage(chat, message);
        },
        self, barrier);
    co_await std::move(showing);
  };
  runDetached(run(this, _presenter->chat(), std::move(message)),
              QStringLiteral("_highlightCitedMessage"));
}

// The sheet starts from a copy of the current configuration, or from a default one if none is set.
// Each change it reports goes straight to the presenter, and once the sheet is closed the
// presenter is told to refresh its state.
void ChatStreamWidget::onSettingsPressed() {
  MessageConfiguration configuration =
      _presenter->messageConfiguration().value_or(MessageConfiguration{});
  QPointer<ChatStreamPresenter> presenter = _presenter;
  auto run = [](QPointer<ChatStreamWidget> self, QPointer<ChatStreamPresenter> presenter,
                MessageConfiguration configuration) -> QCoro::Task<> {
    const QColor barrier = sheetBarrierColor(self);
    auto showing = floating_modal_widget::showFloatingModalBottomSheet(
        [configuration, presenter](Navigator*) {
          return ComposerParts::current().messageConfiguration(
              configuration, [presenter](MessageConfiguration changed) {
                if (presenter) presenter->setMessageConfiguration(changed);
              });
        },
        self, barrier);
    co_await std::move(showing);
    // Tested again after the wait, since the conversation can be closed while the sheet is open.
    if (presenter) presenter->_stateChanged();
  };
  runDetached(run(this, presenter, configuration), QStringLiteral("_onSettingsPressed"));
}

void ChatStreamWidget::drawComposer() {
  const bool wanted = _presenter->showsComposer();
  // The composer's arguments besides its text; made anew only when they change, so that typing
  // keeps its place while rows come and go.
  const QString signature =
      QStringLiteral("%1|%2|%3|%4|%5")
          .arg(_presenter->citation() ? _presenter->citation()->citedMessageGuid.value_or("-")
                                      : QString())
          .arg(_presenter->editedMessage() ? _presenter->editedMessage()->guid() : QString())
          .arg(_presenter->messageConfiguration().has_value())
          .arg(_presenter->droppedFiles() ? _presenter->droppedFiles()->join(';') : QString())
          .arg(_presenter->inSearchMode());
  // Builds the options afresh on each call, because they are needed both for updating a standing
  // composer and for making a new one. The callbacks go through guarded pointers, as a composer
  // handed to deleteLater() outlives the draw that replaced it.
  auto composerOptions = [this] {
    MessageInputOptions options;
    options.targets = {_presenter->chat()};
    options.citation = _presenter->citation();
    options.editedMessage = _presenter->editedMessage();
    // In search mode the focus has to stay in the search field, so a composer made or updated then
    // must not take it.
    options.takesFocus = !_presenter->inSearchMode();
    QPointer<ChatStreamPresenter> presenter = _presenter;
    QPointer<ChatStreamWidget> self = this;
    options.onSend = [presenter] {
      if (presenter) presenter->_onSendMessage();
    };
    options.onSettings = [self] {
      if (self) self->onSettingsPressed();
    };
    options.onChanged = [presenter](QString text) {
      if (presenter) presenter->_onMessageEntered(text);
    };
    options.configuration = _presenter->messageConfiguration();
    options.droppedFiles = _presenter->droppedFiles();
    options.onDroppedFilesTaken = [presenter] {
      if (presenter) presenter->droppedFilesTaken();
    };
    options.controller = _presenter->textController();
    return options;
  };
  // A composer that takes new inputs keeps what it holds (a voice recording); it also learns
  // each change of the options, which the signature does not name.
  const bool updated = wanted && _composer &&
                       ComposerParts::current().updateMessageInput(_composer, composerOptions());
  if (_composer && signature != _composerSignature && !updated) {
    _composer->deleteLater();
    _composer = nullptr;
  }
  _composerSignature = signature;
  // Runs for the first composer, for one that comes back after the chat was read-only, and for one
  // that was dropped just above because its signature changed.
  if (wanted && !_composer) {
    MessageInputOptions options = composerOptions();
    _composer = ComposerParts::current().messageInput(std::move(options));
    _composerHolder->layout()->addWidget(_composer);
  } else if (!wanted && _composer) {
    _composer->deleteLater();
    _composer = nullptr;
  }
}

void ChatStreamWidget::drawFloatingButton() {
  const auto kind = _presenter->floatingButton();
  if (kind == ChatStreamPresenter::FloatingButton::none ||
      _presenter->invitationPage() != InvitationPage::none) {
    _floating->hide();
    return;
  }
  const bool extended = kind == ChatStreamPresenter::FloatingButton::newMessages;
  // The icon is the same for both forms; the text and the colour tell them apart. New messages
  // give a red button with a label, a plain scroll to the bottom gives an accent-coloured one with
  // the arrow alone.
  _floating->setIcon(PlatformIcons::qicon(QStringLiteral("arrow_down"), Qt::white, 20));
  _floating->setText(extended ? l10n::S::current()->newMessage() : QString());
  _floating->setProperty("extended", extended);
  const QString sheet =
      QStringLiteral(
          "QPushButton { background: %1; color: white; border: none; border-radius: "
          "%2px; padding: 8px 14px; }")
          .arg(extended ? QColor::fromRgba(kMaterialRed).name()
                        : PlatformColors().accentColor().name())
          .arg(extended ? 20 : 18);
  // A style sheet set again polishes the button again, even when it is the same.
  if (ThemedWidgets::ownStyleSheet(_floating) != sheet) _floating->setStyleSheet(sheet);
  // The text or style may have changed the size, so it is taken anew; draw() then lets
  // placeOverlays() put the button in its corner.
  _floating->adjustSize();
  _floating->show();
  // A body made after the button is a younger sibling and is stacked above it, so the button has
  // to be raised again on each draw.
  _floating->raise();
}

// Replaces everything between the title bar and the composer. The old body is deleted from the
// event loop, since the build can have been started from a callback of one of its own rows.
void ChatStreamWidget::makeBody() {
  if (_body) {
    // Out of the layout now: the new body takes the whole holder at once.
    _body->hide();
    _body->deleteLater();
  }
  // These three pointed into the old body. They have to be null before the new one is made,
  // because makeList() and makeConversation() set them only if the part exists, and other methods
  // take null to mean that it isn't shown.
  _list = nullptr;
  _pinnedStrip = nullptr;
  _scheduledButton = nullptr;
  _body =
      _presenter->invitationPage() != InvitationPage::none ? makeInvitation() : makeConversation();
  _bodyHolder->layout()->addWidget(_body);
  // eventFilter() watches the body for its resizes, to move the overlays, and the list's viewport
  // for its first paint with rows, to end the index hold.
  _body->installEventFilter(this);
  // With a list the hold ends at its first painted rows. Without one it ends here for an
  // invitation or a loaded empty chat, but while the provider is still loading it is kept for a
  // later body that has rows.
  if (_list) {
    _list->viewport()->installEventFilter(this);
    // A body made again in a shown stream builds its rows now, in their place and at their
    // width, so that what they show comes up without waiting for the next layout.
    if (_bodyHolder->isVisible()) {
      _bodyHolder->layout()->activate();
      _body->show();
    }
  } else if (_presenter->invitationPage() != InvitationPage::none ||
             _presenter->provider().isLoaded()) {
    // No rows to draw first.
    releaseWholeIndex();
  }
}

// Brings the standing list up to date and keeps the rows that are still the same. False means that
// the list can't show the change; nothing has been altered by then, and the caller makes a new
// body.
bool ChatStreamWidget::updateRows() {
  const ChatMessageProvider& provider = _presenter->provider();
  const int count = int(_presenter->itemCount());
  // The pinned strip, the scheduled button and the empty page come from the provider too.
  if (!_list || count == 0 || count != provider.rowCount() ||
      provider.pinnedMessages() != _drawnPinned ||
      _presenter->showsScheduledButton() != bool(_scheduledButton)) {
    return false;
  }
  const int drawn = _list->rowCount();
  // Suppose 50 rows are drawn, the provider now has 52 and reports 12 as unchanged: the result is
  // 12, and rows from index 11 on are made again. The inner minimum keeps the number within both
  // the old and the new list, should the provider report more than that.
  const int unchanged =
      std::min(provider.unchangedRowsSince(_drawnRowsGeneration), std::min(drawn, count));
  // Stored before the early return, so that the next comparison starts from the rows as they are
  // now.
  _drawnRowsGeneration = provider.rowsGeneration();
  if (unchanged == drawn && drawn == count) return true;
  // The last unchanged row shows its changed neighbour (bubble grouping): it is made again too.
  _list->replaceRowsFrom(std::max(0, unchanged - 1), count);
  return true;
}

// Several paths lead here: the first painted rows, a body without rows and the destructor. The
// flag is cleared before the call, so the provider gets the release from this widget at most once.
void ChatStreamWidget::releaseWholeIndex() {
  if (!_holdsWholeIndex) return;
  _holdsWholeIndex = false;
  _presenter->provider().releaseWholeIndex();
}

bool ChatStreamWidget::eventFilter(QObject* watched, QEvent* event) {
  // Let go once the frame with the first rows is out, not inside its paint.
  if (_holdsWholeIndex && event->type() == QEvent::Paint && _list && watched == _list->viewport() &&
      _list->rowsBuilt() > 0) {
    // An event filter sees the paint before the viewport handles it, so the release is put off to
    // the next turn of the event loop. Further paints may queue it again, which the flag makes
    // harmless, and with `this` as context the timer dies with the widget.
    QTimer::singleShot(0, this, [this] { releaseWholeIndex(); });
  }
  // The buttons over the body follow its size.
  if (watched == _body && event->type() == QEvent::Resize) placeOverlays();
  // The base class returns false, so the watched widgets still get their events; this filter just
  // looks on.
  return QWidget::eventFilter(watched, event);
}

QWidget* ChatStreamWidget::makeInvitation() {
  QPointer<ChatStreamPresenter> presenter = _presenter;
  InvitationActions actions;
  actions.onAccept = [presenter] {
    if (presenter) presenter->_acceptChat();
  };
  actions.onReject = [presenter] {
    if (presenter) presenter->_rejectChat();
  };
  actions.onBlock = [presenter] {
    if (presenter) presenter->_checkConfirmBlockUser();
  };
  const auto chat = _presenter->chat();
  const ChatStreamServices services = ChatStreamServices::current();
  // The group is tried first, and whatever else arrives takes the private page. The cast there
  // gives null for a missing chat, which is why the last message is tested separately.
  if (auto group = std::dynamic_pointer_cast<Group>(chat)) {
    return new GroupInvitationWidget(group, actions,
                                     services.settings->hideGroupInvitationMessage());
  }
  auto privateChat = std::dynamic_pointer_cast<PrivateChat>(chat);
  return new PrivateChatInvitationWidget(privateChat, chat ? chat->lastMessage : nullptr, actions,
                                         services.settings->hideInitialMessage());
}

// Stacks the pinned strip above a progress indicator, which wraps the background, which in turn
// holds the list and the composer's summary. The scheduled button lies over them outside any
// layout.
QWidget* ChatStreamWidget::makeConversation() {
  auto* area = new QWidget();
  area->setObjectName(QStringLiteral("chatStreamBody"));
  auto* column = new QVBoxLayout(area);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Remembered so that updateRows() can tell a change of the pinned messages, which needs a new
  // strip and so a new body.
  _drawnPinned = _presenter->provider().pinnedMessages();
  if (_presenter->provider().hasPinnedMessages()) {
    _pinnedStrip = makePinnedStrip();
    column->addWidget(_pinnedStrip);
  }
  const bool dark = PlatformTheme::instance().isDarkMode(this);
  auto* background =
      new ChatBackgroundView(_presenter->blurredBackgroundImage(),
                             _presenter->darkenBackground(dark), appBarBackground(this));
  background->setObjectName(QStringLiteral("chatStreamBackground"));
  auto* backgroundLayout = new QVBoxLayout(background);
  backgroundLayout->setContentsMargins(0, 0, 0, 0);
  backgroundLayout->addWidget(makeList());
  FlexibleProgressIndicatorOptions options;
  const auto s = l10n::S::current();
  options.askDelay = std::chrono::seconds(5);
  options.askTitle = s->ongoingProgressTitle();
  options.askMessage = s->ongoingProgressMessage();
  options.stayButtonText = s->ongoingProgressStayButtonText();
  options.hideButtonText = s->ongoingProgressHideButtonText();
  options.progressView = new CircularProgress(64);
  options.providers = {&_presenter->provider()};
  QPointer<ChatStreamPresenter> presenter = _presenter;
  // The indicator can outlive the presenter, in which case the probe answers false.
  options.providerProbe = [presenter] { return presenter && presenter->providerProbe(); };
  options.onIndicatorStateChanged = [](IndicatorState) {};
  options.trailingWidget = background;
  options.alwaysShowChild = _presenter->alwaysShowChild();
  column->addWidget(new FlexibleProgressIndicator(std::move(options)), 1);
  if (_presenter->showsScheduledButton()) {
    const bool on = _presenter->filterScheduled();
    // A white icon is 2.2:1 on the orange: the light theme's ink reads on it in both themes.
    _scheduledButton =
        iconButton(on ? QStringLiteral("waiting_solid") : QStringLiteral("waiting"),
                   mervoBaseLightTheme().schemeOnSurface, 20, s->tooltipScheduledMessages());
    _scheduledButton->setObjectName(QStringLiteral("scheduledMessagesButton"));
    _scheduledButton->setProperty("iconName",
                                  on ? QStringLiteral("waiting_solid") : QStringLiteral("waiting"));
    // Given a parent but no place in the column, so it takes no room from the list;
    // placeOverlays() sets its position.
    _scheduledButton->setParent(area);
    _scheduledButton->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border-radius: 16px; padding: 6px; }")
            .arg(QColor::fromRgba(kMaterialOrange).name()));
    connect(_scheduledButton, &QToolButton::clicked, this,
            [this] { _presenter->_toggleFilterScheduled(); });
  }
  // The wrapper, when there is one, is what becomes `_body`, so the resize filter and the overlay
  // positions work with it and not with `area`.
  if (_actions) return _actions->dropWidget(area);
  return area;
}

QWidget* ChatStreamWidget::makeList() {
  const auto s = l10n::S::current();
  // The entries belong to the rows of the previous list, which goes away with its body.
  _itemKeys.clear();
  // `_list` stays null on this path. That makes attached() false and makes updateRows() refuse, so
  // the first message to arrive leads to a new body with a real list.
  if (_presenter->itemCount() == 0) {
    auto* empty = new QLabel(s->noMessages());
    empty->setObjectName(QStringLiteral("noMessages"));
    empty->setAlignment(Qt::AlignCenter);
    return empty;
  }
  auto* column = new QWidget();
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, _presenter->bottomSpacing());
  layout->setSpacing(0);
  // Index 0 is the newest message and lies at the bottom, so offset 0 is the end of the
  // conversation.
  _list = new VirtualListView(VirtualListDirection::bottomUp);
  // No rows until the list has its place and width in the window: rows built in the detached
  // tree would be built at a guessed width and restyled each time the tree moves towards the
  // window. makeBody places a body made again in a shown stream at once.
  _list->resize(QSize(0, 0));
  _list->setObjectName(QStringLiteral("chatStreamList"));
  _list->viewport()->setAutoFillBackground(false);
  _list->setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
  _list->setRowBuilder([this](int index) { return makeRow(index); });
  // About a screen of rows beyond each edge is made in idle time: a scroll then shows rows made
  // and laid out already instead of making them in its frame.
  _list->setBuildAhead(kRowsBuiltAhead);
  // Taken together with the row count, as the state that updateRows() measures the next change
  // against.
  _drawnRowsGeneration = _presenter->provider().rowsGeneration();
  _list->setRowCount(int(_presenter->itemCount()));
  // The presenter keeps the offset across bodies, so a new list opens where the old one stood.
  _list->jumpTo(_presenter->scrollOffset());
  _scope->watchScrolling(_list);
  // Connected after the jump above, so restoring the position isn't reported to the presenter as a
  // scroll by the user.
  connect(_list, &VirtualListView::offsetChanged, _presenter,
          [presenter = QPointer<ChatStreamPresenter>(_presenter)](double offset) {
            if (presenter) presenter->scrolled(offset);
          });
  layout->addWidget(_list, 1);
  MessageSummaryOptions summary;
  summary.chat = _presenter->chat();
  summary.citation = _presenter->citation();
  // Without a configuration the destruction setting and the shipping date keep the defaults of the
  // summary options.
  if (const auto& configuration = _presenter->messageConfiguration()) {
    summary.destructionInfo = configuration->destructionInfo;
    summary.shippingDate = configuration->shippingDate;
  }
  summary.editedMessage = _presenter->editedMessage();
  summary.citationDirection = _presenter->citationDirection();
  QPointer<ChatStreamPresenter> presenter = _presenter;
  // The summary's buttons change nothing here: they report to the presenter, and the build that
  // follows draws the summary without the removed item.
  summary.onRemoveCitation = [presenter] {
    if (presenter) presenter->removeCitation();
  };
  summary.onRemoveSelfDestruction = [presenter] {
    if (presenter) presenter->removeSelfDestruction();
  };
  summary.onRemoveScheduledTime = [presenter] {
    if (presenter) presenter->removeScheduledTime();
  };
  summary.onCancelEditing = [presenter] {
    if (presenter) presenter->cancelEditing();
  };
  layout->addWidget(ComposerParts::current().messageSummary(std::move(summary)));
  return column;
}

QWidget* ChatStreamWidget::makeRow(int index) {
  // The row is placed in this window right after: its views measure it now, not once shown.
  const message_view_parts::PlacementScope placement(this);
  const auto s = l10n::S::current();
  const ChatStreamRow row = _presenter->rowAt(index);
  const auto chat = _presenter->chat();
  // Every kind but `message` returns from inside the switch, so the code after it can take the
  // message for granted.
  switch (row.kind) {
    case ChatStreamRow::Kind::loading: {
      auto* loading = new QLabel(s->statusLoading());
      loading->setObjectName(QStringLiteral("rowLoading"));
      loading->setAlignment(Qt::AlignCenter);
      return loading;
    }
    case ChatStreamRow::Kind::dateChip:
      return new DateChipWidget(row.chipDate.value_or(DateTime::now()), row.chipSection);
    case ChatStreamRow::Kind::lastReadSeparator:
      return new LastReadSeparatorWidget();
    case ChatStreamRow::Kind::statusMessage:
      return MessageViewFactory::current().buildStatusMessage(chat, row.message);
    case ChatStreamRow::Kind::message:
      break;
  }
  const std::shared_ptr<ChatMessage> message = row.message;
  QPointer<ChatStreamWidget> self = this;
  MessageViewOptions options;
  options.previousMessage = row.previousMessage;
  options.nextMessage = row.nextMessage;
  // The callbacks carry the row index as it was when the row was made. That stays right because
  // updateRows() makes the rows again from the first changed position on.
  options.onTap = [self, index](std::shared_ptr<ChatMessage> m, QPointF) {
    if (!self) return;
    if (auto* actions = self->streamActions("messageTapped"))
      actions->messageTapped(self->_presenter->chat(), index, m, self->contentOfRow(index));
  };
  options.onLongPress = [self, index](std::shared_ptr<ChatMessage> m, QPointF) {
    if (!self) return;
    if (auto* actions = self->streamActions("messageLongPressed"))
      actions->messageLongPressed(self->_presenter->chat(), index, m, self->contentOfRow(index));
  };
  options.onAttachmentTap = [self, index](std::shared_ptr<ChatMessage> m, QPointF, QPointF) {
    if (!self) return;
    if (auto* actions = self->streamActions("attachmentTapped"))
      actions->attachmentTapped(self->_presenter->chat(), index, m);
  };
  options.onHighlightCitation = [self](QString guid) {
    if (self) self->_presenter->_highlightCitedMessage(guid);
  };
  options.contentKey = QString::number(index);
  options.hasBackgroundImage = !_presenter->backgroundImage().isNull();
  QWidget* view = chat_stream_functions::messageWidget(chat, message, index, options);
  // The rows scrolled past are gone: their entries would grow with every row ever shown.
  if (_itemKeys.size() > 256) _itemKeys.removeIf([](const auto& entry) { return !entry.value(); });
  // A row made again at the same index takes over the entry of the one before it.
  _itemKeys.insert(index, view);
  const bool dark = PlatformTheme::instance().isDarkMode(this);
  auto* highlighted = new HighlightBox(
      view,
      row.highlighted ? std::optional<QColor>(_presenter->highlightColor(dark)) : std::nullopt);
  std::optional<SlidablePane> end;
  // Every message row has the pane with the context menu; the reply pane is added only where the
  // presenter allows replies, and `end` stays empty otherwise.
  auto start = swipePane(slideAction(QStringLiteral("menu"), std::nullopt, [self, message, index] {
    if (!self) return;
    if (auto* actions = self->streamActions("openContextMenu"))
      actions->openContextMenu(message, self->contentOfRow(index));
  }));
  if (row.replyPane) {
    end = swipePane(slideAction(QStringLiteral("reply"), s->contextMenuReply(), [self, message] {
      if (!self) return;
      if (auto* actions = self->streamActions("performReply")) actions->performReply(message);
    }));
  }
  // All message rows share one tag and one scope, which lets the scope treat them as a group.
  auto* slidable = new SlidableRow(highlighted, start, end, QStringLiteral("MSG"), _scope);
  slidable->setObjectName(QStringLiteral("messageRow"));
  auto* box = new QWidget();
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 4);
  layout->setSpacing(0);
  layout->addWidget(slidable);
  // The extra room goes inside the row's box, below its content, so the list counts it as part of
  // the row's height.
  if (row.spacerHeight > 0) layout->addSpacing(row.spacerHeight);
  return box;
}

QWidget* ChatStreamWidget::makePinnedStrip() {
  const auto chat = _presenter->chat();
  // A closed strip still yields a widget, 1 px high, so the column looks the same to its caller
  // whether the strip is open or not. Opening it takes a new body, because this method runs only
  // from makeConversation().
  if (!_presenter->shouldShowPinnedStrip()) {
    auto* closed = new QWidget();
    closed->setObjectName(QStringLiteral("pinnedStripClosed"));
    closed->setFixedHeight(1);
    return closed;
  }
  const bool dark = PlatformTheme::instance().isDarkMode(this);
  auto* strip = new PinnedStripBackdrop(_presenter->backgroundImage(), dark, appBarBackground(this),
                                        PlatformTheme::instance().themeOf(this).dividerColor);
  strip->setObjectName(QStringLiteral("pinnedStrip"));
  strip->setFixedHeight(kPinnedStripHeight);
  auto* scroll = new QScrollArea();
  scroll->setObjectName(QStringLiteral("pinnedStripScroller"));
  scroll->setFrameShape(QFrame::NoFrame);
  // The cards lie on the strip's own ground.
  scroll->setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The strip's own bar lies over the cards' lower edge, as it would take the room of their
  // shadows otherwise.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  auto* row = new QWidget();
  auto* cards = new QHBoxLayout(row);
  cards->setContentsMargins(0, 0, 0, 0);
  cards->setSpacing(0);
  const auto& pinned = _presenter->provider().pinnedMessages();
  const int count = int(pinned.size());
  // Captures just the number of cards, not the window's width. The same function sizes the cards
  // here and goes to the strip with them, so both use one rule.
  const auto cardWidth = [count](int windowWidth) {
    return int(ChatStreamPresenter::pinnedCardWidth(windowWidth, count));
  };
  QList<QWidget*> placed;
  for (const auto& [guid, message] : pinned) {
    QPointer<ChatStreamWidget> self = this;
    // A shared pointer of its own keeps the message alive for the callbacks, even after the
    // provider has replaced its pinned messages.
    const std::shared_ptr<ChatMessage> shown = message;
    TapCallbacks callbacks;
    callbacks.onTap = [self, shown](QPointF, QPointF) {
      if (!self) return;
      auto* actions = self->streamActions("pinnedMessageTapped");
      if (!actions) return;
      if (ChatStreamPresenter::pinnedTapIsMessageTap(*shown)) {
        // A pinned card isn't a row of the list, so index 0 and a null content are passed in place
        // of a row's own.
        actions->messageTapped(self->_presenter->chat(), 0, shown, nullptr);
      } else {
        actions->attachmentTapped(self->_presenter->chat(), 0, shown);
      }
    };
    callbacks.onLongPress = [self, shown] {
      if (self) self->pinnedLongPressed(shown);
    };
    auto* card = new PinnedMessageCard(chat, message, callbacks);
    card->tapArea()->setObjectName(QStringLiteral("pinnedCard"));
    card->setFixedSize(cardWidth(window()->width()), kPinnedCardHeight);
    placed << card;
    cards->addWidget(card, 0, Qt::AlignTop);
    cards->addSpacing(kPinnedCardGap);
  }
  // Takes up the room left over when a few cards don't fill the strip, so they stay together at
  // the left.
  cards->addStretch();
  scroll->setWidget(row);
  // setWidget makes the row paint its own fill over the ground.
  row->setAutoFillBackground(false);
  auto* layout = new QVBoxLayout(strip);
  // Room for the divider the ground draws without a picture.
  layout->setContentsMargins(0, 0, 0, strip->hasImage() ? 0 : 2);
  layout->addWidget(scroll);
  strip->setScroller(scroll, kPinnedScrollBarThickness);
  strip->setCards(placed, cardWidth);
  return strip;
}

// Asks before unpinning. `message` must not be null, as its text becomes the dialog's title before
// the coroutine first waits.
void ChatStreamWidget::pinnedLongPressed(std::shared_ptr<ChatMessage> message) {
  auto run = [](QPointer<ChatStreamWidget> self,
                std::shared_ptr<ChatMessage> message) -> QCoro::Task<> {
    const QString text = ChatListRep::chatMessagePlainTextContent(*message);
    auto choosing = chooseDialogOption(
        text, {DialogChoice{l10n::S::current()->contextMenuUnpin(), QStringLiteral("unpin")}});
    const std::optional<int> chosen = co_await std::move(choosing);
    // The dialog offers a single choice, so having an answer at all means unpin and the index
    // needn't be read.
    if (!chosen) co_return;
    if (!self) co_return;
    if (auto* actions = self->streamActions("togglePinMessage")) actions->togglePinMessage(message);
  };
  runDetached(run(QPointer<ChatStreamWidget>(this), std::move(message)),
              QStringLiteral("_pinnedMessageLongPressed"));
}

void ChatStreamWidget::placeOverlays() {
  // A hidden button is skipped, which is why drawFloatingButton() shows it before draw() comes
  // here. In a holder of 800 by 600 a button of 36 by 36 lands at 748, 548, which leaves 16 px to
  // the right and below.
  if (_floating->isVisible()) {
    const QSize size = _floating->sizeHint();
    _floating->setGeometry(_bodyHolder->width() - size.width() - 16,
                           _bodyHolder->height() - size.height() - 16, size.width(), size.height());
  }
  if (_scheduledButton && _body) {
    const QSize size = _scheduledButton->sizeHint();
    // 104 px from the top clears the 100 px pinned strip by 4 px. The button keeps that height
    // when the strip is closed or absent, so it doesn't jump when the strip is toggled.
    _scheduledButton->setGeometry(_body->width() - size.width() - 2, 104, size.width(),
                                  size.height());
    _scheduledButton->raise();
  }
}

// The overlays are in no layout and have to be moved by hand. The presenter then gets the current
// bottom inset, so that it can react to a change in the room above it.
void ChatStreamWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeOverlays();
  _presenter->didChangeMetrics(StickyBottomAppBar::bottomInset());
}

// Shows wherever the children leave the ground open, and gives those places the same colour as the
// app bar.
void ChatStreamWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), appBarBackground(this));
}

}  // namespace mervo
