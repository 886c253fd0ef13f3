/*
 * Decides which parts of the contact details page show and keeps the page current while it is
 * open. The contact and chat are looked up by GUID in read(), and stateChanged() repeats that
 * lookup and redraws; listeners, the poll and the button actions all lead there. open() starts the
 * listeners, the poll timer and, for some contacts, a server lookup, and close() ends the
 * listeners and the timer. Coroutines already running are not cancelled, so they hold a QPointer
 * and check it after each wait before touching the presenter.
 */
#include "ui/contacts/contact_page_presenter.h"

#include "controller/chat_controller.h"
#include "database/providers/contacts_db_provider.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/contact_manager.h"
#include "model/chat.h"
#include "model/contact.h"
#include "state/application_state.h"
#include "ui/contacts/contact_ports.h"
#include "ui/kernel/guarded_timer.h"

namespace mervo {
namespace {

const Logger contactWidgetLogger(QStringLiteral("ContactWidget"));

// Absent and empty values give no row, and these rows carry no tenant badge.
void addInfoRow(std::vector<ContactInfoRow>& rows, const QString& caption,
                const std::optional<QString>& value) {
  if (value && !value->isEmpty()) rows.push_back({caption, *value, std::nullopt});
}

}  // namespace

// A deleted or blocked contact never has the row, whatever the flags. Otherwise showChatButton
// outweighs hideButtonRow: with both set, the row shows.
bool ContactPageRules::showsButtonRow(const ContactPageFlags& flags, const Contact& contact) {
  if (contact.deleted() || contact.blocked()) return false;
  return !flags.hideButtonRow || flags.showChatButton;
}

bool ContactPageRules::showsEditButton(const ContactPageFlags& flags) {
  return !flags.hideButtonRow && !flags.showChatButton;
}

// The exact opposite of showsEditButton: the page has either the edit button or the close button,
// so a change to one condition must be made in the other.
bool ContactPageRules::closesWithCloseButton(const ContactPageFlags& flags) {
  return flags.hideButtonRow || flags.showChatButton;
}

// Icon and label name what a press will do, while red marks the present muted state.
ContactMuteButton ContactPageRules::muteButton(Contact& contact) {
  const auto s = l10n::S::current();
  if (contact.isMuted()) return {QStringLiteral("unmute"), s->unmute(), true};
  return {QStringLiteral("mute"), s->mute(), false};
}

QString ContactPageRules::blockLabel(const Contact& contact) {
  const auto s = l10n::S::current();
  return contact.blocked() ? s->unblockUser() : s->blockUser();
}

std::vector<ContactInfoRow> ContactPageRules::infoRows(const Contact& contact) {
  const auto s = l10n::S::current();
  std::vector<ContactInfoRow> rows;
  addInfoRow(rows, s->firstname(), contact.firstname());
  addInfoRow(rows, s->lastname(), contact.lastname());
  addInfoRow(rows, s->department(), contact.department());
  addInfoRow(rows, s->email(), contact.email());
  addInfoRow(rows, s->phone(), contact.phone());
  // The account ID is a plain string and its row needs the tenant badge, so it does not go through
  // addInfoRow. The placeholder set by lookUpOnServer is not empty and therefore shows as a row.
  if (!contact.accountId().isEmpty())
    rows.push_back({s->mervoID(), contact.accountId(), tenantIdent(contact)});
  return rows;
}

QString ContactPageRules::tenantIdent(const Contact& contact) {
  const std::optional<QString>& tenant = contact.tenant();
  return tenant && !tenant->isEmpty() ? *tenant : QStringLiteral("default");
}

ContactPagePresenter::ContactPagePresenter(QString contactGuid, ContactPageFlags flags,
                                           ContactActionHandler onActionButtonClicked,
                                           QObject* parent)
    : Presenter(parent),
      _guid(std::move(contactGuid)),
      _flags(flags),
      _onAction(std::move(onActionButtonClicked)) {
  // Fills the contact and chat at once, so that title() and the row rules can be used before
  // open().
  read();
}

ContactPagePresenter::~ContactPagePresenter() {
  close();
}

QString ContactPagePresenter::title() const {
  return _contact ? _contact->currentNickname() : QStringLiteral("⏳");
}

bool ContactPagePresenter::showsButtonRow() const {
  return _contact && ContactPageRules::showsButtonRow(_flags, *_contact);
}

// Replaces both pointers with what is held now, so _contact can become null on a later read; code
// using it has to check each time.
void ContactPagePresenter::read() {
  _contact = ContactManager::instance().getContactFromMemoryMap(_guid);
  if (!_contact) {
    contactWidgetLogger.warning(QStringLiteral("No contact in memory for ") + _guid);
  }
  _chat = ChatController::instance().chatWithGuid(_guid);
}

// Calls after the first do nothing until close(). The listeners are registered before read(), so a
// change in between is not lost.
void ContactPagePresenter::open() {
  if (_open) return;
  _open = true;
  QPointer<ContactPagePresenter> self(this);
  _providerListener.listen(&ContactsDbProvider::instance(), [self] {
    if (self) self->stateChanged();
  });
  _managerListener.listen(&ContactManager::instance(), [self] {
    if (self) self->stateChanged();
  });
  _timer = GuardedTimer::singleShot(this, kFirstPoll, [self] {
    if (self) self->pollFired();
  });
  read();
  // Company contacts are not looked up, nor is a contact missing from memory.
  if (_contact && _contact->contactType() != ContactType::company) {
    runDetached(lookUpOnServer(self, _guid), QStringLiteral("ContactWidget.findContactOnServer"));
  }
}

void ContactPagePresenter::close() {
  if (!_open) return;
  _open = false;
  // The QPointer is null when the timer object is already gone.
  if (_timer) _timer->deleteLater();
  _timer = nullptr;
  _providerListener.stop();
  _managerListener.stop();
}

void ContactPagePresenter::pollFired() {
  if (!_open) return;
  QPointer<ContactPagePresenter> self(this);
  // The next timer is set before the request starts, so a slow or failed request does not hold up
  // the poll. With the constants as they stand, polls fire about 5, 35 and 65 seconds after
  // open().
  _timer = GuardedTimer::singleShot(this, kPollInterval, [self] {
    if (self) self->pollFired();
  });
  runDetached(refreshOnlineState(self, _guid),
              QStringLiteral("ContactWidget.refreshOnlineStateFromServer"));
}

// The GUID is taken by value, so it lives in the coroutine's frame and does not depend on the
// presenter.
QCoro::Task<> ContactPagePresenter::lookUpOnServer(QPointer<ContactPagePresenter> self,
                                                   QString guid) {
  const ContactSearchResult result = co_await ContactManager::instance().findContactOnServer(guid);
  const std::shared_ptr<Contact> found = foundContact(result, guid);
  // Only a found contact with an empty account ID goes on. No result at all changes nothing, so a
  // failed lookup does not mark the contact as deleted.
  if (!self || !found || !found->accountId().isEmpty()) co_return;
  // In memory only: the server knows no user with this GUID.
  if (self->_contact) self->_contact->setAccountId(QString::fromLatin1(kDeletedAccountId));
  self->redraw();
}

QCoro::Task<> ContactPagePresenter::refreshOnlineState(QPointer<ContactPagePresenter> self,
                                                       QString guid) {
  co_await ContactManager::instance().refreshOnlineStateFromServer(guid);
  // The presenter can outlive close(), so being alive is not enough; a reply that arrives after
  // closing must not redraw.
  if (self && self->_open) self->stateChanged();
}

void ContactPagePresenter::stateChanged() {
  contactWidgetLogger.fine(QStringLiteral("----------==========> stateChanged for ") +
                           QString::number(reinterpret_cast<quintptr>(this), 16) +
                           QLatin1Char('!'));
  read();
  redraw();
}

// The caller's handler is asked first, and returning true replaces the built-in action. Otherwise
// chat and mute are carried out here, and other buttons only cause the refresh at the end. The
// GUID and the guarded pointers are copied to locals, since `this` may be gone after any co_await.
QCoro::Task<> ContactPagePresenter::buttonPressed(QWidget* context, InfoButton button) {
  QPointer<ContactPagePresenter> self(this);
  QPointer<QWidget> page(context);
  const QString guid = _guid;
  const bool handled = _onAction && _onAction(guid, button);
  if (!handled) {
    if (button == InfoButton::chat) {
      co_await ApplicationState::instance().gotoChatWithContactGuid(guid);
    } else if (button == InfoButton::mute) {
      // Muting works on the contact from the database, not on the one in memory. If there is none,
      // the method ends without a refresh.
      const std::shared_ptr<Contact> stored =
          co_await ContactManager::instance().getContactFromDb(guid);
      if (!self || !stored) co_return;
      ContactMuteActions* actions = ContactMuteActions::current();
      if (!actions) {
        contactWidgetLogger.warning(QStringLiteral("No mute actions installed"));
      } else {
        // page.data() is null if the widget was destroyed during the database read. The completion
        // can refresh before the task ends, so the call at the bottom may be a second refresh.
        auto toggling = actions->toggleMuteContact(page.data(), stored, [self] {
          if (self) self->stateChanged();
        });
        co_await std::move(toggling);
      }
    }
  }
  if (self) self->stateChanged();
}

QCoro::Task<> ContactPagePresenter::toggleBlockUnblock(QWidget* context) {
  QPointer<ContactPagePresenter> self(this);
  const std::shared_ptr<Contact> contact =
      ContactManager::instance().getContactFromMemoryMap(_guid);
  if (!contact) co_return;
  ContactMuteActions* actions = ContactMuteActions::current();
  if (!actions) {
    contactWidgetLogger.warning(QStringLiteral("No block actions installed"));
    co_return;
  }
  auto toggling = actions->toggleBlockUser(context, contact);
  const std::optional<bool> blocked = co_await std::move(toggling);
  // An empty result means the question was cancelled, and nothing changes.
  if (!self || !blocked) co_return;
  // The held contact is updated rather than the local one, because a read() while the question was
  // open may have replaced it.
  if (self->_contact) self->_contact->setBlocked(*blocked);
  self->stateChanged();
}

}  // namespace mervo
