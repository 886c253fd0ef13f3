/*
 * Turns vCard text into a list of unfolded lines and answers each query by scanning that list
 * again; nothing else is stored. Names and typed entries go through properties(), which matches a
 * property name, collects its type words and hands on the value still escaped, so that callers can
 * split it before they unescape it. The photo takes a separate path: a line is matched by its
 * literal beginning, then decoded from base64 and finally into an image.
 */
#include "functions/vcard.h"

#include "functions/functions.h"
#include "functions/image_functions.h"

#include <array>

namespace mervo {

namespace {

// The prefixes of other writers first, then those of our own writer, whose photo value starts
// on the continuation lines of an otherwise empty PHOTO line.
constexpr std::array<QStringView, 9> kPhotoPrefixes = {
    u"PHOTO;JPEG;ENCODING=BASE64:", u"PHOTO;ENCODING=b;TYPE=JPEG:", u"PHOTO;PNG;ENCODING=BASE64:",
    u"PHOTO;ENCODING=b;TYPE=PNG:",  u"PHOTO;TYPE=JPEG;ENCODING=b:", u"PHOTO;TYPE=PNG;ENCODING=b:",
    u"PHOTO;TYPE=GIF;ENCODING=b:",  u"PHOTO;TYPE=WEBP;ENCODING=b:", u"PHOTO;TYPE=BMP;ENCODING=b:",
};

// Splits at `separator` where it is not escaped by a backslash; the parts stay escaped.
QStringList splitUnescaped(QStringView text, QChar separator) {
  QStringList parts;
  QString current;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // The backslash and its partner are copied together, so an escaped separator never reaches the
    // comparison below: "a\;b;c" gives "a\;b" and "c". A single backslash at the very end is kept
    // as an ordinary character.
    if (c == u'\\' && i + 1 < text.size()) {
      current += c;
      current += text[++i];
    } else if (c == separator) {
      parts << current;
      current.clear();
    } else {
      current += c;
    }
  }
  // The last part is added even when empty, so empty text gives one empty part and ";;;;" gives
  // five.
  parts << current;
  return parts;
}

// RFC 2426 text escapes: \\ \; \, and \n or \N for a line break.
QString unescapeText(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\\' && i + 1 < text.size()) {
      const QChar next = text[++i];
      // Taking the pair at once keeps an escaped backslash before an "n" from turning into a line
      // break. A character without a meaning of its own after the backslash stands for itself.
      out += (next == u'n' || next == u'N') ? QChar(u'\n') : next;
    } else {
      out += c;
    }
  }
  return out;
}

// Splits the part before the value at ";" outside double quotes.
QStringList splitParameters(QStringView head) {
  QStringList parts;
  QString current;
  bool quoted = false;
  for (const QChar c : head) {
    if (c == u'"') {
      // The quotes stay in the part; properties() removes them from TYPE values.
      quoted = !quoted;
      current += c;
    } else if (c == u';' && !quoted) {
      parts << current;
      current.clear();
    } else {
      current += c;
    }
  }
  parts << current;
  return parts;
}

}  // namespace

VCard VCard::parse(QStringView text) {
  VCard card;
  qsizetype i = 0;
  while (i <= text.size()) {
    qsizetype end = i;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    const QStringView line = text.mid(i, end - i);
    if (!line.isEmpty() && (line.front() == u' ' || line.front() == u'\t') &&
        !card._lines.isEmpty()) {
      // Only the one folding character is dropped, since a second blank belongs to the content.
      // "AB", CR LF, " CD" becomes "ABCD".
      card._lines.back() += line.mid(1);
    } else if (!line.isEmpty()) {
      card._lines << line.toString();
    }
    if (end >= text.size()) break;
    // CR LF counts as one line end.
    i = end + ((text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1);
  }
  return card;
}

QList<VCard::Property> VCard::properties(QStringView name) const {
  QList<Property> found;
  for (const auto& line : _lines) {
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0) continue;
    // The split returns at least one part, so takeFirst() has something to take even when the line
    // starts with its colon.
    QStringList head = splitParameters(QStringView(line).left(colon));
    QString propertyName = head.takeFirst();
    // "item1.TEL": the group is not part of the name.
    if (const qsizetype dot = propertyName.lastIndexOf(u'.'); dot >= 0) {
      propertyName = propertyName.mid(dot + 1);
    }
    if (propertyName.compare(name, Qt::CaseInsensitive) != 0) continue;
    Property property{propertyName.toUpper(), {}, line.mid(colon + 1)};
    for (const auto& parameter : head) {
      const qsizetype equals = parameter.indexOf(u'=');
      if (equals < 0) {
        // vCard 2.1 writes bare type words: "TEL;CELL;PREF:...".
        if (!parameter.isEmpty()) property.types << parameter;
        continue;
      }
      if (parameter.left(equals).compare(u"TYPE", Qt::CaseInsensitive) != 0) continue;
      QString values = parameter.mid(equals + 1);
      // Quotes go before the split at commas, so TYPE="cell,voice" yields the two words cell and
      // voice.
      values.remove(u'"');
      for (const auto& type : values.split(u',', Qt::SkipEmptyParts)) property.types << type;
    }
    found << property;
  }
  return found;
}

std::optional<QString> VCard::formattedName() const {
  const auto found = properties(u"FN");
  if (found.isEmpty()) return std::nullopt;
  return unescapeText(found.front().value);
}

std::optional<QStringList> VCard::structuredName() const {
  const auto found = properties(u"N");
  if (found.isEmpty()) return std::nullopt;
  QStringList components;
  // Splitting has to come before unescaping: "Doe\;X;Ann" gives "Doe;X" and "Ann", while the
  // reverse order would cut it into three.
  for (const auto& part : splitUnescaped(found.front().value, u';')) {
    components << unescapeText(part);
  }
  return components;
}

QList<QStringList> VCard::typedEntries(QStringView name) const {
  QList<QStringList> entries;
  for (const auto& property : properties(name)) {
    // The value always takes the first place, so an entry without type words still has one
    // element.
    QStringList entry{unescapeText(property.value)};
    entry << property.types;
    entries << entry;
  }
  return entries;
}

QList<QStringList> VCard::typedTelephones() const {
  return typedEntries(u"TEL");
}
QList<QStringList> VCard::typedEmails() const {
  return typedEntries(u"EMAIL");
}

std::optional<QByteArray> imageDataFromVCard(const VCard& card) {
  // Prefixes form the outer loop, so their order in the table decides between several photos, not
  // the order of the lines.
  for (const QStringView prefix : kPhotoPrefixes) {
    for (const auto& line : card.lines()) {
      if (line.startsWith(prefix, Qt::CaseInsensitive)) {
        return ovByteListFromBase64String(line.mid(prefix.size()));
      }
    }
  }
  return std::nullopt;
}

std::optional<QImage> imageFromVCard(const VCard& card) {
  const auto bytes = imageDataFromVCard(card);
  // An empty result is treated like a missing photo and never reaches the decoder.
  if (!bytes || bytes->isEmpty()) return std::nullopt;
  QImage image = decodePicture(*bytes);
  if (image.isNull()) return std::nullopt;
  return image;
}

}  // namespace mervo
