/*
 * Builds the member card anew on each redraw: the options are fed to the model, and the model's
 * rows become tiles inside one grouped card. The header is detached before the old card is deleted
 * and goes first into the new one. Handlers of the card's rows ask for a later redraw instead of
 * redrawing at once, since a redraw deletes the row that is calling. A tap on a member row arrives
 * through the event filter and opens the contact page in a sheet, from which the chat with that
 * member can be started.
 */
#include "ui/groups/group_member_list_widget.h"

#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "model/chat_message.h"
#include "model/contact.h"
#include "model/identity_services.h"
#include "state/application_state.h"
#include "ui/account/account_app_bar.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/contacts/contact_widget.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/slidable_row.h"
#include "ui/widgets/ui_functions.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace mervo {
namespace {

constexpr double kMemberAvatarSize = 36;

// The parameters are taken by value because the coroutine can outlive the call that started it. If
// the page is already gone, its pointer is null and only the closing of its sheet is skipped.
QCoro::Task<> openMemberChat(QPointer<QWidget> contactPage, QString guid) {
  // The contact sheet, then the group page's sheet under it.
  if (contactPage) closeRouteOf(contactPage.data());
  if (Navigator* navigator = Navigator::root()) navigator->pop();
  auto opening = ApplicationState::instance().gotoChatWithContactGuid(std::move(guid));
  co_await std::move(opening);
}

QCoro::Task<> showMemberContact(QPointer<QWidget> context, QString guid) {
  DialogBuilder builder = [guid](Navigator*) -> QWidget* {
    // The button callback is created before the page it refers to, so it reaches the page through
    // this shared holder, which is filled right after construction.
    auto holder = std::make_shared<QPointer<QWidget>>();
    auto* page =
        new ContactWidget(guid, false, true, [holder](QString contactGuid, InfoButton button) {
          if (button != InfoButton::chat) return false;
          runDetached(openMemberChat(*holder, contactGuid),
                      QStringLiteral("GroupMemberListWidget.chat"));
          return true;
        });
    *holder = page;
    return page;
  };
  auto sheet = floating_modal_widget::showFloatingModalBottomSheet(builder, context.data(),
                                                                   QColor(Qt::transparent));
  co_await std::move(sheet);
}

}  // namespace

// Members are initialised in declaration order, so the header is read from _options after the
// parameter has been moved from. The account is fetched once here and the model keeps it for its
// whole life.
GroupMemberListWidget::GroupMemberListWidget(GroupMemberListOptions options,
                                             MemberCardModel::Resolver resolver, QWidget* parent)
    : QWidget(parent),
      _options(std::move(options)),
      _model(currentAccount(),
             resolver ? std::move(resolver) : MemberCardModel::contactManagerResolver()),
      _layout(new QVBoxLayout(this)),
      _header(_options.header) {
  setObjectName(QStringLiteral("groupMemberList"));
  _layout->setContentsMargins(0, 0, 0, 0);
  redraw();
}

// Without redrawNow the card stays as drawn until the next redraw. Rows already drawn look up
// their callbacks in _options when pressed, so new callbacks apply at once.
void GroupMemberListWidget::setOptions(GroupMemberListOptions options, bool redrawNow) {
  _options = std::move(options);
  if (!_options.header) _options.header = _header.data();
  if (redrawNow) redraw();
}

// Gives null for a member who has no row, and also for a row without actions, which is a plain
// widget and fails the cast.
SlidableRow* GroupMemberListWidget::slidableRowOf(const QString& guid) const {
  for (QWidget* row : _memberRows) {
    if (row->property("memberGuid").toString() == guid) return qobject_cast<SlidableRow*>(row);
  }
  return nullptr;
}

void GroupMemberListWidget::scheduleRedraw() {
  // The row whose handler asks is among the widgets a redraw deletes.
  QTimer::singleShot(0, this, [this] { redraw(); });
}

void GroupMemberListWidget::redraw() {
  // The header outlives the card it sits in.
  if (_header) _header->setParent(nullptr);
  if (_card) {
    _layout->removeWidget(_card);
    delete _card;
    _card = nullptr;
  }
  // These still point at rows of the deleted card, so they are cleared before the early return
  // below can leave them behind.
  _addRow = nullptr;
  _showAllRow = nullptr;
  _memberRows.clear();
  if (!_model.started()) {
    // Without an account no card is built; the header is kept as a hidden child so that it still
    // has an owner.
    if (_header) _header->setParent(this);
    if (_header) _header->hide();
    return;
  }
  // The values are matched by position with the fields of MemberCardInput, so a change of order
  // there must be repeated here. The rows, counts and flags read below are valid only after this
  // call.
  _model.update({_options.members, _options.administrators, _options.ownerGuid, _options.groupType,
                 bool(_options.onAddMembers), _options.hasLeft});

  const auto s = l10n::S::current();
  QList<QWidget*> rows;
  if (_header) {
    _header->show();
    rows << _header.data();
  }
  if (_model.showsAddRow()) {
    QPointer<GroupMemberListWidget> self(this);
    CustomListTileOptions add;
    add.leading = PlatformIcons::icon(QStringLiteral("add"));
    add.title = s->addMembers();
    if (_model.addRowEnabled()) {
      // A full group keeps the row but gets no tap handler. The callback is checked again on tap
      // because setOptions may have replaced it since the row was drawn.
      add.onTap = [self] {
        if (self && self->_options.onAddMembers) self->_options.onAddMembers();
      };
    }
    _addRow = new CustomListTile(add);
    _addRow->setObjectName(QStringLiteral("addMembersRow"));
    _addRow->setEnabled(_model.addRowEnabled());
    rows << _addRow;
  }
  for (const MemberRow& row : _model.rows()) {
    QWidget* widget = buildMemberRow(row);
    _memberRows.push_back(widget);
    rows << widget;
  }
  if (_model.showsAllMembersRow()) {
    QPointer<GroupMemberListWidget> self(this);
    CustomListTileOptions all;
    all.leading = PlatformIcons::icon(QStringLiteral("chevron_down"));
    all.title = s->showAllMembers();
    all.onTap = [self] {
      if (!self) return;
      // Expanding changes only the model; the further rows appear with the deferred redraw, which
      // also deletes this tile.
      self->_model.expand();
      self->scheduleRedraw();
    };
    _showAllRow = new CustomListTile(all);
    _showAllRow->setObjectName(QStringLiteral("showAllMembersRow"));
    rows << _showAllRow;
  }
  _card = new GroupedWidget(rows, _model.caption(), _model.footer(), _options.padding);
  _card->setObjectName(QStringLiteral("groupMemberCard"));
  _layout->addWidget(_card);
}

QWidget* GroupMemberListWidget::buildMemberRow(const MemberRow& row) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("memberRow"));
  auto* layout = new QHBoxLayout(content);
  layout->setContentsMargins(12, 6, 12, 6);
  layout->setSpacing(12);
  layout->addWidget(
      new SimpleContactAvatarWidget(row.contact, kMemberAvatarSize, false, true, false, false), 0,
      Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new QLabel;
  title->setObjectName(QStringLiteral("memberRowTitle"));
  // Lets the label become narrower than its text, so that a long name does not force the card
  // wider.
  title->setMinimumWidth(1);
  title->setText(row.nickname);
  texts->addWidget(title);
  if (!row.subtitle.isEmpty()) {
    auto* subtitle = new QLabel(row.subtitle);
    subtitle->setObjectName(QStringLiteral("memberRowSubtitle"));
    QPalette faded = subtitle->palette();
    faded.setColor(QPalette::WindowText, PlatformTheme::instance().themeOf(this).onSurfaceVariant);
    subtitle->setPalette(faded);
    texts->addWidget(subtitle);
  }
  layout->addLayout(texts, 1);
  // The event filter reads the GUID from this inner widget. The slidable wrapper gets its own copy
  // below, because slidableRowOf looks at the outer widget.
  content->setProperty("memberGuid", row.guid);
  if (row.tappable) {
    content->setCursor(Qt::PointingHandCursor);
    content->installEventFilter(this);
  }
  // Long nicknames are cut at the label's width.
  title->setText(title->fontMetrics().elidedText(row.nickname, Qt::ElideRight, 220));

  if (!row.hasActions) return content;
  QPointer<GroupMemberListWidget> self(this);
  const QString guid = row.guid;
  const auto s = l10n::S::current();
  const auto& colors = PlatformTheme::instance().themeColorsOf(this);
  VersatileSlideableAction admin;
  admin.label = row.isAdministrator ? s->dismissAdmin() : s->makeAdmin();
  admin.icon = row.isAdministrator ? QStringLiteral("dismiss_admin") : QStringLiteral("make_admin");
  admin.backgroundColor = colors.blue();
  admin.foregroundColor = Qt::white;
  // The handler may destroy this widget while it runs, so the pointer is tested again before the
  // redraw is requested.
  admin.onPressed = [self, guid] {
    if (!self) return;
    if (self->_options.onToggleAdmin) self->_options.onToggleAdmin(guid);
    if (self) self->scheduleRedraw();
  };
  VersatileSlideableAction remove;
  remove.label = s->removeMember();
  remove.icon = QStringLiteral("remove_member");
  remove.backgroundColor = colors.red();
  remove.foregroundColor = Qt::white;
  remove.onPressed = [self, guid] {
    if (!self) return;
    if (self->_options.onRemoveMember) self->_options.onRemoveMember(guid);
    if (self) self->scheduleRedraw();
  };
  SlidablePane start;
  start.extentRatio = 0.5;
  start.actions = {admin};
  SlidablePane end;
  end.extentRatio = 0.5;
  end.actions = {remove};
  auto* slidable = new SlidableRow(content, start, end);
  slidable->setProperty("memberGuid", row.guid);
  return slidable;
}

// Only tappable rows install this filter, so the own row does not react. A handled release is
// consumed and goes no further.
bool GroupMemberListWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    const QString guid = watched->property("memberGuid").toString();
    if (!guid.isEmpty()) {
      openContact(guid);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void GroupMemberListWidget::openContact(const QString& guid) {
  runDetached(showMemberContact(QPointer<QWidget>(this), guid),
              QStringLiteral("GroupMemberListWidget.openContact"));
}

}  // namespace mervo
