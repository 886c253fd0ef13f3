/*
 * Draws the presenter's description and replaces the whole content whenever the presenter reports
 * a rebuild. draw() stores the description in _shown, which the avatar, the title column and tap()
 * then read, so that what is shown and what a tap does come from the same state. Depending on the
 * form the content is a flat button or a tap area around an avatar row; both lead to tap(), which
 * opens the info sheet as a detached task.
 */
#include "ui/conversation/chat_stream_title_widget.h"

#include "functions/async.h"
#include "model/chat.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/account/group_avatar_widget.h"
#include "ui/chat_info/chat_info_widget.h"
#include "ui/kernel/shared_colors.h"
#include "ui/messages/tap_area.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace mervo {
namespace {

constexpr int kFadeWidth = 24;

// Dereferences self at once, so it must not be null at the call; tap() passes the living widget.
QCoro::Task<> showTitleInfo(QPointer<ChatStreamTitleWidget> self) {
  auto showing = self->_showInfo();
  co_await std::move(showing);
}

}  // namespace

FadingTitleLabel::FadingTitleLabel(QString text, QWidget* parent)
    : QWidget(parent), _text(std::move(text)) {
  setObjectName(QStringLiteral("chatTitleText"));
  setAccessibleName(_text);  // drawn with its fade; read by screen readers here
  // Lets clicks through to the button or tap area that holds the label.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The extra pixel gives the text a little room: a text 100 wide asks for 101 and is drawn without
// fading.
QSize FadingTitleLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(_text) + 1, metrics.height()};
}

// A minimum width of zero lets the layout squeeze the label below its text, so that a long title
// fades instead of widening the bar.
QSize FadingTitleLabel::minimumSizeHint() const {
  return {0, QFontMetrics(font()).height()};
}

// The same test as in paintEvent(): a text exactly as wide as the label still fits.
bool FadingTitleLabel::fades() const {
  return QFontMetrics(font()).horizontalAdvance(_text) > width();
}

void FadingTitleLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor color = palette().color(foregroundRole());
  const QFontMetrics metrics(font());
  const int textWidth = metrics.horizontalAdvance(_text);
  const bool fading = textWidth > width();
  QRect area = rect();
  int flags = Qt::AlignVCenter | Qt::TextSingleLine;
  if (!fading) {
    // Aligned as the label's own alignment property asks (start or centre).
    flags |= property("centred").toBool() ? Qt::AlignHCenter : Qt::AlignLeft;
    painter.setPen(color);
    painter.drawText(area, flags, _text);
    return;
  }
  // The gradient covers the last kFadeWidth pixels: in a label 200 wide it runs from 176 to 200,
  // and left of 176 the text keeps its full colour.
  QLinearGradient fade(width() - kFadeWidth, 0, width(), 0);
  fade.setColorAt(0, color);
  // The same colour with zero alpha, so only the opacity changes along the fade.
  QColor clear = color;
  clear.setAlpha(0);
  fade.setColorAt(1, clear);
  painter.setPen(QPen(QBrush(fade), 1));
  // A text that does not fit is drawn from the left whatever the property says, as centring would
  // cut off its beginning too.
  painter.drawText(area, flags | Qt::AlignLeft, _text);
}

ChatStreamTitleWidget::ChatStreamTitleWidget(ChatTitleOptions options, QWidget* parent)
    : QWidget(parent), _presenter(new ChatStreamTitlePresenter(std::move(options), this)) {
  setObjectName(QStringLiteral("chatStreamTitleWidget"));
  _layout = new QHBoxLayout(this);
  _layout->setContentsMargins(0, 0, 0, 0);
  // Connected before rebuild() below, so that the first build already reaches draw().
  connect(_presenter, &Presenter::rebuilt, this, &ChatStreamTitleWidget::draw);
  _presenter->initState();
  _presenter->rebuild();
}

ChatStreamTitleWidget::~ChatStreamTitleWidget() {
  // The presenter is a child and would be destroyed only later, by the base class; disposing it
  // here stops the refresh while this widget is still whole.
  _presenter->dispose();
}

// The first show only sets the flag, since the constructor has just built the content; each later
// show asks for a redraw.
void ChatStreamTitleWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window's width may have changed the form since the last build.
  if (_built) _presenter->redraw();
  _built = true;
}

void ChatStreamTitleWidget::tap() {
  // False for a system chat, without a chat, or when the options are not active.
  if (!_shown.tappable) return;
  runDetached(showTitleInfo(this), QStringLiteral("_showInfo"));
}

QCoro::Task<> ChatStreamTitleWidget::_showInfo() {
  const std::shared_ptr<Chat> chat = _presenter->chat();
  if (!chat) co_return;
  // A copy, so the callbacks below hold their own handlers and do not depend on the presenter
  // while the sheet is open.
  const ChatTitleOptions options = _presenter->options();
  // The callbacks are made before the info page exists, so they share this holder, which the
  // builder fills later. The inner QPointer turns null once the page is destroyed.
  auto sheet = std::make_shared<QPointer<QWidget>>();
  ChatInfoCallbacks callbacks;
  callbacks.onChatChanged = options.onProviderChanged;
  callbacks.onInfoButton = options.onInfoButton;
  // Takes the sheet away before passing the GUID on, so that the handler runs with the
  // conversation uncovered. If the page is already gone, only the handler is called.
  callbacks.onMessageSelected = [sheet, onSelected = options.onMessageSelected](QString guid) {
    if (*sheet) {
      if (Navigator* navigator = Navigator::root()) navigator->removeRouteOf(*sheet);
    }
    if (onSelected) onSelected(guid);
  };
  // Copied by value, so the builder needs neither the chat nor this widget when it runs.
  const QString guid = chat->guid();
  const ChatType type = chat->type;
  DialogBuilder builder = [guid, type, callbacks, sheet](Navigator*) -> QWidget* {
    auto* info = new ChatInfoWidget(guid, type, callbacks);
    *sheet = info;
    return info;
  };
  const QColor barrier = dialogBarrierColor(PlatformTheme::instance().isDarkMode(this));
  // The last use of this widget in the coroutine; nothing of it is touched after the await, when
  // it may be gone.
  auto showing = floating_modal_widget::showFloatingModalBottomSheet(builder, this, barrier);
  co_await std::move(showing);
}

// The casts are unchecked and rely on describe(), which chooses contact or group only after a
// dynamic_cast to that type succeeded. Without a chat the kind is none, so the null pointer is not
// used.
QWidget* ChatStreamTitleWidget::_chatAvatar() {
  const std::shared_ptr<Chat>& chat = _presenter->chat();
  const double size = chat_stream_title::kAvatarSize;
  QWidget* avatar = nullptr;
  switch (_shown.avatar) {
    case TitleAvatar::contact: {
      const auto* privateChat = static_cast<const PrivateChat*>(chat.get());
      avatar = new SimpleContactAvatarWidget(privateChat->contact(), size, true,
                                             _shown.avatarShowsPicture, false, false);
      break;
    }
    case TitleAvatar::system:
      avatar = new SystemContactAvatarWidget(size);
      break;
    case TitleAvatar::group:
      avatar = new SimpleGroupAvatarWidget(std::static_pointer_cast<Group>(chat), size, false);
      break;
    case TitleAvatar::none:
      // An empty label stands in, so the caller always has a widget to lay out.
      avatar = new QLabel();
      break;
  }
  avatar->setObjectName(QStringLiteral("chatTitleAvatar"));
  return avatar;
}

QWidget* ChatStreamTitleWidget::titleColumn() {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  auto* column = new QWidget();
  column->setObjectName(QStringLiteral("chatTitleColumn"));
  column->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Together with the stretch at the end this centres the lines vertically, with or without a
  // subtitle.
  layout->addStretch(1);
  auto* title = new FadingTitleLabel(_shown.title);
  title->setFont(PlatformTheme::instance().fontOf(
      this, theme.text.titleLarge() * chat_stream_title::kTitleScale));
  // Read by FadingTitleLabel::paintEvent(); it matters only while the text fits.
  title->setProperty("centred", !_shown.alignStart);
  QPalette palette = title->palette();
  palette.setColor(QPalette::WindowText, theme.appBarForeground);
  title->setPalette(palette);
  layout->addWidget(title);
  if (_shown.subtitle) {
    auto* subtitle = new QLabel(*_shown.subtitle);
    subtitle->setObjectName(QStringLiteral("chatTitleSubtitle"));
    subtitle->setFont(PlatformTheme::instance().fontOf(this, theme.text.bodySmall()));
    subtitle->setAlignment((_shown.alignStart ? Qt::AlignLeft : Qt::AlignHCenter) |
                           Qt::AlignVCenter);
    subtitle->setStyleSheet(QStringLiteral("color: %1").arg(theme.appBarForeground.name()));
    layout->addWidget(subtitle);
  }
  layout->addStretch(1);
  return column;
}

void ChatStreamTitleWidget::draw() {
  ++_draws;
  _shown = _presenter->description();
  if (_content) {
    _layout->removeWidget(_content);
    // Deferred, so the old content is not destroyed beneath an event handler of its own that may
    // still be running.
    _content->deleteLater();
  }
  QPointer<ChatStreamTitleWidget> self = this;
  if (_shown.textButton) {
    auto* button = new QPushButton();
    button->setObjectName(QStringLiteral("chatTitleButton"));
    button->setFlat(true);
    button->setEnabled(_shown.tappable);
    button->setCursor(Qt::PointingHandCursor);
    auto* inner = new QVBoxLayout(button);
    inner->setContentsMargins(8, 0, 8, 0);
    inner->addWidget(titleColumn());
    // The avatar's height, as in the row form below, so both forms ask for at least 44 pixels.
    button->setMinimumHeight(chat_stream_title::kAvatarSize);
    connect(button, &QPushButton::clicked, this, [self] {
      if (self) self->tap();
    });
    _content = button;
  } else {
    auto* row = new QWidget();
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    QWidget* avatar = _chatAvatar();
    auto* avatarBox = new QWidget();
    auto* avatarLine = new QHBoxLayout(avatarBox);
    avatarLine->setContentsMargins(0, 0, 0, 0);
    avatarLine->addWidget(avatar, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // With a factor of 20 against the title's 80, a row 300 wide gives 60 to the avatar and 240 to
    // the title. When the title is left out, this box fills the row and the avatar stays at its
    // left edge.
    line->addWidget(avatarBox, _shown.avatarFlex);
    if (_shown.rowShowsTitle) {
      auto* titleBox = new QWidget();
      auto* titleLine = new QHBoxLayout(titleBox);
      titleLine->setContentsMargins(8, 0, 0, 0);
      titleLine->addWidget(titleColumn());
      line->addWidget(titleBox, 80);
    }
    // Left empty when the chat is not tappable, so the area is still created but has no tap
    // handler.
    TapCallbacks callbacks;
    if (_shown.tappable) {
      callbacks.onTap = [self](QPointF, QPointF) {
        if (self) self->tap();
      };
    }
    row->setMinimumHeight(int(chat_stream_title::kAvatarSize));
    auto* area = new TapArea(row, callbacks);
    area->setObjectName(QStringLiteral("chatTitleRow"));
    _content = area;
  }
  _layout->addWidget(_content);
}

}  // namespace mervo
