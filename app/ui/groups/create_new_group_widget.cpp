/*
 * Builds the page for creating a group and runs the creation. The builder in _builder stores what
 * the user picks, except the invitation text, which stays in its entry until Create is pressed.
 * Edit handlers change the builder first and then call refresh(), which brings the title, the
 * Create button and the member card back into line with it. They reach the page through a
 * QPointer, so a handler that outlives the page does nothing. Creation waits for the chat
 * controller, then closes the page and hands the new GUID to the caller.
 */
#include "ui/groups/create_new_group_widget.h"

#include "controller/chat_controller.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "model/account.h"
#include "model/group.h"
#include "model/identity_services.h"
#include "model/model_services.h"
#include "ui/account/account_app_bar.h"
#include "ui/account/group_avatar_widget.h"
#include "ui/groups/group_member_list_widget.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui/widgets/ui_functions.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace mervo {
namespace {

const Logger createGroupLogger(QStringLiteral("CreateNewGroupWidget"));

// Empty when there is no current account; the builder is constructed either way.
QString creatorGuid() {
  const auto account = currentAccount();
  return account ? account->guid() : QString();
}

}  // namespace

void fitInvitationToText(CustomTextEntryWidget* field) {
  // The box starts at its fewest lines and grows with the text up to its most; the text sits
  // centred in the drawn box, clear of its rounded edge.
  QTextEdit* edit = field ? field->textEdit() : nullptr;
  // A null field, or one without a text edit, is left as it is.
  if (!edit) return;
  constexpr int kDocumentMargin = 6;
  edit->document()->setDocumentMargin(kDocumentMargin);
  // The heights follow the font: with a line spacing of 16 the edit may be from 16 + 2 * 6 = 28 to
  // 8 * 16 + 12 = 140 pixels high. The margin counts twice, above and below the text. The 8
  // matches the maxLines that both group pages give their entry, so the two must change together.
  const int line = edit->fontMetrics().lineSpacing();
  edit->setMinimumHeight(line + 2 * kDocumentMargin);
  edit->setMaximumHeight(8 * line + 2 * kDocumentMargin);
  if (auto* layout = field->layout()) layout->setContentsMargins(8, 6, 4, 6);
  field->growWithText();
}

// The order of construction matters: refresh() uses _appBar, _create and _members without checking
// them, and memberOptions() hands over _invitation, so all four must exist before their first use.
CreateNewGroupWidget::CreateNewGroupWidget(QStringList memberGuids,
                                           std::function<void(QString)> onGroupCreated,
                                           GroupType groupType, QWidget* parent)
    : QWidget(parent),
      _builder(memberGuids, creatorGuid(), groupType),
      _onGroupCreated(std::move(onGroupCreated)) {
  setObjectName(QStringLiteral("createNewGroup"));
  const auto s = l10n::S::current();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  _create = new QPushButton(s->create());
  _create->setObjectName(QStringLiteral("createButton"));
  _create->setFlat(true);
  connect(_create, &QPushButton::clicked, this, [this] {
    runDetached(_performCreate(), QStringLiteral("CreateNewGroupWidget._performCreate"));
  });
  _appBar = new AccountAppBar(ui_functions::backButton(this, true), newGroupTypeTitle(groupType),
                              {_create});
  layout->addWidget(_appBar);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* body = new QWidget;
  _body = new QVBoxLayout(body);
  _body->setContentsMargins(0, 0, 0, 12);
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);

  QPointer<CreateNewGroupWidget> self(this);
  // There is no group yet, so the avatar gets a null group and an empty name, and its edits come
  // back through the two callbacks.
  _avatar = new GroupAvatarWidget(
      nullptr, QString(), true,
      [self](std::optional<QByteArray> image) {
        if (!self) return;
        self->_builder.setImage(std::move(image));
        self->refresh();
      },
      [self](QString name) {
        if (!self) return;
        self->_builder.setName(std::move(name));
        self->refresh();
      });
  _body->addWidget(_avatar);

  CustomTextEntryOptions invitation;
  invitation.minLines = 1;
  invitation.maxLines = 8;
  invitation.hintText = s->groupInvitatonMessage();
  // The entry is not added to _body here: it reaches the page as the header of the member card,
  // through memberOptions().
  _invitation = new CustomTextEntryWidget(invitation);
  _invitation->setObjectName(QStringLiteral("invitationField"));
  fitInvitationToText(_invitation);

  _members = new GroupMemberListWidget(memberOptions());
  _body->addWidget(_members);
  // Needs _members in the column already, because the cards are placed behind it. The stretch is
  // added afterwards, so it stays below the cards and keeps the content at the top.
  rebuildTypeCards();
  _body->addStretch(1);
  refresh();
}

CreateNewGroupWidget::~CreateNewGroupWidget() = default;

// A press that no child widget takes ends up here and removes the focus from the entry being typed
// in.
void CreateNewGroupWidget::mousePressEvent(QMouseEvent* event) {
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  QWidget::mousePressEvent(event);
}

// The type is set first because the checkmark, the title and the member options are all read back
// from the builder.
void CreateNewGroupWidget::selectType(GroupType type) {
  _builder.setType(type);
  rebuildTypeCards();
  refresh();
}

void CreateNewGroupWidget::rebuildTypeCards() {
  // Deleting the cards also takes them out of the layout. Both pointers are cleared at once, since
  // the return for non-business tenants would otherwise leave them dangling for typeCard() and
  // typeHelpCard().
  delete _typeCard;
  delete _typeHelpCard;
  _typeCard = nullptr;
  _typeHelpCard = nullptr;
  if (!services::isBusinessTenant()) return;
  const auto s = l10n::S::current();
  QPointer<CreateNewGroupWidget> self(this);
  QList<QWidget*> typeRows;
  QList<QWidget*> helpRows;
  for (const GroupType type : {GroupType::regular, GroupType::announcement}) {
    CustomListTileOptions row;
    row.title = groupTypeLocalized(type);
    if (type == _builder.type()) row.trailing = PlatformIcons::icon(QStringLiteral("checkmark"));
    // Queued, so that this handler has returned before selectType() deletes the tile that called
    // it. The pointer is tested twice because the page can also go away between the tap and the
    // queued call.
    row.onTap = [self, type] {
      // The row is among the widgets the switch rebuilds.
      if (self)
        QMetaObject::invokeMethod(
            self.data(),
            [self, type] {
              if (self) self->selectType(type);
            },
            Qt::QueuedConnection);
    };
    auto* tile = new CustomListTile(row);
    tile->setObjectName(QStringLiteral("groupTypeRow_") + enumName(type));
    typeRows << tile;
    auto* help = new QLabel(groupTypeLocalized(type) + QLatin1Char(' ') +
                            groupTypeDescriptionLocalized(type));
    help->setWordWrap(true);
    help->setContentsMargins(16, 8, 16, 8);
    helpRows << help;
  }
  _typeCard = new GroupedWidget(typeRows, s->groupType());
  _typeCard->setObjectName(QStringLiteral("groupTypeCard"));
  _typeCard->setContentsMargins(0, 12, 0, 0);
  _typeHelpCard = new GroupedWidget(helpRows, s->groupTypeHelpTitle());
  _typeHelpCard->setObjectName(QStringLiteral("groupTypeHelpCard"));
  _typeHelpCard->setContentsMargins(0, 16, 0, 0);
  // In the constructor the avatar is at 0 and the member card at 1, so the cards go to 2 and 3.
  // Later rebuilds find the same place again.
  const int at = _body->indexOf(_members) + 1;
  _body->insertWidget(at, _typeCard);
  _body->insertWidget(at + 1, _typeHelpCard);
}

// Takes a fresh copy of the builder's state at each call, but passes the same invitation entry, so
// typed text is not lost.
GroupMemberListOptions CreateNewGroupWidget::memberOptions() {
  GroupMemberListOptions members;
  members.header = _invitation;
  members.members = _builder.members();
  members.administrators = _builder.administrators();
  members.ownerGuid = _builder.ownerGuid();
  members.groupType = _builder.type();
  QPointer<CreateNewGroupWidget> self(this);
  members.onRemoveMember = [self](QString guid) {
    if (!self) return;
    self->_builder.removeMember(guid);
    self->refresh(false);
  };
  members.onToggleAdmin = [self](QString guid) {
    if (!self) return;
    self->_builder.toggleAdministrator(guid);
    self->refresh(false);
  };
  return members;
}

void CreateNewGroupWidget::refresh(bool redrawMembers) {
  _appBar->titleLabel()->setText(newGroupTypeTitle(_builder.type()));
  _create->setEnabled(_builder.canCreate());
  // The card's own handlers run inside its rows: it redraws itself after them.
  _members->setOptions(memberOptions(), redrawMembers);
}

QCoro::Task<> CreateNewGroupWidget::_performCreate() {
  // A successful beginCreate() needs an endCreate() if the creation fails, or later presses would
  // be turned away. After a success the page closes, so nothing is released.
  if (!_builder.beginCreate()) co_return;
  QPointer<CreateNewGroupWidget> self(this);
  _create->setEnabled(false);
  // A null group skips the controller and takes the same path as a failed creation, because
  // `added` is still false.
  const std::shared_ptr<Group> group = _builder.build();
  if (!group) createGroupLogger.severe(QStringLiteral("_performCreate: no group key"));
  bool added = false;
  if (group) {
    const std::optional<QString> invitation = NewGroupBuilder::invitationText(_invitation->text());
    auto adding = ChatController::instance().addNewGroupChat(group, invitation);
    added = co_await std::move(adding);
  }
  // The page may have been deleted during the wait, so no member may be touched before this test.
  if (!self) co_return;
  if (!added) {
    // The entries stay; another press may try again.
    _builder.endCreate();
    _create->setEnabled(_builder.canCreate());
    co_return;
  }
  // The GUID and the callback are copied to locals first, since closing the route may delete this
  // page; nothing after closeRouteOf() uses a member.
  const QString guid = group->guid();
  auto onCreated = _onGroupCreated;
  closeRouteOf(this);
  if (onCreated) onCreated(guid);
}

}  // namespace mervo
