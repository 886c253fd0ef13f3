/*
 * Finds out which kind of card a message carries and, for a Mervo card, brings a full contact into
 * the editing dialog. If the card converts to a contact, the dialog opens straight away. Otherwise
 * the reader is asked, the contact is looked up by its account guid, written into the message's
 * card, stored with the message and converted again. The lookup, the storing and the dialog go
 * through ContactViewerServices::current(), so an installed replacement serves all three.
 */
#include "ui/media/contact_viewer.h"

#include "controller/message_manager.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/contact_manager.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/contact.h"
#include "model/contact_conversions.h"
#include "model/vcard_content.h"
#include "ui/contacts/edit_contact_widget.h"
#include "ui/kernel/shared_colors.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QPointer>

namespace mervo {
namespace {

const Logger contactViewerLogger(QStringLiteral("ContactViewer"));

class ManagerContactViewerServices final : public ContactViewerServices {
 public:
  QCoro::Task<ContactSearchResult> findContactOnServer(QString guid) override {
    return ContactManager::instance().findContactOnServer(std::move(guid));
  }
  QCoro::Task<> updateMessageWithChat(std::shared_ptr<ChatMessage> message) override {
    return MessageManager::instance().updateMessageWithChat(std::move(message));
  }
  QCoro::Task<> editContact(std::shared_ptr<Contact> contact, QColor barrier) override {
    return EditContactDialog::show(std::move(contact), barrier, true);
  }
};

std::shared_ptr<ContactViewerServices>& installedContactViewerServices() {
  static std::shared_ptr<ContactViewerServices> services;
  return services;
}

// The card of the message, in the message's own data (edits stay on it).
VCardContent* cardOf(const std::shared_ptr<ChatMessage>& message) {
  // The pointer leads into the message, so it is valid only as long as the message keeps this
  // data; previewMervoContact() fetches it again after its waits.
  if (!message || !message->chatMessageData || !message->chatMessageData->vCard) return nullptr;
  return &*message->chatMessageData->vCard;
}

}  // namespace

ContactViewerServices& ContactViewerServices::current() {
  static ManagerContactViewerServices managers;
  auto& installed = installedContactViewerServices();
  return installed ? *installed : static_cast<ContactViewerServices&>(managers);
}

// Installing a null pointer brings the managers back.
void ContactViewerServices::install(std::shared_ptr<ContactViewerServices> services) {
  installedContactViewerServices() = std::move(services);
}

namespace contact_viewer {

QCoro::Task<> previewContact(QWidget* context, std::shared_ptr<ChatMessage> message) {
  const VCardContent* card = cardOf(message);
  contactViewerLogger.fine(QStringLiteral("previewContact: \n") +
                           (card ? card->vCardData.value_or(QString()) : QString()) + u'\n');
  if (!card) co_return;
  if (card->isMervoContact) {
    auto previewing = previewMervoContact(context, message);
    co_await std::move(previewing);
  } else {
    auto previewing = previewABContact(message);
    co_await std::move(previewing);
  }
}

QCoro::Task<> previewMervoContact(QWidget* context, std::shared_ptr<ChatMessage> message) {
  // The widget may be closed while the question and the lookup are running; guard.data() then
  // gives null instead of a dangling pointer.
  const QPointer<QWidget> guard(context);
  VCardContent* card = cardOf(message);
  if (!card) co_return;
  if (std::shared_ptr<Contact> contact = ContactConversions::fromVCardContent(*card)) {
    auto editing = _editLocalContact(guard.data(), contact);
    co_await std::move(editing);
    co_return;
  }
  if (!card->accountGuid) co_return;
  // A copy, because the card is not to be relied on across the waits below.
  const QString accountGuid = *card->accountGuid;
  const auto s = l10n::S::current();
  bool load = false;
  // `load` stays false unless the default button is pressed, so any other way out of the dialog
  // ends the preview. The callback writes to a local of this coroutine, which lives on while the
  // dialog is awaited.
  auto asking = showAlertDialog(
      s->loadFromServer(), s->contactIncompleteMessage(),
      [&load](AlertDialogButton button) { load = button == AlertDialogButton::defaultButton; },
      s->contactIncompleteTitle(), AlertOptions{s->cancel()});
  co_await std::move(asking);
  if (!load) co_return;
  auto lookup = ContactViewerServices::current().findContactOnServer(accountGuid);
  const ContactSearchResult result = co_await std::move(lookup);
  const std::shared_ptr<Contact> found = foundContact(result, accountGuid);
  // A contact without a guid is treated like none found.
  if (!found || found->guid().isEmpty()) {
    auto failed = ui_functions::showCouldNotLoadFromServerDialog(Navigator::root());
    co_await std::move(failed);
    co_return;
  }
  // The message still holds the card: it was kept alive by this coroutine's argument.
  card = cardOf(message);
  if (!card) co_return;
  // Put into the message's own card and stored before editing, so that a later preview can convert
  // the card without asking the server.
  card->mervoContact = found;
  auto storing = ContactViewerServices::current().updateMessageWithChat(message);
  co_await std::move(storing);
  card = cardOf(message);
  if (!card) co_return;
  // Tried a second time with the loaded contact; if the card still does not convert, no dialog
  // opens.
  if (std::shared_ptr<Contact> contact = ContactConversions::fromVCardContent(*card)) {
    auto editing = _editLocalContact(guard.data(), contact);
    co_await std::move(editing);
  }
}

QCoro::Task<> previewABContact(std::shared_ptr<ChatMessage> /*message*/) {
  co_return;
}

QCoro::Task<> _editLocalContact(QWidget* context, std::shared_ptr<Contact> contact) {
  const QColor barrier = dialogBarrierColor(PlatformTheme::instance().isDarkMode(context));
  auto showing = ContactViewerServices::current().editContact(std::move(contact), barrier);
  co_await std::move(showing);
}

}  // namespace contact_viewer
}  // namespace mervo
