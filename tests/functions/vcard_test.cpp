/*
 * Covers the vCard reader from raw text to typed values. VCard::parse first joins folded lines,
 * and the accessors for names, phones, emails and the photo then work on the unfolded lines, so
 * the first test secures what the others build on. Photos are checked in two steps: the base64
 * behind a known PHOTO prefix gives bytes, and these bytes must then decode as an image.
 */
#include "functions/vcard.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace mervo::vcard_test {
namespace {

// Encodes a 3 by 2 image in a single colour. PNG is lossless, so a pixel can be compared exactly
// after the round trip.
QByteArray pngBytes() {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(QColor(10, 200, 30));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Our writer's form: a PHOTO line without value, the base64 on continuation lines of one blank
// and at most 72 characters, CR LF line ends.
QString ownWriterCard(const QByteArray& photo) {
  QString card = QStringLiteral(
      "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Mervo//EN\r\n"
      "UID:0:{6a0f3d8e-1111-4222-8333-444455556666}\r\nN:;;;;\r\n"
      "FN:Eva Berg\r\nPHOTO;TYPE=PNG;ENCODING=b:\r\n");
  const QString base64 = QString::fromLatin1(photo.toBase64());
  // A base64 text of 100 characters gives one line with 72 and one with 28, each behind a blank
  // that the parser has to drop again.
  for (qsizetype i = 0; i < base64.size(); i += 72) card += u' ' + base64.mid(i, 72) + "\r\n";
  card += QStringLiteral("REV:2024-03-05T10:00:00Z\r\nEND:VCARD\r\n");
  return card;
}

TEST(VCard, UnfoldsContinuationLinesWithoutInsertingAnything) {
  // Only the first blank or tab of a continuation line marks the fold: of the two blanks before
  // "two" one stays in the text, while the tab before "three" vanishes. CR LF and a bare LF may be
  // mixed, empty lines are dropped, and the last line needs no line end.
  const VCard card =
      VCard::parse(u"BEGIN:VCARD\r\nNOTE:one\r\n  two\r\n\tthree\nFN:E\r\n va\r\n\r\nEND:VCARD");
  EXPECT_EQ(card.lines(), (QStringList{"BEGIN:VCARD", "NOTE:one twothree", "FN:Eva", "END:VCARD"}));
  EXPECT_TRUE(VCard::parse(u"").lines().isEmpty());
  EXPECT_EQ(VCard::parse(u"A:1\rB:2").lines(), (QStringList{"A:1", "B:2"}));
}

TEST(VCard, PhotoOfOurOwnFoldedCard) {
  const QByteArray photo = pngBytes();
  ASSERT_GT(photo.toBase64().size(), 72);  // folded over more than one line
  const VCard card = VCard::parse(ownWriterCard(photo));
  EXPECT_EQ(imageDataFromVCard(card), photo);
  const auto image = imageFromVCard(card);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->size(), QSize(3, 2));
  EXPECT_EQ(image->pixelColor(1, 1), QColor(10, 200, 30));
}

TEST(VCard, PhotoPrefixes) {
  const QByteArray a("first"), b("second");
  const QString a64 = QString::fromLatin1(a.toBase64());
  const QString b64 = QString::fromLatin1(b.toBase64());
  for (const char* prefix :
       {"PHOTO;JPEG;ENCODING=BASE64:", "PHOTO;ENCODING=b;TYPE=JPEG:", "PHOTO;PNG;ENCODING=BASE64:",
        "PHOTO;ENCODING=b;TYPE=PNG:", "photo;encoding=B;type=png:", "PHOTO;TYPE=JPEG;ENCODING=b:",
        "PHOTO;TYPE=GIF;ENCODING=b:", "PHOTO;TYPE=WEBP;ENCODING=b:",
        "Photo;Type=Bmp;Encoding=B:"}) {
    const QString text =
        QStringLiteral("BEGIN:VCARD\r\nFN:x\r\n") + prefix + a64 + "\r\nEND:VCARD\r\n";
    EXPECT_EQ(imageDataFromVCard(VCard::parse(text)), a) << prefix;
  }
  // The first prefix in order wins, wherever its line is.
  const QString both = "PHOTO;ENCODING=b;TYPE=PNG:" + b64 + "\r\nPHOTO;JPEG;ENCODING=BASE64:" + a64;
  EXPECT_EQ(imageDataFromVCard(VCard::parse(both)), a);
  // Our writer's prefixes come after the four older ones.
  const QString own = "PHOTO;TYPE=JPEG;ENCODING=b:" + b64 + "\r\nPHOTO;PNG;ENCODING=BASE64:" + a64;
  EXPECT_EQ(imageDataFromVCard(VCard::parse(own)), a);

  EXPECT_FALSE(imageDataFromVCard(VCard::parse(u"BEGIN:VCARD\r\nFN:x\r\nEND:VCARD")));
  EXPECT_FALSE(imageDataFromVCard(VCard::parse(u"PHOTO;VALUE=uri:https://x/y.png")));
  EXPECT_FALSE(imageDataFromVCard(VCard::parse(u"PHOTO;ENCODING=b;TYPE=PNG:not*base64")));
  // Here the base64 is valid, but it decodes to the word "first", which is no picture, so the
  // refusal comes from the image step.
  EXPECT_FALSE(imageFromVCard(VCard::parse(QStringLiteral("PHOTO;ENCODING=b;TYPE=PNG:") + a64)));
}

TEST(VCard, NamesPhonesAndEmails) {
  // In the expected lists the value comes first and its types follow, whether they are written
  // with TYPE=, bare or in quotes. CELL,VOICE splits into two types, and the group name in
  // item1.TEL does not hide the number.
  const VCard card = VCard::parse(
      u"BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Eva;Maria;;\r\nFN:Berg\\, Eva\\nSales\r\n"
      u"TEL;TYPE=CELL,VOICE:+49 151 1234\r\nitem1.TEL;TYPE=\"home\":030 55\r\n"
      u"TEL;WORK;PREF:089 1\r\nTEL:07\r\nEMAIL;TYPE=INTERNET;TYPE=WORK:eva@example.org\r\n"
      u"END:VCARD\r\n");
  EXPECT_EQ(card.formattedName(), QString("Berg, Eva\nSales"));
  EXPECT_EQ(card.structuredName(), (QStringList{"Berg", "Eva", "Maria", "", ""}));
  EXPECT_EQ(card.typedTelephones(), (QList<QStringList>{{"+49 151 1234", "CELL", "VOICE"},
                                                        {"030 55", "home"},
                                                        {"089 1", "WORK", "PREF"},
                                                        {"07"}}));
  EXPECT_EQ(card.typedEmails(), (QList<QStringList>{{"eva@example.org", "INTERNET", "WORK"}}));

  // The escaped semicolon does not separate components, so the name stays one part, and a missing
  // FN is reported as no value.
  const VCard bare = VCard::parse(u"BEGIN:VCARD\r\nN:Berg\\;x\r\nEND:VCARD");
  EXPECT_FALSE(bare.formattedName().has_value());
  EXPECT_EQ(bare.structuredName(), (QStringList{"Berg;x"}));
  EXPECT_TRUE(bare.typedTelephones().isEmpty());
  EXPECT_TRUE(bare.typedEmails().isEmpty());
}

}  // namespace
}  // namespace mervo::vcard_test
