/*
 * Shows one chat as a row of child widgets filled from a single row description. The constructor
 * builds the lasting children; draw() then compares the fresh description, preview, contact and
 * text colour with those last drawn and remakes the changing parts only on a difference. The
 * preview line and the text labels paint themselves and keep their shaped text from paint to
 * paint, keyed by the values that influence it. Painting a newly drawn group row queues a trust
 * check, which repaints the avatar when it ends. Taps, listeners and the requests to redraw come
 * from the base class.
 */
#include "ui/chat_list/chat_list_entry_widget.h"

#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "model/chat.h"
#include "model/chat_list_rep.h"
#include "model/contact.h"
#include "model/group.h"
#include "state/device_state.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/account/group_avatar_widget.h"
#include "ui/chat_list/chat_list_source.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/kernel/shared_colors.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"

#include <QHBoxLayout>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace mervo {

namespace {
constexpr int kRowAvatarSize = 48;
constexpr int kPreviewIconSize = 16;
constexpr int kMarkSize = 14;
const QColor kMarkYellow(0xF8, 0xC7, 0x42);
const QColor kErrorRed(0xF4, 0x43, 0x36);

// The preview's icons by name, colour, size and pixel ratio: a handful of looks that every row
// paints again at each scroll step and filter key.
// Kept as images: a static pixmap would outlive the application object.
QImage previewIcon(const QString& name, const QColor& color, double size, qreal ratio) {
  static QHash<QString, QImage> drawn;
  // The colour goes in with its alpha, so two shades that differ in opacity alone get separate
  // entries.
  const QString key =
      QStringLiteral("%1|%2|%3|%4").arg(name, color.name(QColor::HexArgb)).arg(size).arg(ratio);
  if (const auto found = drawn.constFind(key); found != drawn.constEnd()) return *found;
  // A bound for looks that never come again (a theme's colours after a switch).
  if (drawn.size() >= 64) drawn.clear();
  const QImage image = PlatformIcons::pixmap(name, color, size, ratio).toImage();
  drawn.insert(key, image);
  return image;
}

QLabel* invitationLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QStringLiteral("chatListInvitation"));
  QFont font = label->font();
  setLogicalPixelSize(font, PlatformTheme::instance().themeOf(parent).text.bodyMedium);
  label->setFont(font);
  return label;
}
}  // namespace

// The preview is described once, here, and does not follow later changes of the rep:
// ChatListEntryWidget::draw() makes a new line instead.
ChatListPreviewLine::ChatListPreviewLine(std::shared_ptr<ChatListRep> rep, bool isGroup,
                                         bool isPinned, QWidget* parent)
    : QWidget(parent), _preview(describeChatListPreview(rep.get(), isGroup)), _isPinned(isPinned) {
  setObjectName(QStringLiteral("chatListPreview"));
  // Drawn in paintEvent; screen readers (and tests) read the line here.
  setAccessibleName(_preview.prefix + _preview.text);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QFont ChatListPreviewLine::textFont() const {
  const TextTheme text = chatListThemeOf(this).text;
  return chatListFont(this, _isPinned ? text.bodySmall() : text.bodyMedium);
}

// Room for two lines whether or not the text fills them, so the height does not depend on the
// message: a line spacing of 20 gives 40.
QSize ChatListPreviewLine::sizeHint() const {
  return {200, QFontMetrics(textFont()).lineSpacing() * 2};
}

QSize ChatListPreviewLine::minimumSizeHint() const {
  return {40, QFontMetrics(textFont()).lineSpacing()};
}

// Painting is what fills _laid, so the count comes from a real paint into a pixmap. A text without
// any line leaves the layout null and counts as 0.
int ChatListPreviewLine::lineCount() {
  grab();  // lays the text out for the present width
  if (!_laid || !_laid->layout) return 0;
  return _laid->second ? 2 : 1;
}

void ChatListPreviewLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFont font = textFont();
  const QFontMetrics metrics(font);
  const QColor textColor = palette().color(QPalette::WindowText);
  const QColor iconColor = textColor;
  qreal x = 0;
  const qreal firstLine = metrics.lineSpacing();
  // Centres the icon on the first line, not on the widget: with a line spacing of 24, an icon of
  // 16 starts 4 px down.
  auto drawIcon = [&](const QString& name, const QColor& color, double size, qreal at) {
    const QImage icon = previewIcon(name, color, size, devicePixelRatioF());
    painter.drawImage(QPointF(at, (firstLine - size) / 2.0), icon);
  };
  if (_preview.statusIcon) {
    const double size = logicalPixelSize(font) * 1.1;
    const QColor color = _preview.statusIsError ? kErrorRed : iconColor;
    drawIcon(*_preview.statusIcon, color, size, x);
    // The second copy overlaps the first by half, so the pair takes one and a half widths. With a
    // 20 px font the icon is 22 px, the pair 33 px, and the gap of 4 moves x to 37; a message icon
    // after it moves x on to 57.
    if (_preview.statusDoubled) drawIcon(*_preview.statusIcon, color, size, x + size / 2.0);
    x += size * (_preview.statusDoubled ? 1.5 : 1.0) + 4;
  }
  if (_preview.icon) {
    drawIcon(*_preview.icon, iconColor, kPreviewIconSize, x);
    x += kPreviewIconSize + 4;
  }
  // Looked up at each paint, so that a change of theme shows up in the comparison below and leads
  // to a new layout.
  const QColor prefixColor =
      PlatformTheme::instance().themeColorsOf(this).colorForContactInitial(_preview.prefix);
  // The text needs no comparison because _preview stays as constructed. The text colour needs none
  // either: the pen is set at each paint, while the prefix colour is baked into the layout's
  // formats.
  if (!_laid || _laid->width != width() || _laid->x != x || _laid->font != font ||
      _laid->prefixColor != prefixColor || _laid->devicePixelRatio != devicePixelRatioF()) {
    layOut(font, x, prefixColor);
  }
  if (!_laid->layout) return;
  painter.setPen(textColor);
  // The line already carries its offset x past the icons, so it is drawn from the origin.
  _laid->layout->lineAt(0).draw(&painter, QPointF());
  if (_laid->second) _laid->second->draw(&painter, QPointF(0, metrics.lineSpacing()));
}

void ChatListPreviewLine::layOut(const QFont& font, qreal x, const QColor& prefixColor) {
  // Drops the old layouts and notes the new key before anything can return early. An empty text
  // thus leaves a valid key with a null layout, and the next paint does not try again.
  _laid.emplace();
  _laid->width = width();
  _laid->x = x;
  _laid->devicePixelRatio = devicePixelRatioF();
  _laid->font = font;
  _laid->prefixColor = prefixColor;
  const QFontMetrics metrics(font);
  // Two lines at most: the first starts after the icons, the second ends in an ellipsis. A
  // text layout breaks only at a line separator; a "\n" would join the lines without a gap.
  QString text = _preview.prefix + _preview.text;
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  auto layout = std::make_unique<QTextLayout>(text, font);
  // Kept shaped after the layout: otherwise each paint shapes the lines again.
  layout->setCacheEnabled(true);
  QTextCharFormat prefixFormat;
  prefixFormat.setForeground(prefixColor);
  if (!_preview.prefix.isEmpty()) {
    layout->setFormats({QTextLayout::FormatRange{0, int(_preview.prefix.size()), prefixFormat}});
  }
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  layout->beginLayout();
  QTextLine first = layout->createLine();
  if (!first.isValid()) {
    layout->endLayout();
    return;
  }
  // The icons may need more than the whole width: at a width of 40 and an x of 57 the line gets 1
  // px instead of -17.
  first.setLineWidth(std::max<qreal>(1, width() - x));
  first.setPosition(QPointF(x, 0));
  // This second line is never drawn. It only tells at which character the rest of the text begins.
  QTextLine second = layout->createLine();
  int secondStart = -1;
  if (second.isValid()) {
    second.setLineWidth(width());
    second.setPosition(QPointF(0, metrics.lineSpacing()));
    secondStart = second.textStart();
  }
  layout->endLayout();
  // The rest is everything from the second line's start to the end of the message. simplified()
  // turns its line breaks into single spaces, so that later paragraphs run on in this line until
  // the ellipsis.
  if (secondStart >= 0) {
    // Laid out once with the first: shaping it again at each paint took most of the paint.
    const QString rest = text.mid(secondStart).simplified();
    _laid->second =
        std::make_unique<QTextLayout>(metrics.elidedText(rest, Qt::ElideRight, width()), font);
    QTextOption single;
    single.setWrapMode(QTextOption::NoWrap);
    _laid->second->setTextOption(single);
    _laid->second->setCacheEnabled(true);
    _laid->second->beginLayout();
    QTextLine line = _laid->second->createLine();
    if (line.isValid()) {
      line.setLineWidth(std::max<qreal>(1, width()));
      line.setPosition(QPointF(0, 0));
    }
    _laid->second->endLayout();
  }
  // Set last, so a layout that is present has at least one valid line, which paintEvent relies on
  // when it takes lineAt(0).
  _laid->layout = std::move(layout);
}

// Paints from a QStaticText that is prepared again only when the text, font or pixel ratio
// changes. Colour and position are applied at each paint, so a change of palette, size or
// alignment needs no new shaping.
void ChatListTextLabel::paintEvent(QPaintEvent* event) {
  const QString shown = text();
  // Whatever this path cannot reproduce goes to QLabel. With the AutoText format the text itself
  // is probed, because QLabel would show something that looks like markup as rich text.
  if (shown.isEmpty() || !pixmap().isNull() || wordWrap() || textFormat() == Qt::RichText ||
      (textFormat() == Qt::AutoText && Qt::mightBeRichText(shown)) ||
      shown.contains(QLatin1Char('\n'))) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  drawFrame(&painter);
  const qreal ratio = devicePixelRatioF();
  if (_shapedText != shown || _shapedFont != font() || _shapedRatio != ratio) {
    _shaped = QStaticText(shown);
    _shaped.setTextFormat(Qt::PlainText);
    _shaped.prepare(QTransform(), font());
    _shapedText = shown;
    _shapedFont = font();
    _shapedRatio = ratio;
  }
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  const QSizeF size = _shaped.size();
  // Resolves left and right for the layout direction first: in a right-to-left layout a
  // left-aligned label ends up at the right edge, unless its alignment is absolute.
  const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
  qreal x = area.left();
  if (align & Qt::AlignRight) {
    // A text wider than the area gets an x left of it, and the clip then cuts its beginning: 60 px
    // of text in an area of 50 at 0 starts at -10.
    x = area.left() + area.width() - size.width();
  } else if (align & Qt::AlignHCenter) {
    x = area.left() + (area.width() - size.width()) / 2;
  }
  qreal y = area.top();
  if (align & Qt::AlignBottom) {
    y = area.top() + area.height() - size.height();
  } else if (align & Qt::AlignVCenter) {
    y = area.top() + (area.height() - size.height()) / 2;
  }
  // As a label: a text wider than its room is cut at the edge.
  painter.setClipRect(area);
  painter.setFont(font());
  painter.setPen(palette().color(foregroundRole()));
  painter.drawStaticText(QPointF(std::round(x), std::round(y)), _shaped);
}

QLabel* newChatInvitationWidget(QWidget* parent) {
  return invitationLabel(l10n::S::current()->newChatInvitation(), parent);
}

QLabel* newGroupInvitationWidget(QWidget* parent) {
  return invitationLabel(l10n::S::current()->newGroupInvitation(), parent);
}

ChatListEntryWidget::ChatListEntryWidget(std::shared_ptr<Chat> chat,
                                         std::function<void()> onChatSelected, bool isSelected,
                                         bool selectionMode, std::function<void()> onLongPress,
                                         std::function<void(std::shared_ptr<Chat>)> onChatChanged,
                                         ChatListSource* source, QWidget* parent)
    : ChatListItemWidget(Behaviour{QStringLiteral("CLEW"), true, true}, std::move(chat),
                         std::move(onChatSelected), isSelected, std::move(onLongPress),
                         std::move(onChatChanged), source, parent),
      _selectionMode(selectionMode) {
  setObjectName(QStringLiteral("chatListEntry"));

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(12);

  // Transparent for the mouse, as the title and the subtitle are, so that press, move and release
  // reach the row, where the base class tells taps from drags.
  _avatarHolder = new QWidget(this);
  _avatarHolder->setFixedSize(kRowAvatarSize, kRowAvatarSize);
  _avatarHolder->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(_avatarHolder, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  _title = new ChatListTextLabel(this);
  _title->setObjectName(QStringLiteral("chatListTitle"));
  _title->setTextFormat(Qt::PlainText);
  _title->setFont(chatListFont(this, chatListThemeOf(this).text.titleMedium(), true));
  _title->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addWidget(_title);
  // A lasting slot for the subtitle: draw() swaps the widget inside it and the row's own layout
  // stays as it is.
  _subtitleHolder = new QWidget(this);
  _subtitleHolder->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* subtitleLayout = new QVBoxLayout(_subtitleHolder);
  subtitleLayout->setContentsMargins(0, 0, 0, 0);
  texts->addWidget(_subtitleHolder);
  row->addLayout(texts, 1);

  auto* trailing = new QVBoxLayout;
  trailing->setSpacing(2);
  _date = new ChatListTextLabel(this);
  _date->setObjectName(QStringLiteral("chatListDate"));
  _date->setFont(chatListFont(this, chatListThemeOf(this).text.bodySmall()));
  _date->setAlignment(Qt::AlignRight);
  trailing->addWidget(_date, 0, Qt::AlignRight);
  _marks = new QWidget(this);
  _marks->setObjectName(QStringLiteral("chatListMarks"));
  auto* marksLayout = new QHBoxLayout(_marks);
  marksLayout->setContentsMargins(0, 0, 0, 0);
  marksLayout->setSpacing(2);
  trailing->addWidget(_marks, 0, Qt::AlignRight);
  _question = new QLabel(this);
  _question->setObjectName(QStringLiteral("chatListQuestion"));
  trailing->addWidget(_question, 0, Qt::AlignRight | Qt::AlignVCenter);
  row->addLayout(trailing);

  // Belongs to no layout: it floats over the bottom right corner, and placeBadge() has to be
  // called whenever its text or the row's size changes.
  _badge = new ChatListUnreadBadge(this);
  _badge->setFont(chatListFont(this, chatListThemeOf(this).text.bodySmall()));
  // draw() touches every child made above, so it must come after all of them. Only then may a
  // missing preview be loaded and the listeners be scheduled, as both lead to further draws.
  draw();
  loadMissingRep();
  followAfterFrame();
}

// Reads the preview from _viewRep and not from the chat, so the result describes what the row has
// taken up so far, even if the chat has moved on.
ChatListRowDescription ChatListEntryWidget::describe() const {
  ChatListRowContext context;
  context.isSelected = _isSelected;
  context.wideWindow = DeviceState::isTabletOrDesktop();
  context.selectionMode = _selectionMode;
  context.showAuthorName = _source.showAuthorNameInChat(*_chat);
  context.showAvatar = _source.showAvatarInChat(*_chat);
  return describeChatListRow(*_chat, _viewRep.get(), context);
}

std::shared_ptr<Contact> ChatListEntryWidget::avatarContact() const {
  return _row.groupAvatar ? nullptr : _source.contact(_chat->guid());
}

bool ChatListEntryWidget::showsUnchanged(const std::shared_ptr<Chat>& chat, bool isSelected) const {
  // A pending tap toggles the selection afterwards: a new row takes the list's instead.
  if (chat != _chat || isSelected != _isSelected || tapPending()) return false;
  // showsCurrentRep() is needed besides the comparison of descriptions: describe() works on
  // _viewRep, so a row that has missed a new preview would still compare equal to itself.
  return showsCurrentRep() && describe() == _row && avatarContact() == _drawnContact;
}

// Brings the children in line with the chat, or leaves them alone if nothing visible has changed.
// The rep is compared as well as the description because the preview line is built straight from
// it. After the early return everything below is remade or set anew, so a new input that affects
// the look has to join that comparison, or its changes will not appear.
void ChatListEntryWidget::draw() {
  const ChatListRowDescription row = describe();
  const std::shared_ptr<Contact> contact = avatarContact();
  const QColor foreground = palette().color(QPalette::WindowText);
  const QString avatarLook = avatarLookKey(contact.get());
  // A report that changes nothing the row shows (a contact's online state reaches every row, a
  // chat saved as it was) keeps its widgets: made again, every row of the list was repainted.
  if (showsDrawnChat() && row == _row && contact == _drawnContact &&
      foreground == _drawnForeground) {
    // The avatar paints the current picture, name and trust colour.
    if (avatarLookChanged(avatarLook)) {
      for (QWidget* avatar : _avatarHolder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        avatar->update();
      }
    }
    return;
  }
  // From here on the noted values stand for what is on screen; the next draw() and
  // showsUnchanged() compare against them.
  noteDrawn(avatarLook);
  ++_draws;
  _row = row;
  _drawnContact = contact;
  _drawnForeground = foreground;
  _trustCheckDue = _row.groupAvatar;

  // Direct children only: a recursive search would also list widgets that die with their parent,
  // and the loop would then delete them a second time.
  for (QWidget* old : _avatarHolder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    delete old;
  }
  QWidget* avatar = nullptr;
  if (_row.groupAvatar) {
    avatar = new SimpleGroupAvatarWidget(std::dynamic_pointer_cast<Group>(_chat), kRowAvatarSize,
                                         false, _avatarHolder);
  } else {
    avatar = new SimpleStaticContactAvatarWidget(_drawnContact, kRowAvatarSize, true,
                                                 _row.showPicture, false, _avatarHolder);
  }
  avatar->setObjectName(QStringLiteral("chatListAvatar"));
  avatar->setGeometry(0, 0, kRowAvatarSize, kRowAvatarSize);
  // A child added to a parent that is already visible stays hidden until it is shown, and no
  // layout does that here.
  avatar->show();

  _title->setVisible(_row.title.has_value());
  _title->setText(_row.title.value_or(QString()));

  // Deleting the widget also takes it out of the holder's layout. The pointer dangles until the
  // switch sets it, so each case has to assign a new widget.
  delete _subtitle;
  switch (_row.subtitle) {
    case ChatListSubtitle::preview:
      // Passes false for isPinned, so a pinned chat's row uses the same preview font as the
      // others.
      _subtitle =
          new ChatListPreviewLine(_viewRep, _chat->type == ChatType::group, false, _subtitleHolder);
      break;
    case ChatListSubtitle::newChatInvitation:
      _subtitle = newChatInvitationWidget(_subtitleHolder);
      break;
    case ChatListSubtitle::newGroupInvitation:
      _subtitle = newGroupInvitationWidget(_subtitleHolder);
      break;
  }
  // The layout also shows the new widget if the holder is visible, so unlike the avatar it needs
  // no show().
  _subtitleHolder->layout()->addWidget(_subtitle);

  _question->setVisible(_row.questionMark);
  if (_row.questionMark) {
    _question->setPixmap(
        PlatformIcons::pixmap(QStringLiteral("question"), foreground, 32, devicePixelRatioF()));
  }
  // The date and the question mark exclude each other.
  _date->setVisible(!_row.questionMark);
  _date->setText(_row.date);
  auto* marksLayout = static_cast<QHBoxLayout*>(_marks->layout());
  // Empties the layout from the front. The spacing item at the end has no widget, and deleting the
  // null pointer it returns does nothing.
  while (QLayoutItem* item = marksLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const QString& mark : _row.marks) {
    auto* icon = new QLabel(_marks);
    // The mark's name serves twice, as the object name and as the icon to draw.
    icon->setObjectName(mark);
    icon->setPixmap(PlatformIcons::pixmap(mark, kMarkYellow, kMarkSize, devicePixelRatioF()));
    marksLayout->addWidget(icon);
  }
  if (!_row.marks.isEmpty() && _row.marksEndSpace > 0) marksLayout->addSpacing(_row.marksEndSpace);
  _marks->setVisible(!_row.marks.isEmpty());

  _badge->setVisible(_row.badge.has_value());
  _badge->setText(_row.badge.value_or(QString()));
  // Comes after setText(), because the badge's size follows its text.
  placeBadge();
  update();
}

// Keeps the badge 8 px from the right and 12 px from the bottom: in a row of 300 by 64 a badge of
// 24 by 24 lands at 268, 28. raise() keeps it above its siblings, which it may overlap.
void ChatListEntryWidget::placeBadge() {
  const QSize size = _badge->sizeHint();
  _badge->setGeometry(width() - 8 - size.width(), height() - 12 - size.height(), size.width(),
                      size.height());
  _badge->raise();
}

void ChatListEntryWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeBadge();
}

void ChatListEntryWidget::checkGroupTrust() {
  auto group = std::dynamic_pointer_cast<Group>(_chat);
  if (!group) return;
  // The lambda captures nothing on purpose: its object is gone once checkGroupTrust() returns,
  // while parameters are kept in the coroutine's frame. The group is held by a shared pointer, and
  // the avatar holder by a QPointer that turns null if the row goes first.
  auto run = [](QPointer<QWidget> avatars, std::shared_ptr<Group> group) -> QCoro::Task<> {
    auto checking = group->checkTrustStatus();
    co_await std::move(checking);
    if (avatars) avatars->update();
  };
  runDetached(run(_avatarHolder, std::move(group)), QStringLiteral("Group.checkTrustStatus"));
}

void ChatListEntryWidget::paintEvent(QPaintEvent*) {
  // The exchange lets one check through for each rebuild of a group avatar; without it, the
  // repaint that follows the check would start another. The zero timer runs it from the event
  // loop, outside this paint, and is dropped if the row is destroyed before.
  if (std::exchange(_trustCheckDue, false)) {
    QTimer::singleShot(0, this, [this] { checkGroupTrust(); });
  }
  if (!_row.highlight) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(selectedRowColor(chatListThemeOf(this).brightness == Brightness::dark));
  // The highlight stays 4 px clear of both sides: a row of 300 is filled from 4 to 296.
  painter.drawRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 8, 8);
}

}  // namespace mervo
