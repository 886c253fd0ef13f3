/*
 * Turns a chat, its contact and the privacy settings into a plain description, and keeps the
 * presenter's online refresh running for as long as it is wanted. The description is computed anew
 * on each request and not cached, so a redraw is enough to pick up a change. initState() creates
 * the refresh, prepare() has it started after a build, and dispose() ends it for good.
 */
#include "ui/conversation/chat_stream_title_presenter.h"

#include "functions/date_texts.h"
#include "functions/name_functions.h"
#include "functions/text_format.h"
#include "generated/l10n/l10n.h"
#include "middleware/contact_manager.h"
#include "middleware/settings/privacy_settings_manager.h"
#include "model/chat.h"
#include "model/contact.h"
#include "model/group.h"
#include "model/model_services.h"
#include "model/private_chat.h"
#include "state/device_state.h"
#include "ui/chat_stream/online_state_refresh.h"

namespace mervo {
namespace chat_stream_title {
namespace {

QString inParentheses(const QString& text) {
  return QStringLiteral(" (") + text + QStringLiteral(")");
}

}  // namespace

QString _chatTitle(const Chat& chat, bool wide, bool compact) {
  const auto s = l10n::S::current();
  QString title;
  if (const auto* privateChat = dynamic_cast<const PrivateChat*>(&chat)) {
    if (chat.type == ChatType::system) {
      title = services::tenantUsername();
    } else {
      const std::shared_ptr<Contact> partner = privateChat->contact();
      QString name = partner ? partner->currentNickname() : QString();
      // A missing partner and an empty nickname both lead to the same substitute text.
      if (name.isEmpty()) name = s->anonymousGroup();
      QString shown = name;
      // An archived chat gets its own suffix further down, so the read-only one is left out for
      // it.
      if (chat.isReadOnly && !chat.isArchived) shown += inParentheses(s->readOnly());
      // With names hidden, whatever was put together above is replaced, the read-only suffix
      // included: wide and not compact gives the initials, the other combinations an empty text.
      if (!PrivacySettingsManager::instance().getShowAuthorNameInChat(&chat))
        shown = wide && !compact ? initialsFromName(name) : QString();
      title = shown;
    }
  } else if (const auto* group = dynamic_cast<const Group*>(&chat)) {
    title = group->name && !group->name->isEmpty() ? *group->name : s->anonymousGroup();
  } else {
    title = ContactManager::isSystemContact(chat.guid()) ? services::tenantUsername() : QString();
  }
  // These suffixes add up in this order, so a chat that is both deleted and archived carries two
  // pairs of parentheses.
  if (chat.isDeleted) title += inParentheses(s->deleted());
  if (chat.isArchived) title += inParentheses(s->archived());
  if (const auto* group = dynamic_cast<const Group*>(&chat); group && group->isLeft)
    title += inParentheses(s->readOnly());
  return title;
}

// Each early return means no second line at all. Hidden names also hide the status, since it
// belongs to the partner.
std::optional<QString> subtitle(const Chat& chat) {
  if (!dynamic_cast<const PrivateChat*>(&chat)) return std::nullopt;
  const PrivacySettingsManager& settings = PrivacySettingsManager::instance();
  if (!settings.getShowAuthorNameInChat(&chat)) return std::nullopt;
  const std::shared_ptr<Contact> contact = services::contactFromMemoryMap(chat.guid());
  if (!contact || !settings.getShouldShowOnlineStatusForChat(&chat)) return std::nullopt;
  const auto s = l10n::S::current();
  switch (contact->onlineStatus()) {
    case OnlineStatus::writing:
      // With typing indicators off, a writing partner is shown as online, which is still true
      // without revealing the typing.
      return settings.getShouldShowTypingIndicatorsForChat(&chat) ? s->statusIsWriting()
                                                                  : s->statusIsOnline();
    case OnlineStatus::online:
      return s->statusIsOnline();
    default:
      break;
  }
  const std::optional<DateTime>& lastOnline = contact->lastOnline();
  // Reached for partners not online now; an unknown or too old time gives no text.
  if (!lastOnline || isContactOnlineStatusTooOld(*lastOnline)) return std::nullopt;
  return formatTextOrUnfilled(s->statusLastOnline(), {nicelyFormattedDateTimeLong(*lastOnline)},
                              QStringLiteral("ChatStreamTitleWidget"));
}

ChatTitleDescription describe(const Chat& chat, bool wide, bool compact, bool infoEnabled) {
  ChatTitleDescription d;
  d.title = _chatTitle(chat, wide, compact);
  d.subtitle = subtitle(chat);
  // The exact opposite of textButton below: wide and compact together give start alignment and the
  // avatar row.
  d.alignStart = !wide || compact;
  d.tappable = chat.type != ChatType::system && infoEnabled;
  d.textButton = wide && !compact;
  const bool showName = PrivacySettingsManager::instance().getShowAuthorNameInChat(&chat);
  if (dynamic_cast<const PrivateChat*>(&chat) && chat.type == ChatType::private_) {
    d.avatar = TitleAvatar::contact;
    d.avatarShowsPicture = PrivacySettingsManager::instance().getShowAvatarInChat(&chat);
  } else if (chat.type == ChatType::system) {
    d.avatar = TitleAvatar::system;
  } else if (dynamic_cast<const Group*>(&chat)) {
    d.avatar = TitleAvatar::group;
  }
  // A stretch factor, set against the 80 the widget gives the title: 20 to 80 leaves the avatar a
  // fifth of the row.
  d.avatarFlex = showName ? 20 : 100;
  // A group keeps its title even when author names are hidden.
  d.rowShowsTitle = dynamic_cast<const Group*>(&chat) || showName;
  return d;
}

}  // namespace chat_stream_title

ChatStreamTitlePresenter::ChatStreamTitlePresenter(ChatTitleOptions options, QObject* parent)
    : Presenter(parent), _options(std::move(options)) {}

ChatStreamTitlePresenter::~ChatStreamTitlePresenter() {
  dispose();
}

void ChatStreamTitlePresenter::initState() {
  // A second call keeps the existing refresh. It is only created here; _handleListeners() starts
  // it.
  if (_refresh) return;
  QPointer<ChatStreamTitlePresenter> self = this;
  _refresh = new OnlineStateRefresh(
      _options.chat,
      [self] {
        if (self) self->redraw();
      },
      std::nullopt, this);
}

// Puts the start off until the build is over. _listenPending keeps further calls from queueing a
// second start while one is waiting.
void ChatStreamTitlePresenter::prepare() {
  if (_listenersAdded || _listenPending || _disposed) return;
  _listenPending = true;
  FrameScheduler::instance().postBuild(this, [this] {
    _listenPending = false;
    // Checked again because dispose() may have run between the request and this callback.
    if (!_disposed) _handleListeners();
  });
}

// Changes something only when the wanted state differs from _listenersAdded, so repeated calls in
// either direction are harmless. The refresh is created on demand if initState() has not run.
void ChatStreamTitlePresenter::_handleListeners(bool remove) {
  if (!_listenersAdded) {
    if (remove) return;
    _listenersAdded = true;
    if (!_refresh) initState();
    _refresh->start();
  } else if (remove) {
    _listenersAdded = false;
    _refresh->stop();
  }
}

void ChatStreamTitlePresenter::dispose() {
  if (_disposed) return;
  // Set first, so a start still waiting in prepare() finds it and does nothing. The refresh is
  // stopped directly as well, because _handleListeners(true) returns early when the listeners were
  // never added.
  _disposed = true;
  if (_refresh) _refresh->stop();
  _handleListeners(true);
}

ChatTitleDescription ChatStreamTitlePresenter::description() const {
  // Without a chat the defaults apply: empty title, no avatar, not tappable.
  if (!_options.chat) return {};
  return chat_stream_title::describe(*_options.chat, DeviceState::isTabletOrDesktop(),
                                     _options.compact, _options.active);
}

}  // namespace mervo
