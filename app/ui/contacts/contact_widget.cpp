/*
 * Builds the contact page from small section widgets and redraws it whole whenever its presenter
 * reports a rebuild. The presenter holds the contact, the chat and the decisions about which
 * sections to show; ContactWidget only turns them into widgets. User actions go the other way: the
 * buttons and the block row start detached presenter coroutines, while the editor and the chat
 * colour settings report back through stateChanged(). Those coroutines and callbacks can outlast
 * the page, so they reach it through a QPointer.
 */
#include "ui/contacts/contact_widget.h"

#include "config/application_configuration.h"
#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "model/chat.h"
#include "model/contact.h"
#include "ui/account/account_app_bar.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/contacts/contact_page_scroll.h"
#include "ui/contacts/contact_ports.h"
#include "ui/contacts/edit_contact_widget.h"
#include "ui/messages/media_and_documents_widget.h"
#include "ui/shared/badges.h"
#include "ui/shared/display_functions.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/icon_action_card.h"
#include "ui/widgets/ui_functions.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mervo {
namespace {

constexpr int kSectionSpacing = 12;
constexpr int kBlockRowSpace = 18;

// One button of the row.
const IconActionCardLook kContactCardLook{.name = QStringLiteral("contactActionCard"),
                                          .labelName = QStringLiteral("contactActionLabel"),
                                          .labelScale = 0.9};

}  // namespace

// Without a contact the row stays an empty widget. Each card keeps its own copy of onButtonPressed
// and calls it unchecked, so the caller must pass a callable function.
ContactButtonRowWidget::ContactButtonRowWidget(std::shared_ptr<Contact> contact,
                                               std::function<void(InfoButton)> onButtonPressed,
                                               bool showChatButton, QMargins padding,
                                               QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("ContactButtonRowWidget"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(padding);
  layout->setSpacing(8);
  if (!contact) return;
  const ContactMuteButton mute = ContactPageRules::muteButton(*contact);
  // Without the red state no colour is passed, which leaves the choice of colour to the card.
  const std::optional<QColor> muteColor =
      mute.red ? std::optional<QColor>(QColor::fromRgba(0xFFF44336)) : std::nullopt;
  auto* muteCard = new IconActionCard(
      mute.icon, muteColor, mute.label, [onButtonPressed] { onButtonPressed(InfoButton::mute); },
      kContactCardLook);
  // Both cards get stretch 1, so they share the width equally, and the mute card fills the row
  // when the chat button is left out.
  layout->addWidget(muteCard, 1);
  if (showChatButton) {
    auto* chat = new IconActionCard(
        QStringLiteral("single_bubble"), std::nullopt, l10n::S::current()->chat(),
        [onButtonPressed] { onButtonPressed(InfoButton::chat); }, kContactCardLook);
    chat->setObjectName(QStringLiteral("contactChatButton"));
    layout->addWidget(chat, 1);
  }
}

ContactInfoWidget::ContactInfoWidget(std::shared_ptr<Contact> contact, QMargins padding,
                                     QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("ContactInfoWidget"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(padding);
  if (!contact) return;
  // The lines are collected first so that they share one group, and so that a contact without any
  // rows gets no empty group.
  QList<QWidget*> entries;
  for (const ContactInfoRow& row : ContactPageRules::infoRows(*contact)) {
    auto* line = new QWidget;
    auto* lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    auto* value = new QLabel(row.value);
    // Lets the user select and copy the value with the mouse.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = value->font();
    font.setPointSizeF(PlatformTheme::instance().themeOf(this).text.titleMedium());
    value->setFont(font);
    lineLayout->setContentsMargins(8, 0, 8, 0);
    lineLayout->addWidget(new CaptionedWidget(row.caption, value), 1);
    // Only rows that carry a tenant identifier get a badge; the caption and value have the
    // stretch, so the badge sits at the right end of the line.
    if (row.tenantIdent) {
      lineLayout->addWidget(new TenantBadgeWidget(
          ApplicationConfiguration::instance().tenantFromIdent(*row.tenantIdent)));
    }
    entries << line;
  }
  if (!entries.isEmpty()) layout->addWidget(new GroupedWidget(entries));
}

// A null contact leaves the widget empty and onTap unused. The row does no blocking itself: the
// label comes from the page rules and the tap goes to the caller.
ContactBlockUnblockWidget::ContactBlockUnblockWidget(std::shared_ptr<Contact> contact,
                                                     std::function<void()> onTap, QMargins padding,
                                                     QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("ContactBlockUnblockWidget"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(padding);
  if (!contact) return;
  CustomListTileOptions tile;
  tile.leading = PlatformIcons::icon(QStringLiteral("block_user"), QColor::fromRgba(0xFFF44336));
  tile.title = ContactPageRules::blockLabel(*contact);
  tile.onTap = std::move(onTap);
  auto* row = new CustomListTile(tile);
  row->setObjectName(QStringLiteral("contactBlockRow"));
  // The label's palette is copied, changed and set again, so only the text colour differs from the
  // theme and matches the red icon.
  QPalette palette = row->titleLabel()->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgba(0xFFF44336));
  row->titleLabel()->setPalette(palette);
  layout->addWidget(new GroupedWidget({row}));
  layout->addSpacing(kBlockRowSpace);
}

ContactWidget::ContactWidget(QString contactGuid, bool hideButtonRow, bool showChatButton,
                             ContactActionHandler onActionButtonClicked, QWidget* parent)
    : QWidget(parent),
      _presenter(std::move(contactGuid), ContactPageFlags{hideButtonRow, showChatButton},
                 std::move(onActionButtonClicked)) {
  setObjectName(QStringLiteral("contactWidget"));
  setAutoFillBackground(true);
  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
  // Connected before open() and rebuild(), so that a rebuild signalled by either of them already
  // reaches draw().
  connect(&_presenter, &Presenter::rebuilt, this, [this] { draw(); });
  _presenter.open();
  _presenter.rebuild();
}

// Ends what open() began in the constructor, while the widget's members still exist.
ContactWidget::~ContactWidget() {
  _presenter.close();
}

// Replaces the app bar and the scroll area instead of updating them, because the title, the edit
// button and the sections all depend on the presenter's state. Widgets from an earlier drawing
// must therefore not be kept by callers across a redraw.
void ContactWidget::draw() {
  ++_draws;
  const auto s = l10n::S::current();
  if (_appBar) {
    // The old bar leaves the layout at once so it takes no space beside the new one, but is
    // deleted later, since one of its own buttons may still be handling the click that led here.
    _layout->removeWidget(_appBar);
    _appBar->deleteLater();
  }
  QList<QWidget*> actions;
  if (_presenter.showsEditButton()) {
    auto* edit = new QPushButton(s->edit());
    edit->setObjectName(QStringLiteral("contactEditButton"));
    edit->setFlat(true);
    connect(edit, &QPushButton::clicked, this,
            [this] { runDetached(editContact(), QStringLiteral("ContactWidget._editContact")); });
    actions << edit;
  }
  // The page's flags decide whether this button looks like a close button or a back button.
  QWidget* leading =
      ui_functions::backButton(this, ContactPageRules::closesWithCloseButton(_presenter.flags()));
  _appBar = new AccountAppBar(leading, _presenter.title(), actions);
  // Index 0 keeps the new bar above the body, which is still in the layout on a redraw.
  _layout->insertWidget(0, _appBar);

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("contactPageScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, kSectionSpacing, 0, 0);
  column->setSpacing(kSectionSpacing);
  scroll->setWidget(body);
  // The new body goes in before its sections are added, so the early return below also leaves a
  // complete page: the bar over an empty area.
  replaceContactPageBody(_layout, _body, scroll);

  const std::shared_ptr<Contact>& contact = _presenter.contact();
  if (!contact) {
    column->addStretch(1);
    return;
  }
  column->addWidget(new ContactAvatarWidget(contact, ContactAvatarSize::large, true, false));
  // The callbacks below belong to child widgets and may start work that ends after the page is
  // gone, so they test this pointer instead of capturing this.
  QPointer<ContactWidget> self(this);
  if (_presenter.showsButtonRow()) {
    column->addWidget(new ContactButtonRowWidget(
        contact,
        [self](InfoButton button) {
          if (self)
            runDetached(self->_presenter.buttonPressed(self, button),
                        QStringLiteral("ContactWidget._contactActionButtonClicked"));
        },
        true, QMargins(12, 0, 12, 0)));
  }
  column->addWidget(new ContactInfoWidget(contact));
  // These cards work on a chat, so a contact for which the presenter reports none goes straight
  // from the identifiers to the block row.
  if (_presenter.showsChatCards()) {
    const std::shared_ptr<Chat>& chat = _presenter.chat();
    column->addWidget(ui_functions::chatBubbleAndColorsSettingsWidget(chat, this, [self] {
      if (self) self->_presenter.stateChanged();
    }));
    column->addWidget(new MediaAndMessagesWidget(
        chat,
        [self](MediaAndMessages entry, std::shared_ptr<Chat> chosen) {
          if (self)
            ui_functions::mediaAndMessagesSelected(
                self, chosen, [](QString) {}, entry);
        },
        QMargins(), false, false, false));
    // Both the provider and the widget it returns may be null; the page then simply has no
    // notification section.
    if (ChatNotificationPages* pages = ChatNotificationPages::current()) {
      if (QWidget* notifications =
              pages->notificationSettings(chat, NotificationChatType::private_))
        column->addWidget(notifications);
    }
  }
  column->addWidget(new ContactBlockUnblockWidget(contact, [self] {
    if (self)
      runDetached(self->_presenter.toggleBlockUnblock(self),
                  QStringLiteral("ContactWidget._toggleBlockUnblock"));
  }));
  // Takes up the spare height, so a short page keeps its sections at the top instead of spreading
  // them out.
  column->addStretch(1);
}

// Opens the editor over this page and refreshes the presenter once the sheet has closed, whether
// the user saved or discarded. The page may be destroyed during the wait, so self is tested before
// the presenter is touched.
QCoro::Task<> ContactWidget::editContact() {
  QPointer<ContactWidget> self(this);
  const std::shared_ptr<Contact> contact = _presenter.contact();
  if (!contact) co_return;
  // False leaves the trust status alone; editing from here does not mark the contact as verified.
  auto editing = showEditContactSheet(this, contact, false);
  co_await std::move(editing);
  if (self) self->_presenter.stateChanged();
}

QCoro::Task<> showContactSheet(QWidget* context, QString contactGuid, bool hideButtonRow,
                               bool showChatButton, ContactActionHandler onActionButtonClicked) {
  // The builder copies its arguments, so it does not depend on this coroutine's parameters when
  // the sheet calls it, and it can make a fresh page each time.
  DialogBuilder builder = [contactGuid, hideButtonRow, showChatButton,
                           onActionButtonClicked](Navigator*) -> QWidget* {
    return new ContactWidget(contactGuid, hideButtonRow, showChatButton, onActionButtonClicked);
  };
  auto sheet = floating_modal_widget::showFloatingModalBottomSheet(builder, context);
  co_await std::move(sheet);
}

}  // namespace mervo
