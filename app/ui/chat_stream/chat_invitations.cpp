/*
 * Builds the two pages that ask the user to accept, reject or block an invitation, one for a
 * private chat and one for a group. Each constructor fills a body column with an avatar, grouped
 * rows and the shared buttons, then passes it to assemblePage, which sets it in a scroll area
 * under a title bar. A first message or invitation text is shown in a SimpleMessageWidget, which
 * works out its bubble's width from the window and does so again on every resize. The device kind
 * decides button order, margins, the back button and the bubble's limits.
 */
#include "ui/chat_stream/chat_invitations.h"

#include "functions/date_texts.h"
#include "generated/l10n/l10n.h"
#include "model/chat_list_rep.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "state/device_state.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/account/group_avatar_widget.h"
#include "ui/chat_stream/chat_stream_parts.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/ui_functions.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mervo {
namespace {

// Used both as the bubble's padding and in applyShare's inner width, which must agree or the text
// would not fit the bubble. The 82 in bubbleShare is written out separately and does not follow a
// change here.
constexpr int kBubblePadding = 12;

bool tabletOrDesktop() {
  return DeviceState::isTabletOrDesktop();
}

QWidget* invitationTitle(const QString& text) {
  auto* bar = new QWidget();
  bar->setObjectName(QStringLiteral("invitationAppBar"));
  // The theme's app bar: 56 high, its title centred.
  bar->setFixedHeight(56);
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(8, 0, 8, 0);
  if (!tabletOrDesktop()) {
    // On phones the page is pushed: a way back in front of the centred title.
    layout->addWidget(ui_functions::backButton(bar, false));
  }
  auto* title = new QLabel(text);
  title->setObjectName(QStringLiteral("invitationTitle"));
  QFont font = title->font();
  font.setPointSizeF(font.pointSizeF() * 1.25);
  font.setBold(true);
  title->setFont(font);
  title->setAlignment(Qt::AlignCenter);
  // The title takes all the width left over and centres its text in it. On phones the back button
  // must already be item 0, since its width is repeated as space on the other side: a button 40 px
  // wide gets 40 px after the title.
  layout->addWidget(title, 1);
  // Balances the way back, so that the title stands in the middle of the bar.
  if (!tabletOrDesktop()) layout->addSpacing(layout->itemAt(0)->sizeHint().width());
  return bar;
}

// The title bar above a scrolling body.
void assemblePage(QWidget* page, const QString& title, QWidget* body) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(invitationTitle(title));
  auto* scroll = new QScrollArea();
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the body follow the viewport's width instead of staying at its size hint; the stretch at
  // the end of each body column then keeps the content at the top of a tall page.
  scroll->setWidgetResizable(true);
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);
}

QMargins groupedPadding() {
  return QMargins(12, 0, tabletOrDesktop() ? 4 : 2, 0);
}

}  // namespace

namespace accept_reject_block_buttons {

// The returned box has no parent, so the caller must put it in a layout or another widget that
// takes it over. The choice between row and column is made once, when the box is built.
QWidget* acceptRejectBlockButtons(QWidget* context, const QString& acceptTitle,
                                  const QString& rejectTitle, std::function<void()> onAccept,
                                  std::function<void()> onReject, std::function<void()> onBlock) {
  Q_UNUSED(context);
  const auto s = l10n::S::current();
  auto* accept =
      ui_functions::elevatedButton(acceptTitle, std::move(onAccept), ButtonType::defaultButton);
  accept->setObjectName(QStringLiteral("acceptButton"));
  auto* reject =
      ui_functions::elevatedButton(rejectTitle, std::move(onReject), ButtonType::alertButton);
  reject->setObjectName(QStringLiteral("rejectButton"));
  auto* block = ui_functions::elevatedButton(s->blockUser(), std::move(onBlock),
                                             ButtonType::destructiveButton);
  block->setObjectName(QStringLiteral("blockButton"));
  auto* box = new QWidget();
  box->setObjectName(QStringLiteral("acceptRejectBlockButtons"));
  if (tabletOrDesktop()) {
    auto* row = new QHBoxLayout(box);
    row->setSpacing(12);
    for (QPushButton* button : {block, reject, accept}) {
      button->setMinimumWidth(150);
      // Equal stretch factors aim at a third of the row each. With the minimum widths and spacing
      // the row needs at least 3 * 150 + 2 * 12 = 474 px, plus the layout's margins.
      row->addWidget(button, 33);
    }
  } else {
    auto* column = new QVBoxLayout(box);
    column->setSpacing(8);
    for (QPushButton* button : {accept, reject, block}) column->addWidget(button);
  }
  return box;
}

}  // namespace accept_reject_block_buttons

SimpleMessageWidget::SimpleMessageWidget(QString text, ChatMessageDirection direction,
                                         DateTime date, QWidget* parent)
    : QWidget(parent), _text(std::move(text)) {
  setObjectName(QStringLiteral("simpleMessageWidget"));
  // The theme is read once here and goes into the style sheets and the bubble's colour as fixed
  // values.
  const bool dark = PlatformTheme::instance().isDarkMode(this);
  const QColor foreground = dark ? Qt::white : Qt::black;
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(_text);
  _label = label;
  _content = content;
  label->setObjectName(QStringLiteral("simpleMessageText"));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(foreground.name()));
  auto* when = new QLabel(nicelyFormattedDateTime(date));
  when->setObjectName(QStringLiteral("simpleMessageDate"));
  when->setStyleSheet(QStringLiteral("color: %1;").arg(foreground.name()));
  column->addWidget(label);
  column->addWidget(when, 0, Qt::AlignRight);
  QColor color = dark ? QColor(0xFF3A3B3E) : QColor(0xFFE4E6EB);
  // An installed hook takes precedence over the two fixed greys.
  if (bubbleHooks().bubbleBackground)
    color = bubbleHooks().bubbleBackground(this, ChatMessageDirection::toMe, nullptr);
  _bubble = ChatStreamParts::current().chatBubble(content, direction, color, kBubblePadding);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(_bubble);
  row->addStretch();
  // Has to come last, as it uses the label, content and bubble set above. The pages create this
  // widget without a parent, so window() is still the widget itself and the result is provisional
  // until resizeEvent repeats it inside the page.
  applyShare();
}

// Works in whole percent, rounded down. On a phone 400 px wide, a text of 100 px wants 182 px,
// which is 45.5 percent and gives 45. On a desktop window of 1000 px, a text of 20 px wants 102
// px, which gives 10 and is raised to the minimum of 30. Long texts are cut to the maximum share
// and wrap. A width of zero or less returns the maximum at once, which also avoids the division.
int SimpleMessageWidget::bubbleShare(double textWidth, double screenWidth, bool tabletOrDesktop) {
  if (screenWidth <= 0) return tabletOrDesktop ? 70 : 85;
  const int maxShare = tabletOrDesktop ? 70 : 85;
  const int minShare = tabletOrDesktop ? 30 : 15;
  // 20 left and 12 right of inner padding and 50 more.
  const double extra = 82;
  const double maxWidth = screenWidth * maxShare / 100.0;
  const double wanted = textWidth + extra > maxWidth ? maxWidth : textWidth + extra;
  const int share = int(std::trunc(wanted / screenWidth * 100));
  return std::clamp(share, minShare, maxShare);
}

void SimpleMessageWidget::applyShare() {
  QFont font = this->font();
  // Measured as if the whole text stood on one line; wrapping comes only from the fixed width set
  // further down.
  const double textWidth = QFontMetricsF(font).horizontalAdvance(_text);
  // The share is of the screen's width (the window's here), not of this row, which its
  // parent sizes by the bubble's own hint.
  const int screenWidth = window() ? window()->width() : width();
  _share = bubbleShare(textWidth, screenWidth, tabletOrDesktop());
  // Stretch factors only share out what the size hints leave: a short text kept its own
  // narrow bubble. The bubble takes its share outright.
  if (screenWidth <= 0) return;
  // A window 400 px wide with a share of 45 gives a bubble of 180 px and an inner width of 180 -
  // 24 = 156 px. The lower bounds of 1 keep both widths positive in a tiny window.
  const int bubbleWidth = std::max(1, screenWidth * _share / 100);
  _bubble->setFixedWidth(bubbleWidth);
  // The bubble hugs its content's hint: the text gets the bubble's inner width, and the height
  // its lines need there.
  const int inner = std::max(1, bubbleWidth - 2 * kBubblePadding);
  _content->setFixedWidth(inner);
  // The inner width is the label's full width because the content column has no margins. The
  // minimum is replaced on each call, so it also shrinks again when a wider window needs fewer
  // lines.
  _label->setMinimumHeight(_label->heightForWidth(inner));
}

void SimpleMessageWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Setting the bubble's width during a resize does not feed back into the share, because inside a
  // page that depends on the window's width and not on this row's.
  applyShare();
}

PrivateChatInvitationWidget::PrivateChatInvitationWidget(std::shared_ptr<PrivateChat> chat,
                                                         std::shared_ptr<ChatMessage> lastMessage,
                                                         InvitationActions actions,
                                                         bool hideInitialMessage, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("privateChatInvitationWidget"));
  const auto s = l10n::S::current();
  auto* body = new QWidget();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 12, 0, 12);
  column->setSpacing(16);
  auto* avatar = new ContactAvatarWidget(chat ? chat->contact() : nullptr, ContactAvatarSize::large,
                                         true, false);
  column->addWidget(avatar, 0, Qt::AlignHCenter);
  QList<QWidget*> rows;
  // Without a message, or when the caller hides it, the group holds only the buttons.
  if (!hideInitialMessage && lastMessage) {
    // A message without a send date shows the time at which the page was built.
    const DateTime date = lastMessage->sendDate.value_or(DateTime::nowUtc());
    rows << new SimpleMessageWidget(ChatListRep::chatMessagePlainTextContent(*lastMessage),
                                    ChatMessageDirection::toMe, date);
  }
  rows << accept_reject_block_buttons::acceptRejectBlockButtons(
      this, s->acceptChat(), s->rejectChat(), actions.onAccept, actions.onReject, actions.onBlock);
  column->addWidget(new GroupedWidget(rows, std::nullopt, std::nullopt, groupedPadding()));
  column->addStretch();
  assemblePage(this, s->newChatInvitation(), body);
}

GroupInvitationWidget::GroupInvitationWidget(std::shared_ptr<Group> group,
                                             InvitationActions actions, bool hideInvitationMessage,
                                             QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("groupInvitationWidget"));
  const auto s = l10n::S::current();
  auto* body = new QWidget();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 12, 0, 12);
  column->setSpacing(16);
  column->addWidget(
      new GroupAvatarWidget(group, group ? group->name : std::nullopt, false, nullptr, nullptr), 0,
      Qt::AlignHCenter);
  QList<QWidget*> rows;
  // The hourglass stands in for a missing group or inviter name, and its colour is then derived
  // from it just as from a name.
  const QString inviter = group && group->inviterName ? *group->inviterName : QStringLiteral("⏳");
  _inviter = new QLabel(QString(s->groupInvitationFrom()).replace(QStringLiteral("%s"), inviter));
  _inviter->setObjectName(QStringLiteral("groupInviter"));
  // The lighter initial colour is made for a dark page; on the light page it is 2:1, so the
  // name's own initial colour is taken there, darkened where it still does not read.
  const bool darkPage = PlatformTheme::instance().isDarkMode(this);
  const PlatformColors colors;
  const QColor ink = darkPage ? colors.lighterColorForContactInitial(inviter)
                              : readableOn(colors.colorForContactInitial(inviter),
                                           PlatformTheme::instance().themeOf(this).cardBackground);
  _inviter->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
  // A name is text from someone else; with the label's default format, markup in it would be
  // rendered instead of shown as typed.
  _inviter->setTextFormat(Qt::PlainText);
  rows << _inviter;
  // Each link is checked before the next is followed, so a missing group, invitation or message
  // just leaves the bubble out.
  if (group && group->invitation && group->invitation->invitationMessage &&
      !hideInvitationMessage) {
    rows << new SimpleMessageWidget(*group->invitation->invitationMessage,
                                    ChatMessageDirection::toMe, group->invitation->sendDate);
  }
  column->addWidget(new GroupedWidget(rows, std::nullopt, std::nullopt, groupedPadding()));
  column->addWidget(accept_reject_block_buttons::acceptRejectBlockButtons(
      this, s->acceptInvitation(), s->rejectInvitation(), actions.onAccept, actions.onReject,
      actions.onBlock));
  column->addStretch();
  assemblePage(this, s->newGroupInvitation(), body);
}

}  // namespace mervo
