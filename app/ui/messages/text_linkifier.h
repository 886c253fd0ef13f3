// Links in the plain text of a message: the own account's mention (group chats only), e-mail
// addresses, URLs with an http or https scheme and phone numbers, in that order, each shown as
// written. Every target goes out through openUrl and its allow-list.
#pragma once

#include <QString>

#include <vector>

class QWidget;

namespace mervo {

enum class LinkElementKind { text, mention, email, url, phone };

struct LinkElement {
  LinkElementKind kind = LinkElementKind::text;
  // What is shown, exactly as written.
  QString text;
  // Where activation goes: "mailto:…", "tel:…", the URL as written; the mention as written.
  QString target;
  // Only a mention: the same characters as its text.
  QString mention;

  static LinkElement plain(QString text) {
    return {LinkElementKind::text, std::move(text), {}, {}};
  }
  static LinkElement mentionOf(const QString& written) {
    return {LinkElementKind::mention, written, written, written};
  }
  // "MentionElement: '@Eva' (@Eva)" for a mention.
  QString toString() const;
  friend bool operator==(const LinkElement&, const LinkElement&) = default;
};

using LinkElements = std::vector<LinkElement>;

namespace MentionLinkifier {
// The first mention of the own account in each plain-text element split out; the text after it
// is not searched again. The range is found in the lower-cased text and mapped back, since
// lower-casing can change lengths ("İ" becomes two code units).
LinkElements parse(const LinkElements& elements);
}  // namespace MentionLinkifier

namespace text_linkifier {

// The "You were mentioned." alert that a mention link shows.
void showMentionedAlert();

// The region of the current locale for phone numbers, "ZZ" when it names none.
QString currentPhoneRegion();
// Builds the phone number detector's patterns in a worker, once: they took the first message
// list's build about 9 ms on the event loop's thread.
void warmUpPhoneFinder();
// The detectors in order over the whole text; mentions only when asked (group chats).
LinkElements linkify(const QString& text, bool withMentions,
                     const QString& phoneRegion = currentPhoneRegion());
// Rich text for a QLabel: the elements escaped, links as anchors in the link style, each link's
// href "link:<index>" so that activation finds the element again.
QString richText(const LinkElements& elements, const QString& linkColor);
// A mention shows the "You were mentioned." alert; any other link goes to openUrl, and nothing
// happens when its target does not parse as a URI.
void activate(const LinkElement& element);

}  // namespace text_linkifier
}  // namespace mervo
