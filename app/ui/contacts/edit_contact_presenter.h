// The contact editor's values without a window. The editor works on a deep copy of the contact:
// what it applies is seen only there until Save hands the copy to the contact manager, so a
// discarded nickname, picture or verified mark never reaches the shared contact.
#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

class Contact;

class ContactEdit {
 public:
  ContactEdit(std::shared_ptr<Contact> contact, bool markAsVerified);

  // The caller's object, left as it was until a save has merged the copy into the store.
  const std::shared_ptr<Contact>& original() const { return _original; }
  // The working copy the page shows.
  const std::shared_ptr<Contact>& working() const { return _working; }
  bool markAsVerified() const { return _markAsVerified; }

  const QString& nicknameText() const { return _nicknameText; }
  void setNicknameText(QString text) { _nicknameText = std::move(text); }
  const std::optional<QString>& notes() const { return _notes; }
  const std::optional<QByteArray>& imageBytes() const { return _imageBytes; }
  void setImageBytes(std::optional<QByteArray> bytes) { _imageBytes = std::move(bytes); }

  // The page's values onto the working copy (before every drawing and when saving).
  void apply();
  // The title: the copy's display name as applied.
  QString title() const;
  bool showsDeleteButton() const { return _imageBytes.has_value(); }
  // "delete": every local override goes, the nickname text returns to the plain name.
  void removeLocalOverrides();
  // "undo": the copy's current picture becomes its local picture again.
  void undoImage();

  // Applies and stores the copy (with the private index, notifying, into the maps); false when
  // the store refused it.
  QCoro::Task<bool> save();

 private:
  std::shared_ptr<Contact> _original;
  std::shared_ptr<Contact> _working;
  bool _markAsVerified;
  QString _nicknameText;
  std::optional<QString> _notes;
  std::optional<QByteArray> _imageBytes;
};

}  // namespace mervo
