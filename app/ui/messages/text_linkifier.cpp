/*
 * Splits a message text into plain and link elements, renders them as rich text and acts on a
 * chosen link. linkify() starts with one plain element and runs the detectors one after another;
 * each looks only at what is still plain, so a later one cannot break up an earlier find.
 * richText() writes each link's index into its anchor, so the caller needs the same element list
 * to get from a clicked anchor to the element for activate().
 */
#include "ui/messages/text_linkifier.h"

#include "functions/async.h"
#include "functions/name_functions.h"
#include "functions/phone_number_module.h"
#include "generated/l10n/l10n.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/widgets/alert_dialog.h"

#include <QLocale>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace mervo {
namespace {

// Start and length count UTF-16 code units within the one element searched, not within the whole
// message.
struct FoundLink {
  qsizetype start = 0;
  qsizetype length = 0;
  LinkElement element;
};
using LinkFinder = std::function<std::vector<FoundLink>(const QString& text)>;

// Splits every plain-text element at what `find` reports; other elements pass unchanged.
LinkElements splitTextElements(const LinkElements& elements, const LinkFinder& find) {
  LinkElements out;
  for (const LinkElement& element : elements) {
    if (element.kind != LinkElementKind::text) {
      out.push_back(element);
      continue;
    }
    qsizetype at = 0;
    for (const FoundLink& found : find(element.text)) {
      // Finders must report in ascending order. A find that overlaps the previous one or runs past
      // the text is dropped: after a link over 0 to 5, one starting at 3 is skipped.
      if (found.start < at || found.start + found.length > element.text.size()) continue;
      if (found.start > at)
        out.push_back(LinkElement::plain(element.text.mid(at, found.start - at)));
      out.push_back(found.element);
      at = found.start + found.length;
    }
    // Still 0 means that no link was accepted, so the element passes whole. A text that ends with
    // a link gets no empty element behind it.
    if (at == 0) {
      out.push_back(element);
    } else if (at < element.text.size()) {
      out.push_back(LinkElement::plain(element.text.mid(at)));
    }
  }
  return out;
}

std::vector<FoundLink> findEmails(const QString& text) {
  // Not inside a URL ("https://user@host"), which the URL detector after this one takes whole.
  static const QRegularExpression pattern(
      QStringLiteral(R"((?<![\w/:.%+-])[\w.%+-]+@[\w-]+(?:\.[\w-]+)*\.\w{2,})"),
      QRegularExpression::UseUnicodePropertiesOption);
  std::vector<FoundLink> found;
  for (auto it = pattern.globalMatch(text); it.hasNext();) {
    const auto match = it.next();
    const QString address = match.captured(0);
    found.push_back({match.capturedStart(0),
                     match.capturedLength(0),
                     {LinkElementKind::email, address, QStringLiteral("mailto:") + address, {}}});
  }
  return found;
}

std::vector<FoundLink> findUrls(const QString& text) {
  static const QRegularExpression pattern(
      QStringLiteral(R"(\bhttps?://\S+)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  std::vector<FoundLink> found;
  for (auto it = pattern.globalMatch(text); it.hasNext();) {
    const auto match = it.next();
    QString url = match.captured(0);
    // The pattern runs up to the next white space and so takes in a full stop that ends the
    // sentence. The length below is that of the shortened URL, which leaves the full stop as plain
    // text.
    if (url.endsWith(u'.')) url.chop(1);
    // A scheme alone is no link.
    if (url.indexOf(QStringLiteral("://")) + 3 >= url.size()) continue;
    found.push_back({match.capturedStart(0), url.size(), {LinkElementKind::url, url, url, {}}});
  }
  return found;
}

// The region is copied into the returned function, which may therefore outlive the caller's
// string.
LinkFinder phoneFinder(const QString& region) {
  return [region](const QString& text) {
    std::vector<FoundLink> found;
    // Without the module, numbers stay plain text (its load failure is logged once).
    const PhoneNumberModule* module = phoneNumberModule();
    if (!module) return found;
    // Kept for the whole loop, because each match's offset is converted by decoding the bytes
    // before it: after "é " the offset is 3 bytes but 2 code units.
    const QByteArray utf8 = text.toUtf8();
    const std::string input(utf8.constData(), size_t(utf8.size()));
    for (const PhoneNumberMatch& match : module->findNumbers(input, region.toStdString())) {
      // The matcher counts UTF-8 bytes; QString counts UTF-16 code units.
      const qsizetype start = QString::fromUtf8(utf8.constData(), qsizetype(match.start)).size();
      // The number as written is what the reader sees; only the target uses the E.164 form.
      const QString written = QString::fromStdString(match.written);
      found.push_back({start,
                       written.size(),
                       {LinkElementKind::phone,
                        written,
                        QStringLiteral("tel:") + QString::fromStdString(match.e164),
                        {}}});
    }
    return found;
  };
}

// The lower-cased text with, for each of its code units, the original code point's bounds.
struct LoweredText {
  QString text;
  std::vector<qsizetype> originalStart;
  std::vector<qsizetype> originalEnd;
};

// Lower-casing can change the length of a text, so positions in the result need not fit the
// original. If a code point at 3 with width 1 became two units, both would record start 3 and end
// 4.
LoweredText lowerCodePointByCodePoint(const QString& text) {
  LoweredText lowered;
  qsizetype i = 0;
  while (i < text.size()) {
    // A surrogate pair is lowered as a whole, since its halves mean nothing alone; an unpaired
    // surrogate counts as one unit.
    const qsizetype width =
        text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2
                                                                                               : 1;
    const QString part = text.mid(i, width).toLower();
    lowered.text += part;
    for (qsizetype k = 0; k < part.size(); ++k) {
      lowered.originalStart.push_back(i);
      lowered.originalEnd.push_back(i + width);
    }
    i += width;
  }
  return lowered;
}

}  // namespace

QString LinkElement::toString() const {
  switch (kind) {
    case LinkElementKind::mention:
      return QStringLiteral("MentionElement: '") + mention + QStringLiteral("' (") + text +
             QStringLiteral(")");
    case LinkElementKind::email:
      return QStringLiteral("EmailElement: '") + target + QStringLiteral("' (") + text +
             QStringLiteral(")");
    case LinkElementKind::url:
      return QStringLiteral("LinkElement: '") + target + QStringLiteral("' (") + text +
             QStringLiteral(")");
    case LinkElementKind::phone:
      return QStringLiteral("PhoneNumberElement: '") + target + QStringLiteral("' (") + text +
             QStringLiteral(")");
    case LinkElementKind::text:
      break;
  }
  return QStringLiteral("TextElement: '") + text + QStringLiteral("'");
}

namespace MentionLinkifier {

// Marks at most one mention per plain element. The range from checkMention() is taken as positions
// in the lower-cased text and mapped back, so the element keeps its original spelling.
LinkElements parse(const LinkElements& elements) {
  LinkElements out;
  for (const LinkElement& element : elements) {
    const std::optional<MentionRange> range =
        element.kind == LinkElementKind::text ? checkMention(element.text) : std::nullopt;
    if (!range || range->length <= 0) {
      out.push_back(element);
      continue;
    }
    const LoweredText lowered = lowerCodePointByCodePoint(element.text);
    const qsizetype last = range->start + range->length - 1;
    // A range outside the lowered text leaves the element unchanged; the lookups below would
    // otherwise read past the vectors.
    if (range->start < 0 || last >= qsizetype(lowered.originalStart.size())) {
      out.push_back(element);
      continue;
    }
    // Taking the start of the first unit and the end of the last one means that no code point is
    // cut in half.
    const qsizetype start = lowered.originalStart[size_t(range->start)];
    const qsizetype end = lowered.originalEnd[size_t(last)];
    if (start > 0) out.push_back(LinkElement::plain(element.text.left(start)));
    out.push_back(LinkElement::mentionOf(element.text.mid(start, end - start)));
    if (end < element.text.size()) out.push_back(LinkElement::plain(element.text.mid(end)));
  }
  return out;
}

}  // namespace MentionLinkifier

namespace text_linkifier {

void showMentionedAlert() {
  const auto s = l10n::S::current();
  runDetached(showAlertDialog(s->ok(), s->youWereMentioned(), nullptr, s->contextMenuInfo()),
              QStringLiteral("mention alert"));
}

// Codes of another length, such as "001" for the world, become "ZZ", which stands for an unknown
// region.
QString currentPhoneRegion() {
  const QString code = QLocale::territoryToCode(QLocale().territory());
  return code.size() == 2 ? code : QStringLiteral("ZZ");
}

// May be called repeatedly: call_once queues a single job, and the worker pool spares the caller
// the wait.
void warmUpPhoneFinder() {
  static std::once_flag started;
  std::call_once(started, [] {
    workerPool().start([] {
      if (const PhoneNumberModule* module = phoneNumberModule()) module->warmUp();
    });
  });
}

// An empty text still yields one plain element. The order matters: phone numbers come last, so
// digits inside an address or a URL that was already found are not taken for a number.
LinkElements linkify(const QString& text, bool withMentions, const QString& phoneRegion) {
  LinkElements elements{LinkElement::plain(text)};
  if (text.isEmpty()) return elements;
  if (withMentions) elements = MentionLinkifier::parse(elements);
  elements = splitTextElements(elements, findEmails);
  elements = splitTextElements(elements, findUrls);
  elements = splitTextElements(elements, phoneFinder(phoneRegion));
  return elements;
}

QString richText(const LinkElements& elements, const QString& linkColor) {
  QString html = QStringLiteral("<span style=\"white-space: pre-wrap;\">");
  for (size_t i = 0; i < elements.size(); ++i) {
    const LinkElement& element = elements[i];
    // Escaped so that characters such as "<" in a message appear as text and do not act as markup.
    const QString escaped = element.text.toHtmlEscaped();
    if (element.kind == LinkElementKind::text) {
      html += escaped;
    } else {
      html +=
          QStringLiteral("<a href=\"link:%1\" style=\"color: %2; text-decoration: underline;\">")
              .arg(i)
              .arg(linkColor) +
          escaped + QStringLiteral("</a>");
    }
  }
  html += QStringLiteral("</span>");
  // Has to come after the escaping, which would otherwise turn the inserted tags into visible
  // text.
  html.replace(u'\n', QStringLiteral("<br>"));
  return html;
}

void activate(const LinkElement& element) {
  switch (element.kind) {
    case LinkElementKind::text:
      return;
    case LinkElementKind::mention:
      showMentionedAlert();
      return;
    case LinkElementKind::email:
    case LinkElementKind::phone:
    case LinkElementKind::url:
      break;
  }
  // A target that fails strict URL parsing is ignored without a message. Plain text and mentions
  // have returned before this point.
  if (!QUrl(element.target, QUrl::StrictMode).isValid()) return;
  // E-mail and phone go to the system's application for their scheme.
  openUrl(element.text, element.target, QString(), element.kind != LinkElementKind::url);
}

}  // namespace text_linkifier
}  // namespace mervo
