/*
 * Keeps the values being edited beside a private copy of the contact. The setters change only the
 * values; apply() turns them into local overrides on the copy, and save() applies once more before
 * handing the copy to the contact manager. With a null contact there is no copy and save() returns
 * false.
 */
#include "ui/contacts/edit_contact_presenter.h"

#include "middleware/contact_manager.h"
#include "model/contact.h"

namespace mervo {
namespace {

std::shared_ptr<Contact> deepCopy(const std::shared_ptr<Contact>& contact) {
  if (!contact) return nullptr;
  // The JSON round trip: a field copy would share the local overrides.
  return Contact::fromJson(contact->toJson());
}

}  // namespace

ContactEdit::ContactEdit(std::shared_ptr<Contact> contact, bool markAsVerified)
    : _original(std::move(contact)),
      _working(deepCopy(_original)),
      _markAsVerified(markAsVerified) {
  if (!_working) return;
  _nicknameText = _working->currentNickname();
  _notes = _working->localNotes();
  _imageBytes = _working->currentProfileImage();
}

void ContactEdit::apply() {
  if (!_working) return;
  const QString nickname = _nicknameText.trimmed();
  // An override is kept only if it differs from the contact's own name: with the nickname Ann,
  // typing " Ann " trims to Ann and clears it.
  if (!nickname.isEmpty() && nickname != _working->nickname().value_or(QString())) {
    _working->setLocalNickname(nickname);
  } else {
    _working->setLocalNickname(std::nullopt);
  }
  if (_notes && !_notes->isEmpty()) {
    _working->setLocalNotes(_notes->trimmed());
  } else {
    _working->setLocalNotes(std::nullopt);
  }
  // Fewer than 4 bytes count as no picture, and the contact's own profile picture needs no
  // override.
  if (!_imageBytes || _imageBytes->size() < 4 || *_imageBytes == _working->profileImage()) {
    _working->setLocalProfileImage(std::nullopt);
  } else {
    _working->setLocalProfileImage(_imageBytes);
  }
  if (_markAsVerified) _working->setTrustStatus(TrustStatus::verified);
}

QString ContactEdit::title() const {
  return _working ? _working->currentNickname() : QString();
}

void ContactEdit::removeLocalOverrides() {
  if (!_working) return;
  _working->removeLocalInfo();
  _imageBytes.reset();
  _nicknameText = _working->currentNickname();
}

void ContactEdit::undoImage() {
  if (!_working) return;
  _imageBytes = _working->currentProfileImage();
  _working->setLocalProfileImage(_imageBytes);
}

QCoro::Task<bool> ContactEdit::save() {
  apply();
  // Keeps the copy alive during the await; no member is used afterwards.
  std::shared_ptr<Contact> copy = _working;
  if (!copy) co_return false;
  const bool saved =
      co_await ContactManager::instance().updateLocalContactEntry(copy, true, true, true);
  co_return saved;
}

}  // namespace mervo
