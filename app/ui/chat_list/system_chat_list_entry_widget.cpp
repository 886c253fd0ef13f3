/*
 * Builds the system chat's row once, in the constructor, from the chat's state at that moment:
 * avatar, title over preview, and date. Nothing here updates the labels or the selection later, so
 * a change needs a new widget. Child widgets let the mouse through, so a click anywhere on the row
 * ends in mouseReleaseEvent(), which runs the callback, while paintEvent() adds just the highlight
 * behind them.
 */
#include "ui/chat_list/system_chat_list_entry_widget.h"

#include "config/application_configuration.h"
#include "functions/date_texts.h"
#include "model/chat.h"
#include "state/device_state.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/chat_list/chat_list_entry_widget.h"
#include "ui/chat_list/chat_list_item_widget.h"
#include "ui/kernel/shared_colors.h"
#include "ui/theme/platform_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace mervo {

namespace {
constexpr int kSystemAvatarSize = 48;
}  // namespace

SystemChatListEntryWidget::SystemChatListEntryWidget(std::shared_ptr<Chat> chat,
                                                     std::function<void()> onChatSelected,
                                                     bool isSelected, QWidget* parent)
    : QWidget(parent),
      _chat(std::move(chat)),
      _onChatSelected(std::move(onChatSelected)),
      _isSelected(isSelected) {
  setObjectName(QStringLiteral("systemChatListEntry"));
  // Read once: a window that later crosses the width limit does not change the margins of an
  // existing row.
  const bool wide = DeviceState::isTabletOrDesktop();
  auto* row = new QHBoxLayout(this);
  // Three lines on tablets and desktops, two on phones.
  row->setContentsMargins(12, wide ? 12 : 8, 12, wide ? 12 : 8);
  row->setSpacing(12);
  auto* avatar = new SystemContactAvatarWidget(kSystemAvatarSize, this);
  avatar->setObjectName(QStringLiteral("chatListAvatar"));
  avatar->setFixedSize(kSystemAvatarSize, kSystemAvatarSize);
  avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(avatar, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  // The name comes from the configuration, not from the chat's own title.
  auto* title = new QLabel(ApplicationConfiguration::instance().tenantUsername(), this);
  title->setObjectName(QStringLiteral("chatListTitle"));
  title->setTextFormat(Qt::PlainText);
  QFont titleFont = chatListFont(this, chatListThemeOf(this).text.titleMedium(), true);
  titleFont.setWeight(QFont::ExtraBold);  // one weight above the rows' bold titles
  title->setFont(titleFont);
  title->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addWidget(title);
  auto* preview = new ChatListPreviewLine(_chat->getchatListRep(), false, false, this);
  preview->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addWidget(preview);
  // The stretch of 1 gives the texts the width that the avatar and the date leave free.
  row->addLayout(texts, 1);

  // A chat without a last message gets an empty label, so the layout stays the same.
  auto* date = new QLabel(
      _chat->lastMessageDate ? nicelyFormattedDateTime(_chat->lastMessageDate->toUtc()) : QString(),
      this);
  date->setObjectName(QStringLiteral("chatListDate"));
  date->setFont(chatListFont(this, chatListThemeOf(this).text.bodySmall()));
  date->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(date, 0, Qt::AlignRight | Qt::AlignTop);
}

void SystemChatListEntryWidget::paintEvent(QPaintEvent*) {
  if (!_isSelected) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(selectedRowColor(chatListThemeOf(this).brightness == Brightness::dark));
  // Inset by 4 px at the left and right, so the rounded highlight does not touch the column's
  // edges.
  painter.drawRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 8, 8);
}

void SystemChatListEntryWidget::mouseReleaseEvent(QMouseEvent* event) {
  // Selects on release and only inside the row, so a press can be called off by dragging away
  // before letting go. Other buttons and releases outside go to the base class.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    event->accept();
    // The callback may be empty; the click is accepted all the same and does not reach the parent.
    if (_onChatSelected) _onChatSelected();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace mervo
