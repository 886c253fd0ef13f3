// A vCard from a message or the address book, with its photo.
#include "fuzz_target.h"

#include "functions/vcard.h"

MERVO_FUZZ_TARGET(vcard) {
  const QString text = QString::fromUtf8(mervo::fuzz::bytesOf(data, size));
  const mervo::VCard card = mervo::VCard::parse(text);
  (void)card.formattedName();
  (void)card.structuredName();
  (void)card.typedTelephones();
  (void)card.typedEmails();
  (void)mervo::imageFromVCard(card);
}
