// Our own vCard 3.0 writer: an address-book record with an identifier, a display name and an
// optional photo, written as a card that the vCard reader reads back (photo included).
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace mervo {

struct AddressBookContact {
  QString identifier;
  QString displayName;
  std::optional<QByteArray> photo;
};

// Lines end with CR LF: BEGIN, VERSION, PRODID, UID, an empty N, FN (trimmed and escaped,
// also when empty), PHOTO when there is a non-empty photo, REV (the current UTC time), END.
// The PHOTO line holds only its parameters; the base64 follows on continuation lines of one
// blank and at most 72 characters. Any other line longer than 75 characters is folded into
// continuation lines of one blank and at most 74 characters.
QString writeVCard30(const AddressBookContact& contact);

// The photo format named by the leading bytes: PNG, GIF, WEBP or BMP, else JPEG.
QString vCardPhotoType(const QByteArray& image);

}  // namespace mervo
