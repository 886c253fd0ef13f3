/*
 * Builds the text of a card by appending one property after another to a single string. Ordinary
 * lines go through appendFolded, which cuts them with chunkEnd, while the base64 of a photo is cut
 * in a loop of its own. The photo type is read from the image bytes, and its spelling and place in
 * the PHOTO line have to agree with the prefixes the reader looks for.
 */
#include "functions/vcard_writer.h"

#include "functions/date_time.h"
#include "functions/functions.h"

namespace mervo {
namespace {

constexpr QStringView kCrLf = u"\r\n";
constexpr qsizetype kLineLength = 75;
constexpr qsizetype kPhotoLineLength = 72;

// RFC 2426 text value: backslash, semicolon and comma escaped, line breaks as \n.
QString escapeText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\\' || c == u';' || c == u',') {
      out += u'\\';
      out += c;
    } else if (c == u'\r' || c == u'\n') {
      // CR LF is taken as one break, so it gives one "\n" and not two.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      out += QStringLiteral("\\n");
    } else {
      out += c;
    }
  }
  return out;
}

// A chunk end that does not split a surrogate pair.
qsizetype chunkEnd(const QString& line, qsizetype from, qsizetype length) {
  qsizetype end = std::min(line.size(), from + length);
  // Stepping back needs more than one unit in the chunk; otherwise it could become empty and the
  // loop in appendFolded would not advance.
  if (end < line.size() && end > from + 1 && line[end - 1].isHighSurrogate()) --end;
  return end;
}

void appendFolded(QString& out, const QString& line) {
  qsizetype end = chunkEnd(line, 0, kLineLength);
  out += QStringView(line).first(end);
  out += kCrLf;
  while (end < line.size()) {
    // The leading blank uses up one place, so a line of 160 characters is cut into 75, 74 and 11.
    const qsizetype next = chunkEnd(line, end, kLineLength - 1);
    out += u' ';
    out += QStringView(line).sliced(end, next - end);
    out += kCrLf;
    end = next;
  }
}

}  // namespace

QString vCardPhotoType(const QByteArray& image) {
  if (image.startsWith("\x89PNG")) return QStringLiteral("PNG");
  if (image.startsWith("GIF8")) return QStringLiteral("GIF");
  // RIFF is a container for several formats; the four bytes at offset 8 name its content.
  if (image.startsWith("RIFF") && image.mid(8, 4) == "WEBP") return QStringLiteral("WEBP");
  if (image.startsWith("BM")) return QStringLiteral("BMP");
  return QStringLiteral("JPEG");
}

QString writeVCard30(const AddressBookContact& contact) {
  QString out;
  appendFolded(out, QStringLiteral("BEGIN:VCARD"));
  appendFolded(out, QStringLiteral("VERSION:3.0"));
  appendFolded(out, QStringLiteral("PRODID:-//Mervo//Mervo desktop//EN"));
  appendFolded(out, QStringLiteral("UID:") + contact.identifier);
  appendFolded(out, QStringLiteral("N:;;;;"));
  appendFolded(out, QStringLiteral("FN:") + escapeText(contact.displayName.trimmed()));
  if (contact.photo && !contact.photo->isEmpty()) {
    out += QStringLiteral("PHOTO;TYPE=") + vCardPhotoType(*contact.photo) +
           QStringLiteral(";ENCODING=b:");
    out += kCrLf;
    const QString base64 = ovByteListToBase64String(*contact.photo);
    // 100 base64 characters give lines of 72 and 28.
    for (qsizetype i = 0; i < base64.size(); i += kPhotoLineLength) {
      out += u' ';
      out += QStringView(base64).sliced(i, std::min(kPhotoLineLength, base64.size() - i));
      out += kCrLf;
    }
  }
  appendFolded(out, QStringLiteral("REV:") + DateTime::nowUtc().toIso8601String());
  appendFolded(out, QStringLiteral("END:VCARD"));
  return out;
}

}  // namespace mervo
