/*
 * Exercises the picture helpers: decoding, resizing, cropping, JPEG encoding, previews and
 * encrypted attachments. The plain TEST cases work on images built in memory, while the
 * ImageFilesTest cases write source files to a temporary directory, run the asynchronous calls
 * through test::runTask and, for attachments, decrypt the result to inspect it. The fixture
 * installs two process-wide settings, the temporary filename provider and the quality lookup, and
 * clears them again after each test. Several expected byte strings are computed with the helpers
 * themselves (encodeJpeg, resizeForSending, bicubicResize), so those checks pin which steps run
 * with which settings rather than the output of one encoder.
 */
#include "functions/image_functions.h"

#include "functions/errors.h"
#include "functions/file_functions.h"
#include "security/aes_crypto.h"

#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace mervo::image_functions_test {
namespace {

// Saves through an in-memory buffer, so no file is needed. A quality of -1 is Qt's default for the
// format. A failed save is recorded by EXPECT_TRUE and the test goes on with whatever bytes were
// written.
QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format, quality));
  return bytes;
}

// The three channels of the default colour differ, so swapped channels would show.
// BicubicKnownValues repeats the default as a literal, so change both together.
QImage filled(int w, int h, QColor color = QColor(90, 120, 150)) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

// Blocks of 1000 x 1000 pixels, each with its own colour.
QImage blocks(int w, int h) {
  // The pixels start uninitialised, and the loops paint all of them: a block is drawn whenever its
  // corner lies inside, and the painter clips the rest. 64 x 48 thus gets one block. Channels must
  // stay within 255, which allows bx up to 6 and by up to 4, that is 7000 x 5000 pixels.
  QImage image(w, h, QImage::Format_RGB32);
  QPainter painter(&image);
  for (int by = 0; by * 1000 < h; ++by) {
    for (int bx = 0; bx * 1000 < w; ++bx) {
      painter.fillRect(bx * 1000, by * 1000, 1000, 1000, QColor(40 * bx, 60 * by, 200));
    }
  }
  return image;
}

// A short write counts as a failure too. The destructor closes the file, so the bytes can be read
// back once this returns.
bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers from a map that a test can fill; a chat without an entry gets `standard`. The second
// argument of preset is fixed to false, so an entry of `highest` would also come back with the
// standard values, as the Presets test shows.
class FixedQuality : public SendImageQualityLookup {
 public:
  std::map<QString, QualityType> types;
  SendImageQuality sentImageQualityForChat(const QString& chatGuid) const override {
    const auto it = types.find(chatGuid);
    return SendImageQuality::preset(it == types.end() ? QualityType::standard : it->second, false);
  }
};

// Gives each test its own directory with a "cache" folder for plain working copies. Sources and
// results lie beside that folder, so cacheFiles() lists only what the code under test left behind.
class ImageFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir("cache");
    const QString cache = dir.filePath("cache");
    // The lambda holds its own copy of the path and so does not depend on a local that ends with
    // SetUp.
    setTemporaryFilenameProvider([cache](const QString& uuid) { return cache + "/" + uuid; });
    lookup = std::make_shared<FixedQuality>();
    lookup->types[QStringLiteral("chat-low")] = QualityType::low;
    SendImageQualityLookup::setInstance(lookup);
  }
  // Clearing the provider matters beyond tidiness: AttachmentImageFailures installs a lambda that
  // captures the fixture, which must not be called once the fixture is gone.
  void TearDown() override {
    setTemporaryFilenameProvider(nullptr);
    SendImageQualityLookup::setInstance(nullptr);
  }

  QString source(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(writeFile(path, bytes));
    return path;
  }
  // Deletes the previous output first, because a test may decrypt several files and must not read
  // an older result. The plain file lies outside "cache" and so does not disturb cacheFiles().
  QByteArray decrypted(const QString& encryptedPath) {
    const QString plain = dir.filePath("decrypted");
    QFile::remove(plain);
    EXPECT_EQ(test::runTask(crypto.decryptFile(plain, encryptedPath)), true);
    return readFile(plain);
  }
  QStringList cacheFiles() const { return QDir(dir.filePath("cache")).entryList(QDir::Files); }

  QTemporaryDir dir;
  std::shared_ptr<FixedQuality> lookup;
  // The same key and IV encrypt in the code under test and decrypt in decrypted(). Tests that need
  // a failing encryption build their own AesCrypto.
  AesCrypto crypto{AesCrypto::generateNewAesKey(), AesCrypto::generateNewIV()};
};

// The first number limits the longer side, the second is the JPEG quality. `highest` counts only
// when the second argument of preset is true; otherwise it falls back to the standard values.
TEST(SendImageQuality, Presets) {
  using Q = SendImageQuality;
  EXPECT_EQ(Q::preset(QualityType::low, false), (Q{1024, 80, QualityType::low}));
  EXPECT_EQ(Q::preset(QualityType::standard, false), (Q{1536, 90, QualityType::standard}));
  EXPECT_EQ(Q::preset(QualityType::high, false), (Q{2048, 100, QualityType::high}));
  EXPECT_EQ(Q::preset(QualityType::highest, false), Q::preset(QualityType::standard, false));
  EXPECT_EQ(Q::preset(QualityType::highest, true), (Q{10000, 100, QualityType::highest}));
  // No lookup is installed at this point, so this checks the answer given without one.
  EXPECT_EQ(SendImageQualityLookup::instance().sentImageQualityForChat("any"),
            Q::preset(QualityType::standard, false));
  EXPECT_EQ(enumName(QualityType::highest), "highest");
}

TEST(ImageResize, SizesForSending) {
  struct Case {
    int w, h;
    QualityType type;
    QSize expected;
  };
  // The longer side is brought down to the limit and the other follows in proportion: 3000 * 1024
  // / 4000 = 768. For 3000 x 10 the short side is 10 * 1024 / 3000 = 3.41, which becomes 3. 1024
  // and 1025 test both sides of the limit.
  const Case cases[] = {
      {4000, 3000, QualityType::low, {1024, 768}},
      {3000, 4000, QualityType::low, {768, 1024}},
      {1000, 800, QualityType::low, {1000, 800}},
      {4000, 4000, QualityType::standard, {1536, 1536}},
      {1024, 1024, QualityType::low, {1024, 1024}},
      {1025, 1025, QualityType::low, {1024, 1024}},
      {3000, 10, QualityType::low, {1024, 3}},  // the other side is truncated
      {20, 30, QualityType::high, {20, 30}},    // never enlarged
  };
  for (const auto& c : cases) {
    const QImage out = resizeForSending(filled(c.w, c.h), SendImageQuality::preset(c.type, false));
    EXPECT_EQ(out.size(), c.expected) << c.w << "x" << c.h;
  }
}

TEST(ImageResize, SendingResizeSamplesNearestNeighbour) {
  // A one-pixel checkerboard: any interpolation would give grey.
  QImage checker(2000, 1000, QImage::Format_RGB32);
  // Written through the raw scan line for speed. Format_RGB32 wants 0xff in the top byte, so both
  // colours carry it and can be compared whole with pixel().
  for (int y = 0; y < checker.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(checker.scanLine(y));
    for (int x = 0; x < checker.width(); ++x) line[x] = ((x + y) % 2) ? 0xffffffff : 0xff000000;
  }
  // 2000 to 1024 is not a whole ratio, so an interpolating filter would have to mix black and
  // white somewhere.
  const QImage small = resizeForSending(checker, SendImageQuality::preset(QualityType::low, false));
  ASSERT_EQ(small.size(), QSize(1024, 512));
  for (int y = 0; y < small.height(); ++y) {
    for (int x = 0; x < small.width(); ++x) {
      const QRgb p = small.pixel(x, y);
      ASSERT_TRUE(p == 0xffffffff || p == 0xff000000) << x << "," << y;
    }
  }
  // Colour blocks keep their exact colours, each where it was.
  const QImage out =
      resizeForSending(blocks(4000, 3000), SendImageQuality::preset(QualityType::low, false));
  ASSERT_EQ(out.size(), QSize(1024, 768));
  for (int bx = 0; bx < 4; ++bx) {
    for (int by = 0; by < 3; ++by) {
      // A block of 1000 source pixels covers 1000 * 1024 / 4000 = 256 output pixels, so adding 128
      // samples the middle of each block, well away from its borders.
      EXPECT_EQ(out.pixel(bx * 256 + 128, by * 256 + 128), qRgb(40 * bx, 60 * by, 200));
    }
  }
}

TEST(ImageResize, BicubicKnownValues) {
  // Upscaling the edge 0 | 255 by 2: Keys' cubic gives 0, 52, 203, 255 (bilinear: 0, 64, 191,
  // 255).
  QImage edge(2, 1, QImage::Format_RGB32);
  edge.setPixel(0, 0, qRgb(0, 0, 0));
  edge.setPixel(1, 0, qRgb(255, 255, 255));
  // The values fit Keys' kernel with a = -0.5 and the edge pixel repeated outwards. Output 1 lies
  // at source (1 + 0.5) / 2 - 0.5 = 0.25; the white pixels weigh 0.2266 and -0.0234, and 0.2031 *
  // 255 = 51.8 gives 52. Output 0 comes out negative, about -17.9, and must be clamped to 0.
  const QImage up = bicubicResize(edge, 4, 1);
  ASSERT_EQ(up.size(), QSize(4, 1));
  const int expectedUp[] = {0, 52, 203, 255};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(qRed(up.pixel(x, 0)), expectedUp[x]) << x;
    EXPECT_EQ(qBlue(up.pixel(x, 0)), expectedUp[x]) << x;
    EXPECT_EQ(qAlpha(up.pixel(x, 0)), 255);
  }
  // Halving 0 0 255 255: the widened filter gives 17 and 238.
  QImage ramp(4, 1, QImage::Format_RGB32);
  for (int x = 0; x < 4; ++x) ramp.setPixel(x, 0, x < 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  // When shrinking by 2 the kernel is stretched by 2. Output 0 is centred at source 0.5; the white
  // side weighs 0.2266 - 0.0703 - 0.0234 = 0.1328, divided by the weight sum of 2, and 0.0664 *
  // 255 = 16.9 gives 17. The other pixel mirrors it: 255 - 17 = 238.
  const QImage down = bicubicResize(ramp, 2, 1);
  EXPECT_EQ(qGreen(down.pixel(0, 0)), 17);
  EXPECT_EQ(qGreen(down.pixel(1, 0)), 238);
  // A flat picture stays flat, in both directions and at odd scales.
  const QImage flat = bicubicResize(filled(37, 23), 100, 7);
  ASSERT_EQ(flat.size(), QSize(100, 7));
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 100; ++x) ASSERT_EQ(flat.pixel(x, y), qRgb(90, 120, 150));
  }
  // Transparency stays premultiplied-consistent: no colour where there is no alpha.
  QImage clear(7, 7, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  clear.setPixel(3, 3, qRgba(255, 0, 0, 255));
  // Output (10, 10) lies at source 10.5 / 3 - 0.5 = 3 exactly, where the kernel weighs the red
  // pixel 1 and its neighbours 0, so red returns unchanged. Output (0, 0) is too far away to be
  // reached by it.
  const QImage spread = bicubicResize(clear, 21, 21);
  EXPECT_EQ(spread.pixel(0, 0), 0u);
  EXPECT_EQ(spread.pixel(10, 10), qRgba(255, 0, 0, 255));
  ASSERT_EQ(spread.format(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < 21; ++y) {
    // The stored values are read directly, because pixel() would convert them back from
    // premultiplied form and hide a channel above its alpha.
    const auto* line = reinterpret_cast<const QRgb*>(spread.constScanLine(y));
    for (int x = 0; x < 21; ++x) {
      // Premultiplied: no channel above its alpha (the negative lobes would push it there).
      ASSERT_LE(qRed(line[x]), qAlpha(line[x])) << x << "," << y;
    }
  }
  // A null picture gives a null result instead of an empty canvas of the wanted size.
  EXPECT_TRUE(bicubicResize(QImage(), 10, 10).isNull());
}

TEST_F(ImageFilesTest, AttachmentImageUnderLowPreset) {
  const QImage picture = blocks(4000, 3000);
  const QString path = source("big.jpg", encoded(picture, "JPEG", 95));
  const QString target = dir.filePath("att-landscape");
  // The chat guid selects the preset: "chat-low" is the entry made in SetUp, so the limit is 1024
  // and the quality 80.
  const auto size = test::runTask(generateAttachmentImage(target, "chat-low", crypto, path));
  ASSERT_TRUE(size.has_value());
  const QByteArray jpeg = decrypted(target);
  // The reported size is that of the plain JPEG, not of the encrypted file.
  // generateAttachmentVideo differs here and reports the encrypted size.
  EXPECT_EQ(*size, jpeg.size());
  EXPECT_EQ(QImage::fromData(jpeg).size(), QSize(1024, 768));
  // Exactly the nearest-neighbour resize encoded at quality 80.
  const QImage decodedSource = QImage::fromData(readFile(path));
  const auto low = SendImageQuality::preset(QualityType::low, false);
  EXPECT_EQ(jpeg, encodeJpeg(resizeForSending(decodedSource, low), 80));
  // The plain working copy is gone.
  EXPECT_TRUE(cacheFiles().isEmpty());

  const QString portrait = source("tall.jpg", encoded(blocks(3000, 4000), "JPEG", 95));
  test::runTask(
      generateAttachmentImage(dir.filePath("att-portrait"), "chat-low", crypto, portrait));
  EXPECT_EQ(QImage::fromData(decrypted(dir.filePath("att-portrait"))).size(), QSize(768, 1024));
}

TEST_F(ImageFilesTest, AttachmentImageKeepsSmallSizeAndSendsPngAsJpeg) {
  const QString path = source("small.png", encoded(filled(1000, 800), "PNG"));
  const QString target = dir.filePath("att");
  const auto size = test::runTask(generateAttachmentImage(target, "chat-low", crypto, path));
  const QByteArray jpeg = decrypted(target);
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(*size, jpeg.size());
  // JPEG data begins with FF D8 followed by the FF of the next marker, so this proves the PNG was
  // encoded anew and not passed through.
  EXPECT_TRUE(jpeg.startsWith("\xFF\xD8\xFF"));
  EXPECT_EQ(QImage::fromData(jpeg, "JPEG").size(), QSize(1000, 800));
  // Under the chat's default (`standard`) a square picture is limited by its height.
  const QString square = source("square.jpg", encoded(filled(4000, 4000), "JPEG"));
  // "other" has no entry in FixedQuality and so gets `standard`, whose limit is 1536.
  test::runTask(generateAttachmentImage(dir.filePath("att-square"), "other", crypto, square));
  EXPECT_EQ(QImage::fromData(decrypted(dir.filePath("att-square"))).size(), QSize(1536, 1536));
}

// Two kinds of failure are kept apart. A picture that cannot be decoded or encrypted gives 0,
// while a source that cannot be read or a working copy that cannot be written throws MervoError.
// Callers have to handle both.
TEST_F(ImageFilesTest, AttachmentImageFailures) {
  // Undecodable: 0, and nothing written.
  const QString junk = source("junk.jpg", QByteArray("no picture at all"));
  EXPECT_EQ(test::runTask(generateAttachmentImage(dir.filePath("a"), "c", crypto, junk)), 0);
  EXPECT_FALSE(QFile::exists(dir.filePath("a")));
  // A failing encryption: 0, and the working copy is removed all the same.
  const QString ok = source("ok.png", encoded(filled(10, 10), "PNG"));
  // AES keys are 16, 24 or 32 bytes long, so a key of 5 bytes makes the encryption fail after the
  // working copy has been written.
  const AesCrypto badKey(QByteArray(5, 'k'), AesCrypto::generateNewIV());
  EXPECT_EQ(test::runTask(generateAttachmentImage(dir.filePath("b"), "c", badKey, ok)), 0);
  EXPECT_TRUE(cacheFiles().isEmpty());
  // A source that cannot be read reaches the caller.
  EXPECT_THROW(test::runTask(generateAttachmentImage(dir.filePath("c"), "c", crypto,
                                                     dir.filePath("missing.jpg"))),
               MervoError);
  // So does a temporary file that cannot be written.
  setTemporaryFilenameProvider(
      [this](const QString& uuid) { return dir.filePath("no-such-dir/") + uuid; });
  // `ok` is readable and decodes, so the error can only come from writing into the directory that
  // does not exist.
  EXPECT_THROW(test::runTask(generateAttachmentImage(dir.filePath("d"), "c", crypto, ok)),
               MervoError);
}

// The order is essential: the fixture's provider is removed and the file functions are reset
// first, then directories are set, then ovInitFileFunctions takes them up. Only after that does
// newTemporaryFilename give a path.
TEST_F(ImageFilesTest, WithoutAProviderTheWorkingCopyGoesToThePerUserCache) {
  setTemporaryFilenameProvider(nullptr);
  resetFileFunctionsForTests();
  // Before the directories are known there is no place, never the shared temporary folder.
  EXPECT_TRUE(newTemporaryFilename(QStringLiteral("u")).isEmpty());
  const QString ok = source("ok.png", encoded(filled(10, 10), "PNG"));
  // With no place for the working copy the call throws; it does not fall back to another folder.
  EXPECT_THROW(test::runTask(generateAttachmentImage(dir.filePath("e"), "c", crypto, ok)),
               MervoError);
  setPlatformDirectoriesForTests(
      PlatformDirectories{dir.filePath("support"), dir.filePath("user-cache"), QDir::tempPath()});
  ASSERT_TRUE(test::runTask(ovInitFileFunctions()).value_or(false));
  EXPECT_EQ(newTemporaryFilename(QStringLiteral("u")), dir.filePath("user-cache/u"));
  EXPECT_GT(*test::runTask(generateAttachmentImage(dir.filePath("e"), "c", crypto, ok)), 0);
  // The directories belong to this test and vanish with the fixture, so this process-wide state
  // must be cleared for later tests.
  resetFileFunctionsForTests();
  setPlatformDirectoriesForTests(std::nullopt);
}

TEST_F(ImageFilesTest, AttachmentVideoIsEncryptedUnchanged) {
  const QByteArray video(100000, 'v');
  const QString path = source("clip.mp4", video);
  const QString target = dir.filePath("video-att");
  const auto size = test::runTask(generateAttachmentVideo(target, crypto, path));
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(*size, QFileInfo(target).size());
  // The padding adds between 1 and 16 bytes, so a length that is already a multiple of 16 grows by
  // a whole block: 100000 / 16 = 6250, and 6251 * 16 = 100016.
  EXPECT_EQ(*size, (video.size() / 16 + 1) * 16);
  EXPECT_EQ(decrypted(target), video);
  // A missing video gives 0, whereas a missing picture makes generateAttachmentImage throw.
  EXPECT_EQ(test::runTask(
                generateAttachmentVideo(dir.filePath("x"), crypto, dir.filePath("missing.mp4"))),
            0);
  const AesCrypto badKey(QByteArray(3, 'k'), AesCrypto::generateNewIV());
  EXPECT_EQ(test::runTask(generateAttachmentVideo(dir.filePath("y"), badKey, path)), 0);
}

TEST_F(ImageFilesTest, PreviewIsBicubicAt600) {
  QImage edge(300, 200, QImage::Format_RGB32);
  edge.fill(Qt::black);
  // The temporary painter is destroyed at the end of the statement, so painting has finished
  // before the image is encoded.
  QPainter(&edge).fillRect(150, 0, 150, 200, Qt::white);
  const QString path = source("edge.png", encoded(edge, "PNG"));
  test::LogCapture logs;
  // Two optionals are nested: the outer one comes from runTask, the inner one is the preview's own
  // result, empty when no preview could be made.
  const auto preview = test::runTask(previewImageFromImageFile(path));
  ASSERT_TRUE(preview.has_value() && preview->has_value());
  const QImage image = QImage::fromData(**preview);
  // Unlike pictures for sending, previews are also enlarged: the longer side becomes 600 and the
  // other 200 * 600 / 300 = 400.
  EXPECT_EQ(image.size(), QSize(600, 400));
  // Exactly our bicubic resize at quality 50.
  EXPECT_EQ(**preview, encodeJpeg(bicubicResize(edge, 600, 400), 50));
  EXPECT_EQ(logs.count(LogLevel::Fine, "previewImageFromImageFile: size: "), 1);
  EXPECT_TRUE(
      logs.contains("previewImageFromImageFile: size: " + QString::number((*preview)->size())));

  // For an upright picture the height is the longer side: 1000 becomes 600 and 500 becomes 300.
  const QString tall = source("tall.png", encoded(filled(500, 1000), "PNG"));
  const auto tallPreview = test::runTask(previewImageFromImageFile(tall));
  EXPECT_EQ(QImage::fromData(**tallPreview).size(), QSize(300, 600));
  // A PNG named .jpg: the JPEG decoder fails, recognition by content finds it.
  const QString misnamed = source("really-png.jpg", encoded(filled(60, 30), "PNG"));
  const auto misnamedPreview = test::runTask(previewImageFromImageFile(misnamed));
  EXPECT_EQ(QImage::fromData(**misnamedPreview).size(), QSize(600, 300));
}

TEST_F(ImageFilesTest, PreviewFailures) {
  test::LogCapture logs;
  const QString junk = source("junk.png", QByteArray("junk"));
  EXPECT_EQ(test::runTask(previewImageFromImageFile(junk)).value(), std::nullopt);
  // Must be checked before the missing file is tried, since that one logs. Undecodable bytes give
  // no preview and no record; a file that cannot be read gives no preview and one Severe record.
  EXPECT_TRUE(logs.records().empty());
  EXPECT_EQ(test::runTask(previewImageFromImageFile(dir.filePath("missing.png"))).value(),
            std::nullopt);
  EXPECT_EQ(logs.count(LogLevel::Severe, "previewImageFromImageFile failed, error = "), 1);
}

// A 64-byte run-length BMP that declares 1 x 30,000,000 pixels.
QByteArray hugeRleBmp() {
  // Everything starts as zero, so only the fields with another value are set below.
  QByteArray bmp(64, '\0');
  // BMP numbers are little-endian, so the low byte goes first: 30,000,000 is 0x01C9C380 and is
  // stored as 80 C3 C9 01.
  auto put32 = [&bmp](int at, quint32 value) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = char((value >> (8 * i)) & 0xff);
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, 64);            // file size
  // The file header, the info header and one palette entry of 4 bytes make 58, so the pixel data
  // must begin at bmp[58].
  put32(10, 14 + 40 + 4);  // pixel data offset
  put32(14, 40);           // info header size
  put32(18, 1);            // width
  put32(22, 30'000'000);   // height
  bmp[26] = 1;             // planes
  bmp[28] = 8;             // bits per pixel
  put32(30, 1);            // BI_RLE8
  put32(46, 1);            // one palette entry
  // In run-length data a zero byte starts an escape, and the 1 after it ends the bitmap. The
  // stream is therefore valid although it sets no pixel.
  bmp[58] = 0;             // end of bitmap
  bmp[59] = 1;
  return bmp;
}

TEST_F(ImageFilesTest, PicturesBeyondTheCapsAreRefusedUnread) {
  // The size error names the header's measures: the refusal comes before any pixel is read.
  QString error;
  EXPECT_TRUE(decodePicture(hugeRleBmp(), {}, &error).isNull());
  EXPECT_EQ(error, QStringLiteral("picture too large: 1 x 30000000"));
  test::LogCapture logs;
  const QString bomb = source("bomb.bmp", hugeRleBmp());
  // In contrast to undecodable junk, a picture refused for its size leaves a log record.
  EXPECT_EQ(test::runTask(previewImageFromImageFile(bomb)).value(), std::nullopt);
  EXPECT_TRUE(
      logs.contains(QStringLiteral("previewImageFromImageFile failed, error = picture too large")));
  EXPECT_EQ(test::runTask(generateAttachmentImage(dir.filePath("a"), "c", crypto, bomb)), 0);

  // A GIF whose frame is 2 x 2 but whose screen is 65,533 pixels wide (found by the fuzzer).
  const QByteArray gif = QByteArray::fromHex(
      "47494638399ffdffe300800000000000ffffff21f90400000000002c00000000020002000002020201003b");
  // Emptied so that the message of the first refusal cannot stand in for this one.
  error.clear();
  EXPECT_TRUE(decodePicture(gif, "gif", &error).isNull());
  EXPECT_EQ(error, QStringLiteral("picture too large: 65533 x 227"));

  // A large picture within the caps is halved first and still ends at 600 pixels.
  const QString wide = source("wide.png", encoded(filled(5000, 100), "PNG"));
  const auto preview = test::runTask(previewImageFromImageFile(wide));
  ASSERT_TRUE(preview.has_value() && preview->has_value());
  // The halving must not disturb the proportions: 100 * 600 / 5000 = 12.
  EXPECT_EQ(QImage::fromData(**preview).size(), QSize(600, 12));
}

TEST(ImageCompress, CompressImageToJpg) {
  const auto jpeg = test::runTask(compressImageToJpg(encoded(filled(40, 30), "PNG")));
  ASSERT_TRUE(jpeg.has_value() && jpeg->has_value());
  EXPECT_TRUE((*jpeg)->startsWith("\xFF\xD8\xFF"));
  // PNG is lossless, so the decoded input equals the filled image, and encoding that at quality 80
  // must give identical bytes.
  EXPECT_EQ(**jpeg, encodeJpeg(filled(40, 30), 80));
  EXPECT_EQ(test::runTask(compressImageToJpg(QByteArray("junk"))).value(), std::nullopt);
}

// All the bytes of a literal, its zeros too.
template <std::size_t N>
QByteArray literal(const char (&text)[N]) {
  // N counts the terminating zero of the literal, hence N - 1. Building the array from the pointer
  // alone would stop at the first zero, which comes right after "RIFF\x10".
  return QByteArray(text, qsizetype(N - 1));
}

// The signature picks the decoder; the picture is the one Qt finds by content, and bytes that
// only look like a format decode (or fail) as they would by content.
TEST(PictureFromData, DecodesByTheSignatureAsByContent) {
  const QImage picture = blocks(64, 48);
  struct Case {
    const char* writer;  // nullptr: the bytes are given
    QByteArray bytes;
    QByteArray format;
  };
  // With a writer, the bytes come from encoding `picture`; without one, they are fragments that no
  // decoder can turn into a picture. `format` is what pictureFormatOf must answer, and an empty
  // value does not mean undecodable: BMP still decodes.
  const Case cases[] = {
      {"PNG", {}, "png"},
      {"JPEG", {}, "jpeg"},
      {"WEBP", {}, "webp"},
      {"BMP", {}, ""},  // no signature of ours: by content
      {nullptr, QByteArray("GIF89a") + QByteArray(20, '\0'), "gif"},
      {nullptr, QByteArray("GIF87a"), "gif"},
      {nullptr, QByteArray("\xFF\xD8\xFF\xE0 cut short"), "jpeg"},
      {nullptr, literal("RIFF\x10\0\0\0WEBPVP8 "), "webp"},
      {nullptr, literal("RIFF\x10\0\0\0WAVEfmt "), ""},
      {nullptr, QByteArray("\x89PNG\r\n"), ""},  // too short for the signature
      {nullptr, {}, ""},
  };
  for (const Case& c : cases) {
    const QByteArray bytes = c.writer ? encoded(picture, c.writer) : c.bytes;
    SCOPED_TRACE(c.writer ? c.writer : bytes.toHex().constData());
    EXPECT_EQ(pictureFormatOf(bytes), c.format);
    const QImage ours = pictureFromData(bytes);
    EXPECT_EQ(ours, QImage::fromData(bytes));
    // Recognising a signature promises nothing about the content: the GIF, JPEG and WEBP fragments
    // are recognised yet give a null image.
    EXPECT_EQ(ours.isNull(), c.writer == nullptr);
    EXPECT_EQ(decodePicture(bytes), ours);
  }
}

// A picture wanted small decodes at the decoder's smallest reduction that still covers the
// size, in the picture's aspect and colours; other formats and sizes it cannot cover decode whole.
TEST(PictureFromData, DecodesJpegReducedButCoveringTheSize) {
  QImage picture(240, 160, QImage::Format_RGB32);
  QPainter painter(&picture);
  painter.fillRect(0, 0, 120, 160, QColor(200, 40, 40));
  painter.fillRect(120, 0, 120, 160, QColor(40, 40, 200));
  // The painter must let go of the image before it is encoded.
  painter.end();
  const QByteArray jpeg = encoded(picture, "JPEG", 90);
  struct Case {
    QSize cover;
    QSize expected;
  };
  // The choices are 240 x 160, 120 x 80, 60 x 40 and 30 x 20, and both sides must cover the wanted
  // size. For 40 x 40 the 1/4 step fits exactly in height; an empty size asks for no reduction.
  const Case cases[] = {
      {QSize(40, 40), QSize(60, 40)},     // 1/4: 1/8 would be 20 high
      {QSize(96, 20), QSize(120, 80)},    // 1/2: 1/4 would be 60 wide
      {QSize(29, 20), QSize(30, 20)},     // 1/8
      {QSize(200, 48), QSize(240, 160)},  // no reduction covers 200 wide
      {QSize(), QSize(240, 160)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cover.width());
    const QImage decoded = pictureFromData(jpeg, c.cover);
    ASSERT_EQ(decoded.size(), c.expected);
    // Samples the middle of each half, away from the border where JPEG mixes the colours. The
    // painted channel is 200 there and 40 in the other half, so 150 tolerates the loss but not
    // swapped halves.
    EXPECT_GT(qRed(decoded.pixel(decoded.width() / 4, decoded.height() / 2)), 150);
    EXPECT_GT(qBlue(decoded.pixel(decoded.width() * 3 / 4, decoded.height() / 2)), 150);
  }
  const QByteArray png = encoded(picture, "PNG");
  EXPECT_EQ(pictureFromData(png, QSize(48, 48)), pictureFromData(png));
  EXPECT_TRUE(pictureFromData(QByteArray("\xFF\xD8\xFF\xE0 cut short"), QSize(48, 48)).isNull());
}

TEST(ImageCrop, CroppedCenterOfImage) {
  // Only the centre region is white: a crop one pixel off shows black at its border.
  QImage picture(640, 480, QImage::Format_RGB32);
  picture.fill(Qt::black);
  // This is the centred 200 x 150 region: (640 - 200) / 2 = 220 and (480 - 150) / 2 = 165.
  QPainter(&picture).fillRect(220, 165, 200, 150, Qt::white);
  const QImage crop = QImage::fromData(croppedCenterOfImage(encoded(picture, "PNG")));
  ASSERT_EQ(crop.size(), QSize(200, 150));
  for (const QPoint p :
       {QPoint(0, 0), QPoint(199, 0), QPoint(0, 149), QPoint(199, 149), QPoint(100, 75)}) {
    // The four corners expose a shift in any direction. The bound of 235 instead of 255 tolerates
    // small deviations from pure white.
    EXPECT_GT(qGray(crop.pixel(p)), 235) << p.x() << "," << p.y();
  }
  const QImage whole = QImage::fromData(croppedCenterOfImage(encoded(filled(150, 100), "PNG")));
  EXPECT_EQ(whole.size(), QSize(150, 100));
  const QByteArray junk("not a picture");
  // Bytes that do not decode come back unchanged, not empty.
  EXPECT_EQ(croppedCenterOfImage(junk), junk);
}

// The crop is 200 x 150 from the given top left corner, and each side is limited separately. At
// 100 x 400 the width stays 100 while the height is cut to 150.
TEST(ImageCrop, CropIsLimitedToThePicture) {
  EXPECT_EQ(cropImage(filled(100, 400), 0, 125).size(), QSize(100, 150));
  EXPECT_EQ(cropImage(filled(201, 100), 0, 0).size(), QSize(200, 100));
  EXPECT_EQ(cropImage(filled(200, 150), 0, 0).size(), QSize(200, 150));
  const QImage small = filled(120, 90);
  EXPECT_EQ(cropImage(small, 0, 0), small);
  QImage marked = filled(400, 300);
  // The marked pixel sits at the crop's origin and must therefore become pixel (0, 0).
  marked.setPixel(100, 75, qRgb(1, 2, 3));
  EXPECT_EQ(cropImage(marked, 100, 75).pixel(0, 0), qRgb(1, 2, 3));
}

}  // namespace
}  // namespace mervo::image_functions_test
