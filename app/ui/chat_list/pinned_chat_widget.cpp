/*
 * Turns pinned chats into square tiles and computes where a wrapping flow puts them. The column's
 * width gives a requested size, which gives the side, and the row uses the same chain for the
 * places and for the tiles themselves. Each tile takes a snapshot of its chat with look(); draw()
 * compares it with the last drawn one, rebuilds the avatar and the preview when something differs,
 * and then place() lays out the children by hand. showsUnchanged() reuses that snapshot to tell
 * whether an existing tile, and so the whole row, can stand in for a new one.
 */
#include "ui/chat_list/pinned_chat_widget.h"

#include "model/chat.h"
#include "model/chat_list_rep.h"
#include "model/group.h"
#include "state/device_state.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/account/group_avatar_widget.h"
#include "ui/chat_list/chat_list_entry_widget.h"
#include "ui/chat_list/chat_list_row.h"
#include "ui/chat_list/chat_list_source.h"
#include "ui/kernel/shared_colors.h"
#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_icons.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mervo {

namespace {
constexpr int kTileInset = 4;
constexpr int kTileSpacing = 6;
constexpr int kLineSpacing = 3;
constexpr int kTileMarkSize = 20;
const QColor kTileMarkYellow(0xF8, 0xC7, 0x42);

// The card behind the last message's preview.
class PinnedPreviewCard : public QWidget {
 public:
  explicit PinnedPreviewCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pinnedPreviewCard"));
    // Presses on the card go through to the tile below it, which handles the tap.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const MervoTheme theme = chatListThemeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the shadow: the card ends 2 px above the bottom edge and the
    // shadow, 1.5 px lower, still ends inside the widget.
    const QRectF card = QRectF(rect()).adjusted(1, 1, -2, -2);
    // Black would hardly show on a dark background, so the dark theme gets a light shadow.
    QColor shadow = theme.brightness == Brightness::dark ? QColor(0xE6, 0xE8, 0xEB) : Qt::black;
    shadow.setAlpha(60);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawRoundedRect(card.translated(0, 1.5), 6, 6);
    QColor fill = theme.cardBackground;
    fill.setAlpha(224);
    painter.setBrush(fill);
    painter.drawRoundedRect(card, 6, 6);
  }
};
}  // namespace

// A column of 360 asks for 120 - 8 = 112; from 384 on the cap of 128 holds and the answer stays
// 120.
double pinnedTileRequestedSize(double columnWidth) {
  return std::min(columnWidth / 3.0, 128.0) - 8.0;
}

int pinnedTileSide(double requestedSize) {
  // Rounded down, so that a tile is not wider than asked for, except at the minimum: 108.67 gives
  // 108, but 92 (a column of 300) gives 96.
  return int(std::floor(std::max(96.0, requestedSize)));
}

// With width 360, side 112 and 4 tiles, inner is 352 and a line takes 358 / 118 = 3 tiles. The 4
// px left over make gaps of 1, so x is 5, 124 and 243. The fourth tile has a line to itself at y
// 115 with gaps of 120, which centres it at x 124.
QList<QRect> pinnedTileGeometry(int width, int tileSide, int count) {
  QList<QRect> places;
  // A column too narrow for one tile still counts as wide enough for it, so a line holds at least
  // one tile and the loop below moves on.
  const int inner = std::max(tileSide, width - 2 * kTileInset);
  // n tiles need only n - 1 spacings; adding one spacing to the width lets a plain division give
  // the count.
  const int perLine = std::max(1, (inner + kTileSpacing) / (tileSide + kTileSpacing));
  int y = 0;
  for (int first = 0; first < count; first += perLine) {
    const int inLine = std::min(perLine, count - first);
    // Even spreading: the free space goes equally before, between and after the tiles.
    const double free = inner - inLine * tileSide - (inLine - 1) * kTileSpacing;
    const double gap = std::max(0.0, free / (inLine + 1));
    for (int i = 0; i < inLine; ++i) {
      const int x = kTileInset + int(std::lround(gap + i * (tileSide + kTileSpacing + gap)));
      places << QRect(x, y, tileSide, tileSide);
    }
    y += tileSide + kLineSpacing;
  }
  return places;
}

PinnedChatWidget::PinnedChatWidget(std::shared_ptr<Chat> chat, std::function<void()> onChatSelected,
                                   bool isSelected, std::function<void()> onLongPress, double size,
                                   ChatListSource* source, QWidget* parent)
    : ChatListItemWidget(Behaviour{QStringLiteral("PCW"), false}, std::move(chat),
                         std::move(onChatSelected), isSelected, std::move(onLongPress), {}, source,
                         parent),
      _size(size) {
  setObjectName(QStringLiteral("pinnedChat"));
  _title = new QLabel(this);
  _title->setObjectName(QStringLiteral("pinnedChatTitle"));
  _title->setAlignment(Qt::AlignCenter);
  // A title that contains markup is shown literally instead of being rendered as rich text.
  _title->setTextFormat(Qt::PlainText);
  _title->setAttribute(Qt::WA_TransparentForMouseEvents);
  _title->setFont(chatListFont(this, chatListThemeOf(this).text.labelMedium()));
  _card = new PinnedPreviewCard(this);
  auto* cardLayout = new QVBoxLayout(_card);
  cardLayout->setContentsMargins(6, 4, 6, 4);
  _star = new QLabel(this);
  _star->setObjectName(QStringLiteral("starred"));
  // The two marks are drawn once here, for the device pixel ratio at construction; draw() only
  // shows or hides them.
  _star->setPixmap(PlatformIcons::pixmap(QStringLiteral("starred"), kTileMarkYellow, kTileMarkSize,
                                         devicePixelRatioF()));
  _pin = new QLabel(this);
  _pin->setObjectName(QStringLiteral("pin_solid"));
  _pin->setPixmap(PlatformIcons::pixmap(QStringLiteral("pin_solid"), kTileMarkYellow, kTileMarkSize,
                                        devicePixelRatioF()));
  for (QLabel* mark : {_star, _pin}) mark->setAttribute(Qt::WA_TransparentForMouseEvents);
  _badge = new ChatListUnreadBadge(this);
  _badge->setFont(chatListFont(this, chatListThemeOf(this).text.bodySmall()));
  // Comes after all children exist, because draw() and place() use the card's layout, the marks,
  // the badge and the title without null checks.
  draw();
  followAfterFrame();
}

QSize PinnedChatWidget::sizeHint() const {
  return {side(), side()};
}

void PinnedChatWidget::setRequestedSize(double size) {
  // Compares sides, not requests: 112.2 and 112.9 both give 112, and everything up to 96 gives 96,
  // so small changes of the column's width cost no redraw.
  if (pinnedTileSide(size) == side()) return;
  _size = size;
  draw();
}

void PinnedChatWidget::_stateChanged() {
  // Set before the refresh, since draw() compares this flag with the one last drawn.
  _isUnread = chatListRowIsUnread(_viewRep.get());
  refresh();
}

// The contact is compared by pointer, so a change inside the same Contact object does not make two
// looks differ; draw() covers the avatar's part of that with its separate avatar key.
PinnedChatWidget::Look PinnedChatWidget::look() const {
  Look look;
  if (_chat->type == ChatType::group) {
    // The group's title without the trust check that title() starts.
    if (const auto* group = dynamic_cast<const Group*>(_chat.get()))
      look.title = group->titleText();
  } else {
    look.contact = _source.contact(_chat->guid());
    look.title = _chat->title();
  }
  // Counts that are not known yet are treated as zero, so they show no badge, star or pin.
  look.unread = _chat->unread.value_or(0);
  look.confirmed = _chat->confirmed;
  look.starred = _chat->starredMessageCount.value_or(0) > 0;
  look.pinnedMessages = _chat->pinnedMessageCount.value_or(0) > 0;
  // Drawn on desktops and tablets only, which the window's width decides.
  look.highlight = _isSelected && DeviceState::isTabletOrDesktop();
  return look;
}

bool PinnedChatWidget::showsUnchanged(const std::shared_ptr<Chat>& chat, bool isSelected) const {
  // A pending tap toggles the selection afterwards: a new tile takes the list's instead.
  if (chat != _chat || isSelected != _isSelected || tapPending()) return false;
  // The look is taken afresh, so a change of the chat that this tile has not drawn yet also gives
  // false.
  return showsCurrentRep() && look() == _drawn;
}

void PinnedChatWidget::draw() {
  const Look now = look();
  const int tile = side();
  const QString avatarLook = avatarLookKey(now.contact.get());
  // As a row: a report that changes nothing the tile shows keeps its widgets.
  if (_avatar && showsDrawnChat() && now == _drawn && tile == _drawnSide &&
      _isUnread == _drawnUnread) {
    // The avatar can look different although the snapshot is equal; a repaint is then enough and
    // the widget stays.
    if (avatarLookChanged(avatarLook)) _avatar->update();
    return;
  }
  // From here on the tile is rebuilt, so all that the check above compares is recorded first. The
  // first draw always gets here because there is no avatar yet.
  noteDrawn(avatarLook);
  ++_draws;
  _drawn = now;
  _drawnSide = tile;
  _drawnUnread = _isUnread;
  // Three quarters of the side: 84 for a tile of 112, 72 for the smallest tile of 96.
  const int avatarSide = int(std::lround(0.75 * tile));
  // The side and the contact or group are passed to the avatar's constructor, so a change means a
  // new widget. The QPointer turns null with the deletion.
  delete _avatar;
  if (_chat->type == ChatType::group) {
    _avatar = new SimpleGroupAvatarWidget(std::dynamic_pointer_cast<Group>(_chat), avatarSide, true,
                                          this);
  } else {
    _avatar = new SimpleStaticContactAvatarWidget(_source.contact(_chat->guid()), avatarSide, true,
                                                  true, true, this);
  }
  _avatar->setObjectName(QStringLiteral("pinnedChatAvatar"));
  _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
  _avatar->resize(avatarSide, avatarSide);
  // A child added to a parent that is already visible stays hidden until it is shown. It also
  // starts on top of its siblings, hence the lowering below the title and the overlays.
  _avatar->show();
  _avatar->lower();

  const qint64 unread = _chat->unread.value_or(0);
  const bool showsUnread = _isUnread && unread > 0;
  // The badge also needs a confirmed chat, the card does not: an unconfirmed chat with 3 unread
  // messages shows the preview without the number.
  _badge->setVisible(showsUnread && _chat->confirmed);
  _badge->setText(unreadBadgeText(unread));
  _star->setVisible(_chat->starredMessageCount.value_or(0) > 0);
  _pin->setVisible(_chat->pinnedMessageCount.value_or(0) > 0);

  // takeAt() hands over the layout item, and deleting an item does not delete its widget, so both
  // are deleted here. The card thus holds at most one preview line.
  if (QLayoutItem* old = _card->layout()->takeAt(0)) {
    delete old->widget();
    delete old;
  }
  _card->setVisible(showsUnread);
  if (showsUnread) {
    auto* line = new ChatListPreviewLine(_viewRep, _chat->type == ChatType::group, true, _card);
    _card->layout()->addWidget(line);
    // Shown now: a layout leaves out a child that is still hidden, and a redraw of a shown tile
    // would size the card without its line (24 px, the second line cut off).
    line->show();
  }
  _highlight = _isSelected && DeviceState::isTabletOrDesktop();
  setFixedSize(tile, tile);
  // Placed last, because the sizes of the badge and the card follow from the text and the preview
  // line set above.
  place();
  update();
}

// For a tile of 112 the inner width is 104 and the avatar 84, so the avatar sits at x 14, y 4, the
// title starts at y 92, and the card may grow to 78 wide.
void PinnedChatWidget::place() {
  const int tile = side();
  const int avatarSide = _avatar ? _avatar->width() : 0;
  const int inner = tile - 2 * kTileInset;
  const int avatarX = kTileInset + (inner - avatarSide) / 2;
  const int avatarY = kTileInset;
  if (_avatar) _avatar->move(avatarX, avatarY);
  const QFontMetrics metrics(_title->font());
  _title->setText(metrics.elidedText(_chat->title(), Qt::ElideRight, inner));
  _title->setGeometry(kTileInset, avatarY + avatarSide + 4, inner, metrics.height());

  const QSize badge = _badge->sizeHint();
  // The badge takes the avatar's bottom right corner, the star the bottom left and the pin the top
  // left.
  _badge->setGeometry(avatarX + avatarSide - badge.width(), avatarY + avatarSide - badge.height(),
                      badge.width(), badge.height());
  _star->setGeometry(avatarX, avatarY + avatarSide - kTileMarkSize, kTileMarkSize, kTileMarkSize);
  _pin->setGeometry(avatarX, avatarY, kTileMarkSize, kTileMarkSize);
  // The card is one of the avatar's overlays: over its top left, as wide as its preview needs
  // between 48 and 0.7 of the tile, so that a short preview leaves the avatar to be seen.
  const QSize card = _card->sizeHint();
  // std::clamp needs a lower bound that does not exceed the upper one, which the inner maximum
  // guarantees.
  const int cardWidth = std::clamp(card.width(), 48, std::max(48, int(0.7 * tile)));
  const int cardHeight = std::min(48, card.height());
  _card->setGeometry(avatarX, avatarY, cardWidth, std::max(cardHeight, 24));
  // The last one raised lies on top. The pin shares its corner with the card and would be covered
  // if the card were raised after it.
  _card->raise();
  _star->raise();
  _pin->raise();
  _badge->raise();
}

void PinnedChatWidget::paintEvent(QPaintEvent*) {
  if (!_highlight) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(selectedRowColor(chatListThemeOf(this).brightness == Brightness::dark));
  painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

PinnedChatsRow::PinnedChatsRow(QWidget* parent)
    : ReorderableWrap(
          [](int width, int count) {
            // Derives the side just as prepareTiles() does, so the places fit the size the tiles
            // get; a change to one must be made in the other.
            return pinnedTileGeometry(width, pinnedTileSide(pinnedTileRequestedSize(width)), count);
          },
          parent) {
  setObjectName(QStringLiteral("pinnedChatsRow"));
}

QList<PinnedChatWidget*> PinnedChatsRow::tiles() const {
  QList<PinnedChatWidget*> tiles;
  for (QWidget* tile : tileWidgets()) {
    if (auto* chatTile = qobject_cast<PinnedChatWidget*>(tile)) tiles << chatTile;
  }
  return tiles;
}

bool PinnedChatsRow::showsUnchanged(const std::vector<std::shared_ptr<Chat>>& pinned,
                                    const std::optional<QString>& selected) const {
  // A tile held or gliding belongs to a drag that the new order has not seen yet.
  if (isMoving() || isHeld()) return false;
  const QList<QWidget*>& shown = tileWidgets();
  if (std::size_t(shown.size()) != pinned.size()) return false;
  // Compared position by position, so the same chats in another order do not match.
  for (std::size_t i = 0; i < pinned.size(); ++i) {
    // The system chat's row draws its highlight once: a row with it is built again.
    auto* tile = qobject_cast<PinnedChatWidget*>(shown[qsizetype(i)]);
    // Without a selection the comparison with the empty optional is false for each chat, so a tile
    // still marked as selected makes the row differ.
    if (!tile || !tile->showsUnchanged(pinned[i], pinned[i]->guid() == selected)) return false;
  }
  return true;
}

void PinnedChatsRow::prepareTiles(int width) {
  const double requested = pinnedTileRequestedSize(width);
  // Reaches the chat tiles only; one whose side stays the same returns at once without drawing.
  for (PinnedChatWidget* tile : tiles()) tile->setRequestedSize(requested);
}

}  // namespace mervo
