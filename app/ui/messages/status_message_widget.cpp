/*
 * Turns a group event into one sentence and shows it in a rounded label. statusText() works out
 * who acted and whom the event concerns, then picks the localized sentence for the action, while
 * statusLabelColors() and opaqueOverBackground() settle the colours. The widget fetches the
 * account, names, language and theme and applies these rules once, in its constructor; it does not
 * recompute them when one of these changes later.
 */
#include "ui/messages/status_message_widget.h"

#include "functions/name_directory.h"
#include "functions/name_functions.h"
#include "functions/text_format.h"
#include "generated/l10n/l10n.h"
#include "middleware/account_manager.h"
#include "middleware/settings/appearance_settings_manager.h"
#include "model/account.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/status_message_data.h"
#include "ui/messages/message_view_parts.h"
#include "ui/theme/platform_theme.h"

#include <QVBoxLayout>

namespace mervo {
namespace status_message_rules {
namespace {

QString statusFilled(const QString& format, const QList<FormatArg>& values) {
  return formatTextOrUnfilled(format, values, QStringLiteral("StatusMessageWidget"));
}

}  // namespace

// Account, contacts and strings come in as arguments, so the result can be checked without a
// signed-in account. Example: the own GUID is A, the actor B is a contact named Eva, the list
// holds C and the action is membersInvited. Then `you` is false, `known` and `withList` are true,
// and the sentence is membersInvitedByUserMessage with Eva and the name list.
QString statusText(const ChatMessage& message, const std::optional<QString>& ownGuid,
                   const NameDirectory& contacts, const l10n::S& s) {
  if (message.type != ChatMessageType::chatStatusMessage) return QStringLiteral("wrong type");
  if (!message.statusMessageData) return QStringLiteral("null-data");
  const StatusMessageData& data = *message.statusMessageData;

  // ownGuid is tested first because two empty optionals compare equal: without the test, an event
  // without an actor would count as one's own when nobody is signed in.
  const bool you = ownGuid && data.actorGuid == ownGuid;
  std::optional<QString> actorName;
  if (!you && data.actorGuid) {
    // An actor the contact store does not know counts as no actor.
    if (const auto contact = contacts.contactFromMemoryMap(*data.actorGuid)) {
      // A contact without a nickname still counts as known, with an empty name.
      actorName = contact->currentNickname.value_or(QString());
    }
  }
  const bool known = actorName.has_value();
  const QString actor = actorName.value_or(QString());
  // A missing list and an empty one are treated alike; both lead to the sentences without names.
  const bool withList = data.userGuids && !data.userGuids->isEmpty();
  const QString names = withList ? makeNameList(*data.userGuids, contacts) : QString();
  // True only if the own account is the single entry; a list of oneself and Ben goes through the
  // sentences with names.
  const bool onlyMe =
      withList && ownGuid && data.userGuids->size() == 1 && data.userGuids->first() == *ownGuid;
  const QString newName = data.additionalInfo.value_or(QString());

  // In the cases that tell the actor apart, `you` has to be tested before `known`: the name is not
  // looked up for the own account, so `known` is false there and the text would fall back to the
  // form without an actor.
  switch (data.action) {
    case ChatStatusAction::groupUpdated:
      if (you) return s.groupUpdatedByYou();
      return known ? statusFilled(s.groupUpdatedByUser(), {actor}) : s.groupUpdated();
    case ChatStatusAction::groupNameChanged:
      if (you) return statusFilled(s.groupNameChangedByYou(), {newName});
      return known ? statusFilled(s.groupNameChangedByTo(), {actor, newName})
                   : statusFilled(s.groupNameChangedTo(), {newName});
    case ChatStatusAction::groupImageChanged:
      if (you) return s.groupImageChangedByYou();
      return known ? statusFilled(s.groupImageChangedBy(), {actor}) : s.groupImageChanged();
    case ChatStatusAction::membersInvited:
      if (you) {
        return withList ? statusFilled(s.additionalMembersAddedByYou(), {names})
                        : s.additionalMembersWereInvitedByYou();
      }
      if (withList) {
        return known ? statusFilled(s.membersInvitedByUserMessage(), {actor, names})
                     : statusFilled(s.membersInvitedMessage(), {names});
      }
      return known ? statusFilled(s.additionalMembersInvitedByUserMessage(), {actor})
                   : s.additionalMembersInvitedMessage();
    // The actor plays no part here; only the list decides.
    case ChatStatusAction::membersJoined:
      if (onlyMe) return s.youJoinedTheGroup();
      return withList ? statusFilled(s.membersJoinedMessage(), {names}) : s.unknownMemberJoined();
    // If the own account is both the actor and the only member listed, it left by itself. For any
    // other actor the sentence says that the members left and does not name who acted.
    case ChatStatusAction::membersRemoved:
      if (you) {
        if (onlyMe) return s.youLeft();
        return withList ? statusFilled(s.membersRemovedByYou(), {names})
                        : s.membersWereRemovedByYou();
      }
      return withList ? statusFilled(s.membersLeftMessage(), {names}) : s.unknownMemberLeft();
    case ChatStatusAction::adminsAdded:
      if (you) {
        return withList ? statusFilled(s.additionalAdminsAddedByYou(), {names})
                        : s.additionalAdminsWereAddedByYou();
      }
      if (withList) {
        return known ? statusFilled(s.adminsAddedByUserMessage(), {actor, names})
                     : statusFilled(s.adminsAddedMessage(), {names});
      }
      return known ? statusFilled(s.additionalAdminsAddedByUserMessage(), {actor})
                   : s.additionalAdminsAddedMessage();
    case ChatStatusAction::adminsRemoved:
      if (you) {
        return withList ? statusFilled(s.adminsRemovedByYou(), {names})
                        : s.adminsWereRemovedByYou();
      }
      if (withList) {
        return known ? statusFilled(s.adminsRemovedByUserMessage(), {actor, names})
                     : statusFilled(s.adminsRemovedMessage(), {names});
      }
      return known ? statusFilled(s.someAdminsRemovedByUserMessage(), {actor})
                   : s.someAdminsRemovedMessage();
    case ChatStatusAction::groupDeleted:
      return QStringLiteral("bla");
  }
  // The cases above all return, so this is reached only by a value outside the enumerators.
  return QStringLiteral("wrong type");
}

// The dark background has full alpha from the start, so `opaque` changes only the light one, from
// 128, about half, to 255.
StatusLabelColors statusLabelColors(bool dark, bool opaque) {
  StatusLabelColors colors;
  if (dark) {
    colors.background = QColor::fromRgba(0xFF232323);
    colors.text = QColor::fromRgba(0xFFF4F5F7);
  } else {
    colors.background = QColor::fromRgba(0xFFB6BABF);
    colors.background.setAlpha(128);
    colors.text = Qt::black;
  }
  // Has to follow the branches, since the light one sets the alpha to 128.
  if (opaque) colors.background.setAlpha(255);
  return colors;
}

// Without a background image the result is false and the blur setting is not consulted.
bool opaqueOverBackground(const Chat* chat) {
  const AppearanceSettingsManager& settings = AppearanceSettingsManager::instance();
  return settings.backgroundImageForChat(chat).has_value() &&
         !settings.shouldBlurBackgroundImageForChat(chat);
}

}  // namespace status_message_rules

StatusMessageWidget::StatusMessageWidget(std::shared_ptr<Chat> chat,
                                         std::shared_ptr<ChatMessage> message, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("statusMessage"));
  std::optional<QString> ownGuid;
  // With no current account ownGuid stays empty, and the event is told as an outsider would see
  // it.
  if (const auto account = AccountManager::instance().currentAccount()) ownGuid = account->guid();
  const QString text = status_message_rules::statusText(
      *message, ownGuid, NameDirectory::instance(), *l10n::S::current());
  const auto colors = status_message_rules::statusLabelColors(
      PlatformTheme::instance().isDarkMode(this),
      status_message_rules::opaqueOverBackground(chat.get()));
  _label = new RoundedTextLabel(text, colors.background, colors.text, 8, QMargins(16, 8, 16, 8));
  _label->setObjectName(QStringLiteral("statusLabel"));
  _label->setFont(message_view_parts::labelMediumFont(this));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(message_view_parts::centredInRow(_label, QMargins(8, 4, 8, 4)));
}

}  // namespace mervo
