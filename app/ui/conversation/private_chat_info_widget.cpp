/*
 * Shows the info page of one chat and rebuilds it whole whenever its settings change. draw() looks
 * up contact and chat by the GUID, lays out the cards and gives them callbacks that lead back to
 * this widget. A changed setting goes through _settingsStateChanged, which sets a flag, and
 * _stateChanged, which tells the owner and asks FrameScheduler for a new draw(). Since cards and
 * sheets can outlive the page, the callbacks hold guarded pointers or copies instead of a bare
 * this.
 */
#include "ui/conversation/private_chat_info_widget.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/privacy_settings_manager.h"
#include "model/chat.h"
#include "model/contact.h"
#include "model/model_services.h"
#include "ui/account/account_app_bar.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/chat_list/chat_functions.h"
#include "ui/chat_stream/chat_stream_ports.h"
#include "ui/chat_stream/mute_functions.h"
#include "ui/contacts/contact_widget.h"
#include "ui/contacts/privacy_and_security_settings.h"
#include "ui/settings/notification_settings.h"
#include "ui/shared/display_functions.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger privateInfoLogger(QStringLiteral("PrivateChatInfoWidget"));

const QColor kResetRed(0xFFF44336);
const QColor kContactGrey(0xFF6B6E73);

}  // namespace

// Draws at once, so the bar and the body exist as soon as the page is constructed.
PrivateChatInfoWidget::PrivateChatInfoWidget(QString chatGuid, ChatInfoCallbacks callbacks,
                                             QWidget* parent)
    : QWidget(parent), _chatGuid(std::move(chatGuid)), _callbacks(std::move(callbacks)) {
  setObjectName(QStringLiteral("PrivateChatInfoWidget"));
  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(0, 0, 0, 0);
  draw();
}

// Nothing sets the flag back, so after the first change each later _stateChanged also calls
// onChatChanged.
void PrivateChatInfoWidget::_settingsStateChanged() {
  _settingsChanged = true;
  _stateChanged();
}

// Tells the owner first, and only if a setting has changed, then asks for the redraw. Called on
// its own before any change, it only redraws.
void PrivateChatInfoWidget::_stateChanged() {
  privateInfoLogger.fine(QStringLiteral("----------==========> stateChanged for ") +
                         QString::number(reinterpret_cast<quintptr>(this), 16) +
                         QStringLiteral(": _settingsChanged = ") +
                         (_settingsChanged ? QStringLiteral("true") : QStringLiteral("false")));
  if (_settingsChanged && _callbacks.onChatChanged) _callbacks.onChatChanged();
  FrameScheduler::instance().requestRedraw(this, [this] { draw(); });
}

// The chat is looked up again at each click instead of being kept from the last draw(); if it is
// gone, the click does nothing. The chat button has no action on this page.
void PrivateChatInfoWidget::_contactActionButtonClicked(InfoButton button) {
  std::shared_ptr<Chat> chat = ChatStreamServices::current().chats->chatWithGuid(_chatGuid);
  if (!chat) return;
  QPointer<PrivateChatInfoWidget> self = this;
  switch (button) {
    case InfoButton::call:
      if (_callbacks.onInfoButton) _callbacks.onInfoButton();
      break;
    case InfoButton::mute:
      // The toggle runs detached and can report back after the page is closed; the guarded pointer
      // then drops the report.
      runDetached(mute_functions::toggleMuteChat(QPointer<QWidget>(this), chat,
                                                 [self] {
                                                   if (self) self->_settingsStateChanged();
                                                 }),
                  QStringLiteral("toggleMuteChat"));
      break;
    case InfoButton::chat:
      break;
  }
}

void PrivateChatInfoWidget::_mediaAndMessagesSelected(MediaAndMessages entry,
                                                      std::shared_ptr<Chat> chat) {
  if (!chat) return;
  // Copied out of the page, so that picking a message still works if this widget is gone by then.
  auto onSelected = _callbacks.onMessageSelected;
  ui_functions::mediaAndMessagesSelected(
      this, chat,
      [onSelected](QString guid) {
        // The entry's own sheet, then the info sheet through the callback.
        if (Navigator* navigator = Navigator::root()) navigator->pop();
        if (onSelected) onSelected(guid);
      },
      entry);
}

// Ends in _settingsStateChanged, so that the owner hears of the reset and the privacy cards are
// built again from the chat's new values.
void PrivateChatInfoWidget::resetPrivacy() {
  std::shared_ptr<Chat> chat = ChatStreamServices::current().chats->chatWithGuid(_chatGuid);
  if (!chat) return;
  PrivacySettingsManager::instance().resetAllPrivacyAndSecuritySettings(chat.get());
  _settingsStateChanged();
}

void PrivateChatInfoWidget::openContactDetails() {
  // The chat's GUID also serves as the partner's contact GUID; draw() relies on the same when it
  // looks up the contact.
  const QString guid = _chatGuid;
  DialogBuilder builder = [guid](Navigator*) -> QWidget* {
    return new ContactWidget(guid, true, false);
  };
  runDetached(
      floating_modal_widget::showFloatingModalBottomSheet(builder, this, QColor(Qt::transparent)),
      QStringLiteral("contactDetails"));
}

QSize PrivateChatInfoWidget::sizeHint() const {
  // Both pointers are null until draw() has set them, so the default hint stands in until then.
  if (!_bar || !_body) return QWidget::sizeHint();
  return {_body->sizeHint().width(), _bar->sizeHint().height() + _body->sizeHint().height()};
}

// Gives a widget side margins of 12 by wrapping it in a box; without inset the widget comes back
// as it was.
QWidget* PrivateChatInfoWidget::item(QWidget* widget, bool inset) {
  if (!inset) return widget;
  auto* box = new QWidget();
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(12, 0, 12, 0);
  layout->addWidget(widget);
  return box;
}

// Builds everything anew instead of updating widgets, so nothing typed or scrolled in the old page
// carries over. _page, _bar and _body are all set again, which keeps sizeHint on the current page.
void PrivateChatInfoWidget::draw() {
  ++_draws;
  if (_page) {
    _layout->removeWidget(_page);
    // Deletion waits for the event loop, so a handler of one of the old page's widgets that is
    // still running can finish.
    _page->deleteLater();
  }
  const auto s = l10n::S::current();
  std::shared_ptr<Contact> contact = services::contactFromMemoryMap(_chatGuid);
  std::shared_ptr<Chat> chat = ChatStreamServices::current().chats->chatWithGuid(_chatGuid);
  QPointer<PrivateChatInfoWidget> self = this;
  auto settingsChanged = [self] {
    if (self) self->_settingsStateChanged();
  };

  _page = new QWidget();
  auto* pageLayout = new QVBoxLayout(_page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->setSpacing(0);
  auto* bar = new AccountAppBar(ui_functions::backButton(this, true),
                                contact ? contact->currentNickname() : QString(), {});
  bar->setObjectName(QStringLiteral("privateChatInfoAppBar"));
  _bar = bar;
  pageLayout->addWidget(bar);
  auto* scroll = new QScrollArea();
  scroll->setObjectName(QStringLiteral("privateChatInfoList"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* body = new QWidget();
  _body = body;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, kItemGap);
  column->setSpacing(0);
  scroll->setWidget(body);
  pageLayout->addWidget(scroll, 1);
  // Comes before the check below, so that the early return too leaves a page in the layout and
  // gives sizeHint a bar and a body to measure.
  _layout->addWidget(_page);
  // The page needs the partner in memory and the chat in the cache.
  if (!contact || !chat) {
    // Only the bar is shown then, titled if the contact is known. A later draw() looks both up
    // again.
    column->addStretch(1);
    return;
  }

  // The order in this list is the order on the page, and the spacing loop at the end depends on
  // the first two positions.
  QList<QWidget*> items;
  items << new ContactAvatarWidget(contact, ContactAvatarSize::large, true, false);
  auto* buttons = new ContactButtonRowWidget(
      contact,
      [self](InfoButton button) {
        if (self) self->_contactActionButtonClicked(button);
      },
      false);
  buttons->setObjectName(QStringLiteral("contactButtonRow"));
  items << item(buttons, true);
  items << ui_functions::chatBubbleAndColorsSettingsWidget(chat, this, settingsChanged);
  // Its card comes with the 12 inset of every card on the page.
  items << new MediaAndMessagesWidget(
      chat,
      [self](MediaAndMessages entry, std::shared_ptr<Chat> picked) {
        if (self) self->_mediaAndMessagesSelected(entry, std::move(picked));
      },
      QMargins(), true, true, true);
  items << new NotificationSettings(chat, NotificationChatType::private_);
  items << privacyWidget(this, settingsChanged, chat.get(), false, QMargins(12, 0, 12, 0));
  items << chatPartnerPrivacyWidget(this, settingsChanged, chat.get(), QMargins(12, 0, 12, 0));

  CustomListTileOptions reset;
  reset.leading = PlatformIcons::icon(QStringLiteral("undo"), kResetRed);
  reset.title = s->resetPrivacyToGlobal();
  reset.isDestructive = true;
  reset.onTap = [self] {
    if (self) self->resetPrivacy();
  };
  auto* resetRow = new CustomListTile(std::move(reset));
  resetRow->setObjectName(QStringLiteral("resetPrivacyRow"));
  items << new GroupedWidget({resetRow});

  QPointer<QWidget> context = this;
  using ChatAction = void (*)(QWidget*, std::shared_ptr<Chat>, std::function<void()>);
  // Capturing by reference is fine for this helper, as it is called only within draw(). The onTap
  // it stores lives on with the row and therefore copies what it needs, which also keeps the chat
  // alive as long as the row.
  auto chatRow = [&](const QString& title, const QString& name, ChatAction action) {
    CustomListTileOptions options;
    options.title = title;
    options.onTap = [context, chat, settingsChanged, action] {
      action(context, chat, settingsChanged);
    };
    auto* row = new CustomListTile(std::move(options));
    row->setObjectName(name);
    return row;
  };
  // Each asks first.
  QWidget* exportRow =
      chatRow(s->exportChat(), QStringLiteral("exportChatRow"), &chat_functions::exportChat);
  QWidget* clearRow =
      chatRow(s->clearChat(), QStringLiteral("clearChatRow"), &chat_functions::clearChat);
  items << new GroupedWidget({exportRow, clearRow});

  CustomListTileOptions details;
  details.leading = new ColorIcon(QStringLiteral("contact"), kContactGrey, 22);
  details.title = s->contactDetails();
  details.onTap = [self] {
    if (self) self->openContactDetails();
  };
  auto* detailsRow = new CustomListTile(std::move(details));
  detailsRow->setObjectName(QStringLiteral("contactDetailsRow"));
  items << new GroupedWidget({detailsRow});

  for (int i = 0; i < items.size(); ++i) {
    // The avatar and the button row, items 0 and 1, stand together without a gap. With the ten
    // items above, items 2 to 9 get 8 gaps of 12, which is 96, and the body's bottom margin adds
    // another 12.
    if (i >= 2) column->addSpacing(kItemGap);
    column->addWidget(items[i]);
  }
  column->addStretch(1);
}

}  // namespace mervo
