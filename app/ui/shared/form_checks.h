// Checks the forms share: the e-mail address rule, the one international form of a phone
// number, a guard that lets only the latest of several asynchronous checks decide, and whether
// two pictures are the same object.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace mervo {

// The whole text is a "valid e-mail address" of the HTML standard (no blanks, no quoting, labels
// of letters, digits and inner hyphens of at most 63 characters).
bool isValidEmailAddress(const QString& text);

// The number as it is stored, requested and searched: empty for an empty number, a number that
// starts with "+" unchanged, else sanitizedIntlPhoneNumber of dial code and number.
QString internationalPhoneNumber(const QString& dialCode, const QString& number);

// Each check takes a ticket when it starts; only the result of the newest ticket counts.
class LatestCheckGuard {
 public:
  quint64 start() { return ++_latest; }
  bool isLatest(quint64 ticket) const { return ticket == _latest; }
  // Makes every running check stale.
  void invalidate() { ++_latest; }

 private:
  quint64 _latest = 0;
};

// Identity, not equality: copies of one array share its buffer, a newly read or picked picture
// has a buffer of its own. Both absent counts as the same.
bool isSamePicture(const std::optional<QByteArray>& a, const std::optional<QByteArray>& b);

}  // namespace mervo
