// Opens a contact card shared in a message: a Mervo user's card in the contact editing dialog
// (loading the user from the server first when the card lacks the keys); an address-book card
// has no viewer.
#pragma once

#include "api/contact_server_lookup.h"

#include <QColor>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class QWidget;

namespace mervo {

class ChatMessage;
class Contact;

// What the viewer asks of the managers and the contact screens: ContactManager, MessageManager
// and EditContactDialog unless a test installs another.
class ContactViewerServices : public ContactServerLookup {
 public:
  // Stores the message again and notifies its listeners.
  virtual QCoro::Task<> updateMessageWithChat(std::shared_ptr<ChatMessage> message) = 0;
  // The contact editing dialog over `barrier`; completes when it closes.
  virtual QCoro::Task<> editContact(std::shared_ptr<Contact> contact, QColor barrier) = 0;
  static ContactViewerServices& current();
  static void install(std::shared_ptr<ContactViewerServices> services);
};

namespace contact_viewer {

QCoro::Task<> previewContact(QWidget* context, std::shared_ptr<ChatMessage> message);
QCoro::Task<> previewMervoContact(QWidget* context, std::shared_ptr<ChatMessage> message);
// An address-book card: nothing to show.
QCoro::Task<> previewABContact(std::shared_ptr<ChatMessage> message);
// Completes when the editing dialog closes.
QCoro::Task<> _editLocalContact(QWidget* context, std::shared_ptr<Contact> contact);

}  // namespace contact_viewer
}  // namespace mervo
