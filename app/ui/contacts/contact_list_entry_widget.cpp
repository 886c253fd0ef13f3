/*
 * Builds the contact rows and the search line of the contact pages. SortedContactListWidget makes
 * one ContactListEntryWidget per contact and lays out what wrapWithSlidableActionsIfNeeded()
 * returns for it: the row itself or a slidable around it. A tap reports the contact's guid to the
 * owner's callback, while a slide action starts a detached coroutine that goes to
 * ContactMuteActions or ContactManager. Row texts and slide labels are read from the contact at
 * construction and not refreshed here, so a changed contact needs new rows. ContactSearchField
 * stands apart and reports its text through changed().
 */
#include "ui/contacts/contact_list_entry_widget.h"

#include "config/application_configuration.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/contact_manager.h"
#include "model/contact.h"
#include "model/tenant.h"
#include "state/device_state.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/contacts/contact_list_presenter.h"
#include "ui/contacts/contact_ports.h"
#include "ui/kernel/shared_colors.h"
#include "ui/shared/badges.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui/widgets/slidable_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger contactListEntryLogger(QStringLiteral("ContactListEntryWidget"));

constexpr double kEntryAvatarSize = 48;
constexpr double kEntryTrustIconSize = 20;
constexpr double kSlideActionRadius = 3;
constexpr int kContactSearchHeight = 42;

// Takes the guid by value, as it may outlast the row that started it. It deletes only if the
// dialog reported the alternate button; any other end leaves confirmed false.
QCoro::Task<> askDeleteContact(QString guid) {
  const auto s = l10n::S::current();
  AlertOptions options;
  options.alternateButtonTitle = s->delete_();
  options.destructiveButton = AlertDialogButton::alternateButton;
  options.barrierDismissible = true;
  bool confirmed = false;
  auto asking = showAlertDialog(
      s->cancel(), s->deleteContactDialogMessage(),
      [&confirmed](AlertDialogButton button) {
        confirmed = button == AlertDialogButton::alternateButton;
      },
      s->deleteContactDialogTitle(), options);
  co_await std::move(asking);
  if (confirmed) co_await ContactManager::instance().deleteContact(guid);
}

// The actions object may be absent; the press then leaves a warning in the log and changes
// nothing. The contact is held by shared_ptr, while the page is only watched and passed on as a
// plain pointer, null if it has gone.
QCoro::Task<> toggleBlockOfRow(QPointer<QWidget> context, std::shared_ptr<Contact> contact) {
  ContactMuteActions* actions = ContactMuteActions::current();
  if (!actions) {
    contactListEntryLogger.warning(QStringLiteral("No block actions installed"));
    co_return;
  }
  auto toggling = actions->toggleBlockUser(context.data(), std::move(contact));
  co_await std::move(toggling);
}

QCoro::Task<> toggleMuteOfRow(QPointer<QWidget> context, std::shared_ptr<Contact> contact) {
  ContactMuteActions* actions = ContactMuteActions::current();
  if (!actions) {
    contactListEntryLogger.warning(QStringLiteral("No mute actions installed"));
    co_return;
  }
  auto toggling = actions->toggleMuteContact(context.data(), std::move(contact), nullptr);
  co_await std::move(toggling);
}

}  // namespace

ContactListEntryWidget::ContactListEntryWidget(std::shared_ptr<Contact> contact,
                                               ContactTap onContactSelected, bool selected,
                                               bool threeLine, bool dense, bool trustOnAvatar,
                                               QWidget* parent)
    : QWidget(parent),
      _contact(std::move(contact)),
      _onContactSelected(std::move(onContactSelected)),
      _selected(selected) {
  setObjectName(QStringLiteral("contactListEntry"));
  const bool wide = DeviceState::isTabletOrDesktop();
  // A row of SortedContactListWidget sets both threeLine and dense: it is 72 high on a tablet or
  // desktop and 56 elsewhere, where threeLine has no effect. With neither flag a row is 64 high.
  setFixedHeight(threeLine && wide ? 72 : dense ? 56 : 64);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 4, 12, 4);
  layout->setSpacing(12);
  // Without a contact the row stays an empty strip of that height: both labels remain null and a
  // tap reports nothing.
  if (!_contact) return;

  layout->addWidget(new SimpleContactAvatarWidget(_contact, kEntryAvatarSize, trustOnAvatar, true,
                                                  true, trustOnAvatar),
                    0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  _title = new QLabel(titleText(*_contact));
  _title->setObjectName(QStringLiteral("contactListEntryTitle"));
  QFont titleFont = _title->font();
  titleFont.setPointSizeF(PlatformTheme::instance().themeOf(this).text.titleMedium());
  _title->setFont(titleFont);
  _subtitle = new QLabel(subtitleText(*_contact));
  _subtitle->setObjectName(QStringLiteral("contactListEntrySubtitle"));
  // A label otherwise asks for the width of its whole text; this lets the layout squeeze a long
  // e-mail address instead of widening the row.
  _subtitle->setMinimumWidth(1);
  QPalette faded = _subtitle->palette();
  faded.setColor(QPalette::WindowText, PlatformTheme::instance().themeOf(this).onSurfaceVariant);
  _subtitle->setPalette(faded);
  texts->addStretch(1);
  texts->addWidget(_title);
  texts->addWidget(_subtitle);
  texts->addStretch(1);
  layout->addLayout(texts, 1);

  auto* trailing = new QVBoxLayout;
  trailing->setSpacing(4);
  trailing->addStretch(1);
  const std::optional<QString>& tenant = _contact->tenant();
  // A missing tenant and an empty one both show the default tenant's badge.
  const QString ident = tenant && !tenant->isEmpty() ? *tenant : Tenant::defaultTenant().ident();
  trailing->addWidget(
      new TenantBadgeWidget(ApplicationConfiguration::instance().tenantFromIdent(ident)), 0,
      Qt::AlignRight);
  if (!trustOnAvatar) {
    trailing->addWidget(new ContactTrustWidget(*_contact, kEntryTrustIconSize), 0, Qt::AlignRight);
  }
  trailing->addStretch(1);
  layout->addLayout(trailing);
}

// The star marks a contact with a local nickname: the list name "Reception" becomes "Reception *".
QString ContactListEntryWidget::titleText(Contact& contact) {
  QString title = contact.listName();
  if (contact.localNickname()) title += QStringLiteral(" *");
  return title;
}

QString ContactListEntryWidget::subtitleText(const Contact& contact) {
  QString subtitle = contact.accountId();
  const std::optional<QString>& phone = contact.phone();
  const std::optional<QString>& email = contact.email();
  // The phone number wins over the e-mail address, which is used when the number is missing or
  // empty. With ID "AB12CD34" and number "+49171..." the line reads "AB12CD34 • +49171..."; with
  // neither it is the ID alone.
  const std::optional<QString>& extra = phone && !phone->isEmpty() ? phone : email;
  if (extra && !extra->isEmpty()) subtitle += QStringLiteral(" • ") + *extra;
  return subtitle;
}

void ContactListEntryWidget::paintEvent(QPaintEvent*) {
  if (!_selected) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(path, selectedRowColor(!PlatformTheme::instance().isLightMode(this)));
}

void ContactListEntryWidget::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to where the press began, even when the pointer has left it; the rect
  // check lets the user drag off the row to cancel the tap. The labels pass their mouse events up,
  // so a tap on the text counts too.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      _contact && _onContactSelected) {
    _onContactSelected(_contact->guid());
  }
  QWidget::mouseReleaseEvent(event);
}

// Callers must lay out the returned widget, not the row they passed in. Block sits in the start
// pane, mute and delete or recover in the end pane.
QWidget* ContactListEntryWidget::wrapWithSlidableActionsIfNeeded(bool withBlockAction,
                                                                 bool withDeleteAction,
                                                                 bool withMuteAction,
                                                                 std::shared_ptr<Contact> contact,
                                                                 QWidget* context, QWidget* row,
                                                                 SlidableAutoCloseScope* scope) {
  if (!contact || (!withBlockAction && !withDeleteAction && !withMuteAction)) return row;
  const auto s = l10n::S::current();
  // Read once: block and mute are offered only in rows built while online, and a later change of
  // the connection shows up when the row is built again.
  const bool online = DeviceState::instance().online();
  const PlatformColors& colors = PlatformTheme::instance().themeColorsOf(context);
  const QColor label = PlatformTheme::instance().themeOf(context).schemeOnSurface;
  QPointer<QWidget> page(context);

  std::optional<SlidablePane> start;
  if (withBlockAction && online) {
    SlidablePane pane;
    pane.extentRatio = 0.25;
    VersatileSlideableAction action;
    action.label = contact->blocked() ? s->unblock() : s->block();
    action.icon = contact->blocked() ? QStringLiteral("unmute") : QStringLiteral("block_user");
    action.backgroundColor = colors.blockUnblockColor();
    action.foregroundColor = label;
    action.borderRadius = kSlideActionRadius;
    // The action may be pressed long after this returns, so it shares ownership of the contact and
    // only watches the page.
    action.onPressed = [page, contact] {
      runDetached(toggleBlockOfRow(page, contact), QStringLiteral("toggleBlockUser"));
    };
    pane.actions << action;
    start = pane;
  }

  std::optional<SlidablePane> end;
  if (withDeleteAction || withMuteAction) {
    SlidablePane pane;
    pane.extentRatio = trailingPaneExtent(withDeleteAction, withMuteAction);
    if (withMuteAction && online) {
      VersatileSlideableAction mute;
      const bool muted = contact->isMuted();
      mute.label = muted ? s->unmute() : s->mute();
      mute.icon = muted ? QStringLiteral("unmute") : QStringLiteral("mute");
      mute.backgroundColor = colors.orange();
      // Dark on orange in both themes: the light label of the dark theme is unreadable on it.
      mute.foregroundColor = colors.black();
      mute.borderRadius = kSlideActionRadius;
      mute.onPressed = [page, contact] {
        runDetached(toggleMuteOfRow(page, contact), QStringLiteral("toggleMuteContact"));
      };
      pane.actions << mute;
    }
    VersatileSlideableAction remove;
    const QString guid = contact->guid();
    // A deleted contact is restored at once, while a live one is deleted only after the question
    // in askDeleteContact(). The guid is enough for both, so neither action holds the contact or
    // needs the page.
    if (contact->deleted()) {
      remove.label = s->recover();
      remove.icon = QStringLiteral("undelete");
      remove.onPressed = [guid] {
        runDetached(ContactManager::instance().restoreContact(guid),
                    QStringLiteral("restoreContact"));
      };
    } else {
      remove.label = s->delete_();
      remove.icon = QStringLiteral("delete");
      remove.onPressed = [guid] {
        runDetached(askDeleteContact(guid), QStringLiteral("deleteContact"));
      };
    }
    remove.backgroundColor = colors.red();
    remove.foregroundColor = colors.white();
    remove.borderRadius = kSlideActionRadius;
    pane.actions << remove;
    end = pane;
  }
  // Both are empty in one case: block is the only flag set and the device is offline.
  if (!start && !end) return row;
  auto* slidable = new SlidableRow(row, start, end, QStringLiteral("contacts"), scope);
  slidable->setObjectName(QStringLiteral("contactSlidable"));
  return slidable;
}

SortedContactListWidget::SortedContactListWidget(std::vector<std::shared_ptr<Contact>> contacts,
                                                 ContactTap onContactSelected,
                                                 std::optional<QString> selectedContactGuid,
                                                 bool withDeleteAction, bool withBlockAction,
                                                 bool withMuteAction, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("sortedContactList"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  _scope = new SlidableAutoCloseScope(this);
  SlidableAutoCloseScope* scope = _scope;
  for (const auto& contact : contacts) {
    const bool selected = selectedContactGuid && contact->guid() == *selectedContactGuid;
    auto* row = new ContactListEntryWidget(contact, onContactSelected, selected, true, true, false);
    // _rows keeps the bare entries, while the layout gets the wrapped ones.
    _rows.push_back(row);
    layout->addWidget(ContactListEntryWidget::wrapWithSlidableActionsIfNeeded(
        withBlockAction, withDeleteAction, withMuteAction, contact, this, row, scope));
  }
  // Two empty rows below the last one.
  layout->addSpacing(2 * 56);
  // Takes the surplus height, so a short list keeps its rows together at the top.
  layout->addStretch(1);
}

ContactSearchField::ContactSearchField(std::function<void(QString)> onChanged,
                                       std::optional<QColor> background, bool bottomBorder,
                                       QWidget* parent)
    : QWidget(parent),
      _onChanged(std::move(onChanged)),
      _background(background),
      _bottomBorder(bottomBorder),
      _controller(new TextEditingController(QString(), this)) {
  setObjectName(QStringLiteral("contactSearchField"));
  setFixedHeight(kContactSearchHeight);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 0, 8, 0);
  CustomTextEntryOptions options;
  options.controller = _controller;
  options.hintText = l10n::S::current()->search();
  options.prefixIcon = PlatformIcons::icon(QStringLiteral("search"));
  options.onChanged = [this](QString text) { changed(text); };
  _entry = new CustomTextEntryWidget(options);
  // 42 - 4 = 38, which the layout centres with 2 free above and below, so the entry stays off the
  // bottom border.
  _entry->setMaximumHeight(kContactSearchHeight - 4);
  layout->addWidget(_entry);
}

QString ContactSearchField::text() const {
  return _controller->text();
}

// Calls changed() itself, so the icon goes and the owner hears of the empty text whatever the
// controller reports for a clear.
void ContactSearchField::clear() {
  _controller->clear();
  changed(QString());
}

void ContactSearchField::changed(const QString& text) {
  if (text.isEmpty()) {
    _entry->setSuffix(nullptr);
    // A QPointer nulls itself only once its object is destroyed. The explicit reset makes the next
    // non-empty text build a new button whether or not the old one is gone by then.
    _clear = nullptr;
  } else if (!_clear) {
    // Reached only when the text turns from empty to non-empty: typing "a" adds the button, going
    // on to "ab" keeps it.
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("contactSearchClear"));
    button->setAutoRaise(true);
    button->setIcon(
        PlatformIcons::qicon(QStringLiteral("clear"), palette().windowText().color(), 20));
    connect(button, &QToolButton::clicked, this, [this] { clear(); });
    _entry->setSuffix(button);
    _clear = button;
  }
  if (_onChanged) _onChanged(text);
}

void ContactSearchField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (_background) painter.fillRect(rect(), *_background);
  if (_bottomBorder) {
    // The pen is centred on its line: at height 42 it runs along 41.85 and covers 41.7 to 42, the
    // lowest 0.3 inside the field.
    QPen pen(PlatformTheme::instance().themeOf(this).dividerColor, 0.3);
    painter.setPen(pen);
    painter.drawLine(QPointF(0, height() - 0.15), QPointF(width(), height() - 0.15));
  }
}

}  // namespace mervo
