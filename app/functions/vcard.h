// A small vCard reader (vCard 2.1, 3.0 and 4.0 content lines) and the photo of a card.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace mervo {

class VCard {
 public:
  // Splits the text into content lines (CR LF, LF or CR) and unfolds them: a line that starts
  // with a blank or a tab continues the one before it, joined without inserting anything.
  // Empty lines are dropped. Never fails; text that is no card simply has no properties.
  static VCard parse(QStringView text);

  // The unfolded content lines, in order.
  const QStringList& lines() const { return _lines; }

  // FN, unescaped; nothing without an FN line.
  std::optional<QString> formattedName() const;
  // The components of N, split at unescaped ";" and unescaped; nothing without an N line.
  std::optional<QStringList> structuredName() const;
  // One entry per TEL (EMAIL) line: the value followed by its type words, in order
  // ("TEL;TYPE=CELL,VOICE:+49 151" gives {"+49 151", "CELL", "VOICE"}).
  QList<QStringList> typedTelephones() const;
  QList<QStringList> typedEmails() const;

 private:
  struct Property {
    QString name;  // upper case, without group
    QStringList types;
    QString value;  // raw, after the first colon
  };
  QList<Property> properties(QStringView name) const;
  QList<QStringList> typedEntries(QStringView name) const;

  QStringList _lines;
};

// The photo bytes of a card: the base64 text after the first matching photo prefix (compared
// without regard to case; the first prefix found on any line wins); nothing when no line
// matches or the text is not base64.
std::optional<QByteArray> imageDataFromVCard(const VCard& card);
// The photo decoded for display; nothing without photo bytes or when they do not decode.
std::optional<QImage> imageFromVCard(const VCard& card);

}  // namespace mervo
