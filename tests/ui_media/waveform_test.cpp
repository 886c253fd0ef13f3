/*
 * Checks waveform extraction and its drawing separately. The extractor tests write short WAV files
 * into a temporary directory, or hand over raw bytes, then look at the pixel count, the amplitudes
 * and the error text. The painter tests skip decoding and use hand-made waveforms, so every
 * expected coordinate follows from simple arithmetic. In both, samples are pairs of a minimum and
 * a maximum per waveform pixel.
 */
#include "platform/waveform_extractor.h"
#include "ui/media/waveform_widget.h"
#include "ui_media/media_test_files.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::waveform_test {
namespace {

// Uses 100 pixels per second and turns a refused extraction into a null pointer, so callers must
// assert on the result before dereferencing it.
std::shared_ptr<const Waveform> extracted(const QString& path, QString* error = nullptr) {
  auto waveform = extractWaveformFromFile(path, 100, {}, error);
  return waveform ? std::make_shared<const Waveform>(std::move(*waveform)) : nullptr;
}

TEST(WaveformExtractorTest, TenSecondsGiveAThousandPixelsOfTheSinesAmplitude) {
  // Must outlive the extraction, since its destructor deletes the directory with the file in it.
  QTemporaryDir dir;
  const QString path = dir.filePath("sine.wav");
  ASSERT_TRUE(media_test::writeSineWav(path, 10, 48000, 440, 0.5));
  std::vector<double> progress;
  WaveformJob job;
  job.progress = [&](double value) { progress.push_back(value); };
  QString error;
  const auto waveform = extractWaveformFromFile(path, 100, job, &error);
  ASSERT_TRUE(waveform) << error.toStdString();
  EXPECT_EQ(waveform->flags, 0);
  EXPECT_EQ(waveform->sampleRate, 48000);
  // 48000 samples a second over 100 pixels a second gives 480 per pixel, and 480000 samples then
  // make 1000 pixels.
  EXPECT_EQ(waveform->samplesPerPixel, 480);
  EXPECT_EQ(waveform->length, 1000);
  EXPECT_EQ(waveform->durationMicros(), 10'000'000);
  // Half of the 16-bit full scale, 0.5 * 32768. A pixel spans 10 ms, about 4.4 cycles of 440 Hz,
  // so each one holds a full peak and trough.
  const int amplitude = 16384;
  for (int pixel : {0, 1, 500, 999}) {
    EXPECT_NEAR(waveform->pixelMax(pixel), amplitude, 400) << pixel;
    EXPECT_NEAR(waveform->pixelMin(pixel), -amplitude, 400) << pixel;
  }
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0.0);
  EXPECT_EQ(progress.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST(WaveformExtractorTest, AnotherSampleRateGivesTheSameLength) {
  QTemporaryDir dir;
  const QString path = dir.filePath("low.wav");
  ASSERT_TRUE(media_test::writeSineWav(path, 10, 22050));
  const auto waveform = extracted(path);
  ASSERT_TRUE(waveform);
  // 22050 / 100 would be 220.5, not a whole number; 480 shows the audio is brought to 48000 Hz
  // before it is divided into pixels.
  EXPECT_EQ(waveform->samplesPerPixel, 480);
  EXPECT_EQ(waveform->length, 1000);
}

TEST(WaveformExtractorTest, UndecodableInputIsRefusedWithAReason) {
  QString error;
  EXPECT_FALSE(extractWaveformFromBytes(QByteArray(2000, 'x'), 100, {}, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(extractWaveformFromFile("/nonexistent/voice.m4a", 100, {}, &error));
  // A playlist that names a local file reads nothing of it.
  const QByteArray playlist = "#EXTM3U\n#EXTINF:1,\nfile:///etc/hostname\n#EXT-X-ENDLIST\n";
  EXPECT_FALSE(extractWaveformFromBytes(playlist, 100, {}, &error));
}

TEST(WaveformExtractorTest, AHeaderClaimingABillionHertzIsRefusedAtOnce) {
  // Resampling from such a rate would first build filter tables for seconds.
  QTemporaryDir dir;
  const QString path = dir.filePath("short.wav");
  ASSERT_TRUE(media_test::writeSineWav(path, 1, 8000));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray bytes = file.readAll();
  const quint32 rate = 1'040'195'392;
  // The sample rate sits at byte 24 of a canonical WAV header, low byte first. The value is
  // 0x3E001F40, which is 8000 with its top byte changed.
  for (int i = 0; i < 4; ++i) bytes[24 + i] = char((rate >> (8 * i)) & 0xff);
  QString error;
  EXPECT_FALSE(extractWaveformFromBytes(bytes, 100, {}, &error));
  EXPECT_EQ(error, QStringLiteral("unsupported sample rate"));
}

Waveform tenSeconds() {
  Waveform waveform;
  waveform.sampleRate = 48000;
  waveform.samplesPerPixel = 480;
  waveform.length = 1000;
  for (int i = 0; i < 1000; ++i) {
    // Minimum first, then maximum: pixel i spans -i to i, so the pair for pixel 6 is -6 and 6.
    waveform.data.push_back(qint16(-i));
    waveform.data.push_back(qint16(i));
  }
  return waveform;
}

TEST(AudioWaveformPainterTest, ThreeHundredWideDrawsALineEveryTwoPixels) {
  auto waveform = std::make_shared<const Waveform>(tenSeconds());
  const AudioWaveformPainter painter(waveform, waveform->durationMicros(), 5'000'000, Qt::blue);
  const auto lines = painter.lines(QSizeF(300, 150));
  // Lines stand at x = 0, 2, ... 300, both ends included, hence 151. With 1000 pixels over 300
  // units, x = 2 falls on 6.67 and x = 4 on 13.33, both cut down to whole pixels.
  ASSERT_EQ(lines.size(), 151u);
  EXPECT_EQ(lines[0].pixel, 0);
  EXPECT_EQ(lines[1].pixel, 6);
  EXPECT_EQ(lines[2].pixel, 13);
  EXPECT_DOUBLE_EQ(lines[0].line.x1(), 0.5);
  EXPECT_NEAR(lines[1].line.x1(), 2.5, 1e-9);
  ASSERT_TRUE(painter.positionX(QSizeF(300, 150)));
  // 5 of 10 seconds is half of the 300 width.
  EXPECT_NEAR(*painter.positionX(QSizeF(300, 150)), 150.0, 1e-9);
}

TEST(AudioWaveformPainterTest, SamplesMapOverTheHeightAndMissingOnesToTheMiddle) {
  const double h = 150;
  // Y grows downwards, so the lowest sample lands at the bottom, h - 1, and the highest just above
  // zero, at about -0.998.
  EXPECT_DOUBLE_EQ(AudioWaveformPainter::normalize(-32768, h), h - 1);
  EXPECT_DOUBLE_EQ(AudioWaveformPainter::normalize(32767, h), h / 65536 - 1);
  EXPECT_DOUBLE_EQ(AudioWaveformPainter::normalize(0, h), h - 1 - h / 2);
  // With 1 as the third argument the range is that of 8-bit samples, so -128 is already the lowest
  // value.
  EXPECT_DOUBLE_EQ(AudioWaveformPainter::normalize(-128, h, 1), h - 1);

  Waveform full;
  full.sampleRate = 48000;
  full.samplesPerPixel = 480;
  full.length = 1;
  full.data = {-32768, 32767};
  auto waveform = std::make_shared<const Waveform>(full);
  // Past the data: the second drawn line reads zeros.
  const AudioWaveformPainter painter(waveform, 20'000, 0, Qt::blue);
  // One pixel of data lasts 480 / 48000 s, or 10 ms, while the painter is given 20 ms, so the data
  // covers only the first half.
  const auto lines = painter.lines(QSizeF(2, h));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_DOUBLE_EQ(lines[0].line.y1(), h - 1);
  EXPECT_DOUBLE_EQ(lines[0].line.y2(), h / 65536 - 1);  // over the whole height
  EXPECT_DOUBLE_EQ(lines[1].line.y1(), h - 1 - h / 2);
  EXPECT_DOUBLE_EQ(lines[1].line.y2(), h - 1 - h / 2);
}

TEST(AudioWaveformPainterTest, ZeroDurationDrawsNothing) {
  auto waveform = std::make_shared<const Waveform>(tenSeconds());
  const AudioWaveformPainter painter(waveform, 0, 0, Qt::blue);
  EXPECT_TRUE(painter.lines(QSizeF(300, 150)).empty());
  // A position as a share of a zero duration has no value, so the result is empty rather than 0.
  EXPECT_FALSE(painter.positionX(QSizeF(300, 150)));
}

}  // namespace
}  // namespace mervo::waveform_test
