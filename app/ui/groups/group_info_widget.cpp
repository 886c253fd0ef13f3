/*
 * Shows one existing group, looked up by its GUID in ChatController, and lets the user change it.
 * A typed name or a new image waits in _edits until Save writes it into the group, while actions
 * such as muting or removing a member go to their managers directly. Changes end in markChanged(),
 * which tells the owner and queues a single draw(). That rebuilds the app bar and most cards but
 * keeps the scroll area, the member card and, while the right to edit is unchanged, the avatar.
 * Coroutines guard the page with a QPointer, since it can close while they wait.
 */
#include "ui/groups/group_info_widget.h"

#include "controller/chat_controller.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "functions/name_functions.h"
#include "functions/text_format.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/settings_manager.h"
#include "model/account.h"
#include "model/group.h"
#include "model/identity_services.h"
#include "ui/account/account_app_bar.h"
#include "ui/account/group_avatar_widget.h"
#include "ui/chat_list/chat_functions.h"
#include "ui/chat_stream/mute_functions.h"
#include "ui/contacts/contact_ports.h"
#include "ui/contacts/privacy_and_security_settings.h"
#include "ui/contacts/select_contact_widget.h"
#include "ui/groups/create_new_group_widget.h"
#include "ui/groups/group_member_list_widget.h"
#include "ui/messages/media_and_documents_widget.h"
#include "ui/messages/starred_messages_widget.h"
#include "ui/shared/display_functions.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/icon_action_card.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger groupInfoLogger(QStringLiteral("GroupInfoWidget"));
constexpr int kGroupInfoSpacing = 12;

// A catalogue format filled with the member's and the group's names.
QString groupInfoMessage(const QString& format, const QString& first, const QString& second) {
  return formatTextOrUnfilled(format, {first, second}, QStringLiteral("GroupInfoWidget"));
}

// Asks with Cancel as the default button; true when the alternate button closed the alert.
QCoro::Task<bool> groupInfoConfirmed(QString title, QString message, QString alternate) {
  // The alert's handler shares ownership of the flag, so it can still write to it whatever happens
  // to this coroutine's frame. If the alert closes without calling the handler, the flag stays
  // false and counts as a refusal.
  auto pressed = std::make_shared<bool>(false);
  AlertOptions options;
  options.alternateButtonTitle = std::move(alternate);
  auto dialog = showAlertDialog(
      l10n::S::current()->cancel(), std::move(message),
      [pressed](AlertDialogButton button) {
        *pressed = button == AlertDialogButton::alternateButton;
      },
      std::move(title), options);
  co_await std::move(dialog);
  const bool confirmed = *pressed;
  co_return confirmed;
}

// Empty when there is no current account; showAddMembersSheet() tests for that before using it.
QString groupInfoOwnGuid() {
  const auto account = currentAccount();
  return account ? account->guid() : QString();
}

// Takes the name from the group itself and not from _edits, so the questions in the alerts show
// the saved name even while another one is being typed. An unset name and an empty one both give
// the anonymous text.
QString groupInfoStoredName(const Group& group) {
  const QString name = group.name.value_or(QString());
  return name.isEmpty() ? l10n::S::current()->anonymousGroup() : name;
}

// An empty icon name leaves the row without a leading icon. `red` marks a destructive row and
// colours both its icon and its title.
QWidget* groupInfoRow(const QString& objectName, const QString& icon, const QString& title,
                      bool red, std::function<void()> onTap) {
  CustomListTileOptions tile;
  const std::optional<QColor> color =
      red ? std::optional<QColor>(CustomColors::red()) : std::nullopt;
  if (!icon.isEmpty()) tile.leading = PlatformIcons::icon(icon, color);
  tile.title = title;
  tile.isDestructive = red;
  tile.onTap = std::move(onTap);
  auto* row = new CustomListTile(tile);
  row->setObjectName(objectName);
  if (red) {
    // Works on a copy of the label's own palette, so that the other colour roles stay as they
    // were.
    QPalette palette = row->titleLabel()->palette();
    palette.setColor(QPalette::WindowText, CustomColors::red());
    row->titleLabel()->setPalette(palette);
  }
  return row;
}

// The starred list may be the top page itself or sit somewhere inside it, so both are tried.
// Without a navigator, or with some other page on top, nothing is closed.
void closeStarredMessagesSheet() {
  Navigator* navigator = Navigator::root();
  QWidget* top = navigator ? navigator->currentWidget() : nullptr;
  if (!top) return;
  auto* starred = qobject_cast<StarredMessagesWidget*>(top);
  if (!starred) starred = top->findChild<StarredMessagesWidget*>();
  if (starred) closeRouteOf(starred);
}

// A container of cards, one below the other, replaced as a whole at every redraw.
QWidget* groupInfoCardColumn(QVBoxLayout*& column) {
  // The holder owns the layout that is handed back through `column`, so deleting the holder
  // removes the cards with it.
  auto* holder = new QWidget;
  column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kGroupInfoSpacing);
  return holder;
}

}  // namespace

// A null group gives an empty row. The button does not mute anything itself; it reports
// InfoButton::mute to its owner.
GroupButtonRowWidget::GroupButtonRowWidget(std::shared_ptr<Group> group,
                                           std::function<void(InfoButton)> onButton,
                                           QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("GroupButtonRowWidget"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 0, 12, 0);
  if (!group) return;
  const auto s = l10n::S::current();
  // Any mute end date counts as muted. It is read once, at construction, so the icon and label
  // change only when the page builds a new row.
  const bool muted = group->muteEndDate.has_value();
  // The one button of the row.
  const IconActionCardLook look{.name = QStringLiteral("groupMuteButton"),
                                .labelName = QStringLiteral("groupMuteLabel"),
                                .sidePadding = 24,
                                .pointingCursor = true};
  auto* card = new IconActionCard(
      muted ? QStringLiteral("unmute") : QStringLiteral("mute"),
      muted ? std::optional<QColor>(CustomColors::red()) : std::nullopt,
      muted ? s->unmuteGroup() : s->muteGroup(),
      [onButton] {
        if (onButton) onButton(InfoButton::mute);
      },
      look);
  // Equal stretches on both sides keep the single card centred.
  layout->addStretch(1);
  layout->addWidget(card);
  layout->addStretch(1);
}

// _edits starts from a null group and is filled below, once the group has been looked up. It is
// not filled again at a redraw, so what the user has typed survives every draw().
GroupInfoWidget::GroupInfoWidget(QString guid, std::function<void(QString)> onMessageSelected,
                                 std::function<void()> onChanged,
                                 std::function<void(InfoButton)> onInfoButton, QWidget* parent)
    : QWidget(parent),
      _guid(std::move(guid)),
      _onMessageSelected(std::move(onMessageSelected)),
      _onChanged(std::move(onChanged)),
      _onInfoButton(std::move(onInfoButton)),
      _edits(nullptr),
      _invitation(new TextEditingController(QString(), this)) {
  setObjectName(QStringLiteral("groupInfo"));
  setAutoFillBackground(true);
  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
  const std::shared_ptr<Group> found = group();
  _edits = GroupInfoEdits(found.get());
  draw();
}

// Settings changed on this page are flushed as it closes. The task is called on the settings
// manager and not on the page, so it does not depend on the object being destroyed.
GroupInfoWidget::~GroupInfoWidget() {
  runDetached(SettingsManager::instance().flushSettings(true),
              QStringLiteral("GroupInfoWidget.flushSettings"));
}

// Null both for an unknown GUID and for a chat that is not a group, so each caller has to test the
// result.
std::shared_ptr<Group> GroupInfoWidget::group() const {
  return std::dynamic_pointer_cast<Group>(ChatController::instance().chatWithGuid(_guid));
}

// Several calls before the next turn of the event loop give one draw: three changes in one handler
// redraw once. The delay also lets a handler inside a card return before draw() replaces that
// card. The flag is cleared before draw(), so a refresh asked for while drawing is queued again
// and not lost. With the page as its context, the timer does nothing after the page is deleted.
void GroupInfoWidget::refresh() {
  if (_refreshQueued) return;
  _refreshQueued = true;
  QTimer::singleShot(0, this, [this] {
    _refreshQueued = false;
    draw();
  });
}

// The owner hears of the change at once, while the page redraws on a later turn of the event loop.
void GroupInfoWidget::markChanged() {
  if (_onChanged) _onChanged();
  refresh();
}

// Without a group or an account the page stops early and shows no app bar and no cards. Otherwise
// it goes from top to bottom: app bar, avatar, upper cards, member card, lower cards.
void GroupInfoWidget::draw() {
  ++_draws;
  const auto s = l10n::S::current();
  const std::shared_ptr<Group> found = group();
  const std::shared_ptr<Account> me = currentAccount();

  // The bar is built anew at each draw because its title and its Save button depend on the edits.
  // _save is cleared with it, since the button goes away together with the bar.
  if (_appBar) {
    _layout->removeWidget(_appBar);
    _appBar->deleteLater();
    _appBar = nullptr;
    _save = nullptr;
  }
  if (!found) {
    // Nothing to show for an unknown GUID.
    if (_scroll) _scroll->hide();
    return;
  }
  if (!me) {
    if (_scroll) _scroll->hide();
    // Made once and kept over further draws; it is deleted as soon as a draw finds an account
    // again.
    if (!_missingAccount) {
      _missingAccount = new QLabel(QStringLiteral("ERROR: missing my account"));
      _missingAccount->setObjectName(QStringLiteral("missingAccount"));
      _missingAccount->setAlignment(Qt::AlignCenter);
      _layout->addWidget(_missingAccount, 1);
    }
    return;
  }
  if (_missingAccount) {
    delete _missingAccount;
    _missingAccount = nullptr;
  }
  // Worked out before any card is built, because the avatar, the member card and the lower cards
  // all read _rights. A change of the user's role therefore shows at the next draw.
  _rights = GroupRights::forGroup(*found, me->guid());

  QPointer<GroupInfoWidget> self(this);
  QList<QWidget*> actions;
  // The button exists only while there is something to save, so _save is null after any other
  // draw.
  if (_edits.changed()) {
    _save = new QPushButton(s->save());
    _save->setObjectName(QStringLiteral("groupSaveButton"));
    _save->setFlat(true);
    connect(_save, &QPushButton::clicked, this,
            [this] { runDetached(save(), QStringLiteral("GroupInfoWidget.save")); });
    actions << _save;
  }
  // Closing goes through closePressed(), which can ask about unsaved edits first.
  QWidget* close = ui_functions::backButton(this, true, [self] {
    if (self) runDetached(self->closePressed(), QStringLiteral("GroupInfoWidget.close"));
  });
  _appBar = new AccountAppBar(close, _edits.title(), actions);
  _layout->insertWidget(0, _appBar);

  // Built once, so the scroll area is not replaced at a redraw. _upper and _lower begin as empty
  // placeholders, because replaceWidget() below needs a widget to replace even at the first draw.
  if (!_scroll) {
    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("groupInfoScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(0, kGroupInfoSpacing, 0, kGroupInfoSpacing);
    _column->setSpacing(kGroupInfoSpacing);
    _scroll->setWidget(body);
    _layout->addWidget(_scroll, 1);
    _upper = new QWidget;
    _column->addWidget(_upper);
    _lower = new QWidget;
    _column->addWidget(_lower);
    _column->addStretch(1);
  }
  _scroll->show();
  // The avatar holds the edits being typed: it stays unless the right to edit changed.
  if (!_avatar || _avatarEditable != _rights.avatarEditable) {
    // The new avatar starts from the name in _edits and not the stored one, so a typed name is
    // kept when the right to edit changes.
    auto* avatar = new GroupAvatarWidget(
        found, _edits.name(), _rights.avatarEditable,
        [self](std::optional<QByteArray> image) {
          if (self) self->imageEdited(std::move(image));
        },
        [self](QString name) {
          if (self) self->nameEdited(std::move(name));
        });
    if (_avatar) {
      delete _column->replaceWidget(_avatar, avatar);
      // replaceWidget() only takes the old avatar out of the layout; the widget still has to be
      // deleted. Doing so later is safe even if one of its own handlers is still running.
      _avatar->deleteLater();
    } else {
      _column->insertWidget(0, avatar);
    }
    _avatar = avatar;
    _avatarEditable = _rights.avatarEditable;
  }

  QWidget* upper = upperCards(found);
  // The layout hands back the old item, which it no longer owns.
  delete _column->replaceWidget(_upper, upper);
  _upper->deleteLater();
  _upper = upper;
  drawMemberCard(found);
  QWidget* lower = lowerCards(found);
  delete _column->replaceWidget(_lower, lower);
  _lower->deleteLater();
  _lower = lower;
}

// Everything in here is thrown away at the next draw, so no state may be kept in these cards.
// Their callbacks test the page pointer, as they may outlive the page.
QWidget* GroupInfoWidget::upperCards(const std::shared_ptr<Group>& group) {
  QVBoxLayout* column = nullptr;
  QWidget* holder = groupInfoCardColumn(column);
  QPointer<GroupInfoWidget> self(this);
  column->addWidget(new GroupButtonRowWidget(group, [self](InfoButton button) {
    if (self) self->buttonPressed(button);
  }));
  column->addWidget(ui_functions::chatBubbleAndColorsSettingsWidget(group, this, [self] {
    if (self) self->markChanged();
  }));
  column->addWidget(new MediaAndMessagesWidget(
      group,
      [self](MediaAndMessages entry, std::shared_ptr<Chat> chosen) {
        if (!self) return;
        ui_functions::mediaAndMessagesSelected(
            self, chosen,
            [self](QString messageGuid) {
              // The starred list's sheet closes first, then the conversation shows the message.
              closeStarredMessagesSheet();
              if (self && self->_onMessageSelected) self->_onMessageSelected(messageGuid);
            },
            entry);
      },
      QMargins(), false, true, false));
  // Both the pages object and the widget it returns may be null; the card is then left out.
  if (ChatNotificationPages* pages = ChatNotificationPages::current()) {
    if (QWidget* notifications = pages->notificationSettings(group, NotificationChatType::group))
      column->addWidget(notifications);
  }
  return holder;
}

void GroupInfoWidget::drawMemberCard(const std::shared_ptr<Group>& group) {
  // The card is hidden and not deleted, so it comes back with its state if the right returns.
  if (!_rights.memberCard) {
    if (_members) _members->hide();
    return;
  }
  QPointer<GroupInfoWidget> self(this);
  GroupMemberListOptions options;
  // The list is filled from the group and not from _edits: membership changes do not wait for
  // Save.
  options.members = group->members;
  options.administrators = group->administrators;
  options.ownerGuid = group->ownerGuid;
  options.groupType = group->groupType;
  options.hasLeft = group->isLeft;
  options.onAddMembers = [self] {
    if (self) self->addMembers();
  };
  options.onRemoveMember = [self](QString guid) {
    if (self)
      runDetached(self->removeMember(std::move(guid)), QStringLiteral("GroupInfoWidget.remove"));
  };
  options.onToggleAdmin = [self](QString guid) {
    if (self)
      runDetached(self->toggleAdmin(std::move(guid)), QStringLiteral("GroupInfoWidget.admin"));
  };
  if (!_members) {
    // Kept across redraws: its expanded flag and its rights are fixed when first shown.
    _members = new GroupMemberListWidget(std::move(options));
    // Placed just before the lower cards. With the avatar at 0, the upper cards at 1 and _lower at
    // 2, the member card goes to 2 and _lower moves to 3.
    _column->insertWidget(_column->indexOf(_lower), _members);
    return;
  }
  _members->show();
  // The new options go in without an immediate redraw, and the card's own redraw is scheduled
  // after them.
  _members->setOptions(std::move(options), false);
  _members->scheduleRedraw();
}

// Rebuilt at each draw from _rights. The row handlers hold the shared pointer to the group, so it
// stays alive as long as the rows do.
QWidget* GroupInfoWidget::lowerCards(const std::shared_ptr<Group>& group) {
  const auto s = l10n::S::current();
  QVBoxLayout* column = nullptr;
  QWidget* holder = groupInfoCardColumn(column);
  QPointer<GroupInfoWidget> self(this);
  // One callback shared by the privacy cards and the chat rows, so that their changes also reach
  // the owner and redraw the page.
  auto changed = [self] {
    if (self) self->markChanged();
  };
  if (_rights.privacyCard) column->addWidget(privacyWidget(this, changed, group.get(), true));
  column->addWidget(chatPartnerPrivacyWidget(this, changed, group.get()));
  column->addWidget(
      new GroupedWidget({groupInfoRow(QStringLiteral("resetPrivacyRow"), QStringLiteral("undo"),
                                      s->resetPrivacyToGlobal(), true, [self] {
                                        if (self) self->resetPrivacy();
                                      })}));
  column->addWidget(new GroupedWidget(
      {groupInfoRow(QStringLiteral("exportChatRow"), QString(), s->exportChat(), false,
                    [self, group, changed] {
                      if (self) chat_functions::exportChat(self, group, changed);
                    }),
       groupInfoRow(QStringLiteral("clearChatRow"), QString(), s->clearChat(), true,
                    [self, group, changed] {
                      if (self) chat_functions::clearChat(self, group, changed);
                    })}));
  // The page ends in one of three ways: a delete row, a leave row or, when neither applies, an
  // empty space of 12 * 2 = 24 pixels.
  switch (_rights.endRow) {
    case GroupEndRow::deleteGroup:
      column->addWidget(new GroupedWidget({groupInfoRow(
          QStringLiteral("deleteGroupRow"), QString(), s->deleteGroup(), true, [self, group] {
            if (self) chat_functions::deleteGroup(self, group, true);
          })}));
      break;
    case GroupEndRow::leave:
      column->addWidget(new GroupedWidget({groupInfoRow(QStringLiteral("leaveGroupRow"), QString(),
                                                        s->leaveGroup(), true, [self, group] {
                                                          if (self)
                                                            chat_functions::leaveGroup(self, group);
                                                        })}));
      break;
    case GroupEndRow::none:
      column->addSpacing(kGroupInfoSpacing * 2);
      break;
  }
  return holder;
}

void GroupInfoWidget::buttonPressed(InfoButton button) {
  // The page's own row only mutes; other buttons belong to the conversation, chat to nobody.
  if (button != InfoButton::mute) {
    if (button != InfoButton::chat && _onInfoButton) _onInfoButton(button);
    return;
  }
  // The group is looked up at the press, so a button left over from an earlier draw does nothing
  // once the group is gone.
  const std::shared_ptr<Group> found = group();
  if (!found) return;
  QPointer<GroupInfoWidget> self(this);
  runDetached(mute_functions::toggleMuteChat(QPointer<QWidget>(this), found,
                                             [self] {
                                               if (self) self->markChanged();
                                             }),
              QStringLiteral("GroupInfoWidget.toggleMute"));
}

// The text goes into _edits and the group is passed along with it. The redraw that follows then
// shows or drops Save, depending on what _edits.changed() answers. An edit for a group that no
// longer exists is dropped.
void GroupInfoWidget::nameEdited(QString name) {
  const std::shared_ptr<Group> found = group();
  if (!found) return;
  if (_edits.setName(std::move(name), *found) && _onChanged) _onChanged();
  markChanged();
}

// Takes the same path as nameEdited(); an empty optional is passed on as it is.
void GroupInfoWidget::imageEdited(std::optional<QByteArray> image) {
  const std::shared_ptr<Group> found = group();
  if (!found) return;
  if (_edits.setImage(std::move(image), *found) && _onChanged) _onChanged();
  markChanged();
}

// Goes straight to the settings manager and not through _edits, so it does not wait for Save. The
// redraw rebuilds the privacy cards with the new values.
void GroupInfoWidget::resetPrivacy() {
  const std::shared_ptr<Group> found = group();
  if (!found) return;
  PrivacySettingsManager::instance().resetAllPrivacyAndSecuritySettings(found.get());
  markChanged();
}

QCoro::Task<> GroupInfoWidget::toggleAdmin(QString memberGuid) {
  QPointer<GroupInfoWidget> self(this);
  const std::shared_ptr<Group> found = group();
  if (!found) co_return;
  const auto s = l10n::S::current();
  // Decided once, before the question, so the request sent afterwards matches what the user agreed
  // to, even if the administrators change while the alert is open. A member already in the list is
  // dismissed, any other is promoted.
  const bool make = !found->administrators.contains(memberGuid);
  const QString message =
      groupInfoMessage(make ? s->makeGroupMemberAdminConfirmDialogMessage()
                            : s->dismissGroupAdminConfirmDialogMessage(),
                       nameForContactWithGuid(memberGuid), groupInfoStoredName(*found));
  const QString title =
      make ? s->makeGroupMemberAdminConfirmDialogTitle() : s->dismissGroupAdminConfirmDialogTitle();
  const QString alternate = make ? s->makeAdmin() : s->dismissAdmin();
  auto asking = groupInfoConfirmed(title, message, alternate);
  const bool confirmed = co_await std::move(asking);
  // Runs before the answer is looked at, so the member card is redrawn after a refusal too.
  if (self) self->markChanged();
  if (!confirmed) co_return;
  const QStringList guids{memberGuid};
  // From here on the work uses locals and the controller; the page is needed only for the redraw,
  // so closing it does not stop a confirmed change.
  if (make) {
    auto adding = ChatController::instance().addGroupAdmins(found, guids);
    co_await std::move(adding);
  } else {
    auto removing = ChatController::instance().removeGroupAdmins(found, guids);
    co_await std::move(removing);
  }
  if (self) self->markChanged();
}

// Asks first and removes only on a yes. The final markChanged() runs after either answer, so the
// list is drawn from the group's current members.
QCoro::Task<> GroupInfoWidget::removeMember(QString memberGuid) {
  QPointer<GroupInfoWidget> self(this);
  const std::shared_ptr<Group> found = group();
  if (!found) co_return;
  const auto s = l10n::S::current();
  const QString message =
      groupInfoMessage(s->removeGroupMemberConfirmDialogMessage(),
                       nameForContactWithGuid(memberGuid), groupInfoStoredName(*found));
  auto asking = groupInfoConfirmed(s->removeGroupMemberConfirmDialogTitle(), message, s->remove());
  const bool confirmed = co_await std::move(asking);
  if (confirmed) {
    const QStringList guids{memberGuid};
    auto removing = ChatController::instance().removeGroupMembers(found, guids);
    co_await std::move(removing);
  }
  if (self) self->markChanged();
}

void GroupInfoWidget::addMembers() {
  const std::shared_ptr<Group> found = group();
  if (!found) return;
  runDetached(showAddMembersSheet(found), QStringLiteral("GroupInfoWidget.addMembers"));
  // Does not wait for the sheet to close; reallyAddMembers() calls markChanged() again when it
  // finishes.
  markChanged();
}

QCoro::Task<> GroupInfoWidget::showAddMembersSheet(std::shared_ptr<Group> group) {
  QPointer<GroupInfoWidget> self(this);
  const auto s = l10n::S::current();
  // Forgets the choice of an earlier run, so pressing Done without picking anyone adds nobody.
  _chosen.clear();
  SelectContactOptions options;
  options.title = _edits.title() + QStringLiteral(": ") + s->addMembers();
  CustomTextEntryOptions field;
  // The text lives in the page: a second run shows what the first one typed.
  field.controller = _invitation;
  field.minLines = 2;
  field.maxLines = 8;
  field.hintText = s->groupInvitatonMessage();
  auto* invitation = new CustomTextEntryWidget(field);
  invitation->setObjectName(QStringLiteral("invitationField"));
  fitInvitationToText(invitation);
  options.headerWidgets << invitation;
  options.multiSelect = true;
  options.showAddContact = true;
  // Leaves out those who are already in the group, and the user too. With members A and B and own
  // GUID C the list becomes A, B, C; with own GUID B it stays A, B. An empty own GUID is not
  // added.
  options.excludedGuids = group->members;
  if (const QString mine = groupInfoOwnGuid();
      !mine.isEmpty() && !options.excludedGuids.contains(mine))
    options.excludedGuids << mine;
  options.actionTitle = s->done();
  // Keeps the latest selection in the page, where reallyAddMembers() reads it when the action is
  // pressed.
  options.onSelectionChanged = [self](QStringList guids) {
    if (self) self->_chosen = std::move(guids);
  };
  options.onAction = [self] {
    if (self)
      runDetached(self->reallyAddMembers(), QStringLiteral("GroupInfoWidget._reallyAddMembers"));
  };
  // Carries the page made inside the builder out to _addMembersSheet. As a QPointer it turns null
  // by itself when the sheet's page is deleted.
  auto holder = std::make_shared<QPointer<QWidget>>();
  auto shared = std::make_shared<SelectContactOptions>(std::move(options));
  DialogBuilder builder = [holder, shared](Navigator*) -> QWidget* {
    // Moves the options out of the shared object, so the builder can make a complete page only
    // once.
    auto* page = new SelectContactWidget(std::move(*shared));
    page->setObjectName(QStringLiteral("addMembersSheet"));
    *holder = page;
    return page;
  };
  auto sheet =
      floating_modal_widget::showFloatingModalBottomSheet(builder, this, QColor(Qt::transparent));
  _addMembersSheet = *holder;
  co_await std::move(sheet);
}

QCoro::Task<> GroupInfoWidget::reallyAddMembers() {
  QPointer<GroupInfoWidget> self(this);
  const std::shared_ptr<Group> found = group();
  // A copy, because _chosen can change while the alert is open. The names in the question and the
  // GUIDs sent are then the same list.
  const QStringList chosen = _chosen;
  if (!found || chosen.isEmpty()) co_return;
  const auto s = l10n::S::current();
  const QString message = groupInfoMessage(s->addGroupMemberConfirmDialogMessage(),
                                           makeNameList(chosen), groupInfoStoredName(*found));
  auto asking = groupInfoConfirmed(s->addGroupMemberConfirmDialogTitle(), message, s->addMembers());
  const bool confirmed = co_await std::move(asking);
  // Unlike the removal, this needs the page to be still there, because the invitation text is read
  // from its controller after the question.
  if (confirmed && self) {
    const QString text = _invitation->text();
    // The log keeps the length only: the invitation is content.
    groupInfoLogger.info(QStringLiteral("_reallyAddMembers:: iinvitationMessage = ") +
                         QString::number(text.size()));
    // An empty entry means no invitation at all and not an empty one.
    const std::optional<QString> invitation =
        text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    auto adding = ChatController::instance().addGroupMembers(found, chosen, invitation);
    co_await std::move(adding);
  }
  if (self) self->markChanged();
}

QCoro::Task<> GroupInfoWidget::save() {
  QPointer<GroupInfoWidget> self(this);
  const std::shared_ptr<Group> found = group();
  if (!found) co_return;
  // The edits go into the group first, because the controller is given the group and nothing else
  // to send.
  _edits.writeInto(*found);
  refresh();
  auto updating = ChatController::instance().updateGroupInfo(found);
  const bool updated = co_await std::move(updating);
  // The page may have been closed during the update; the rest would then have nothing to close.
  if (!self) co_return;
  // A failure keeps the page open; the controller has reported it.
  if (updated) closeRouteOf(self.data());
}

QCoro::Task<> GroupInfoWidget::closePressed() {
  QPointer<GroupInfoWidget> self(this);
  // With nothing to lose the page closes without a question.
  if (!_edits.changed()) {
    closeRouteOf(this);
    co_return;
  }
  const auto s = l10n::S::current();
  // The optional tells "no button" apart from every button. If the alert closes without reporting
  // one, it stays empty and the page stays open.
  auto pressed = std::make_shared<std::optional<AlertDialogButton>>();
  AlertOptions options;
  options.alternateButtonTitle = s->save();
  options.otherButtonTitle = s->discard();
  auto dialog = showAlertDialog(
      s->cancel(), s->discardChangesMessage(),
      [pressed](AlertDialogButton button) { *pressed = button; }, s->discardChangesTitle(),
      options);
  co_await std::move(dialog);
  if (!self || !*pressed) co_return;
  // Save leaves the closing to save(), which closes the page only if the update succeeds. Discard
  // closes at once without writing the edits into the group. Cancel matches neither branch, so the
  // page stays as it is.
  if (**pressed == AlertDialogButton::alternateButton) {
    auto saving = save();
    co_await std::move(saving);
  } else if (**pressed == AlertDialogButton::otherButton) {
    closeRouteOf(self.data());
  }
}

// Passes no handler for the other info buttons, which buttonPressed() allows for, and no parent,
// so whoever receives the page has to take ownership of it.
QWidget* makeGroupInfoPage(QString chatGuid, std::function<void(QString)> onMessageSelected,
                           std::function<void()> onChanged) {
  return new GroupInfoWidget(std::move(chatGuid), std::move(onMessageSelected),
                             std::move(onChanged));
}

QCoro::Task<> showGroupInfoSheet(QWidget* context, QString chatGuid,
                                 std::function<void(QString)> onMessageSelected,
                                 std::function<void()> onChanged) {
  // Captures copies, because the builder may run after the caller's own arguments are gone. It
  // copies them again for each page and so can be called more than once.
  DialogBuilder builder = [chatGuid, onMessageSelected, onChanged](Navigator*) -> QWidget* {
    return makeGroupInfoPage(chatGuid, onMessageSelected, onChanged);
  };
  auto sheet = floating_modal_widget::showFloatingModalBottomSheet(builder, context);
  co_await std::move(sheet);
}

}  // namespace mervo
