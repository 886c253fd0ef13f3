// The recorder's encoder against libavformat's own reading of the file, and the player's length.
#include "platform/aac_file_writer.h"
#include "platform/media_player.h"
#include "support/task_helpers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <memory>
#include <vector>

namespace mervo::aac_file_writer_test {
namespace {

// Two seconds of a 440 Hz tone, written in chunks of uneven size as the capture delivers them.
bool writeTone(AacFileWriter& writer, int seconds, int rate) {
  std::vector<qint16> samples(std::size_t(seconds) * rate);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = qint16(12000 * std::sin(2 * M_PI * 440 * double(i) / rate));
  std::size_t done = 0;
  // Apart from 2048, none of these is a multiple of AAC-LC's 1024-sample frame, so frame borders
  // fall inside chunks. For 88200 samples the cycle of 6792 runs 12 times, then come 333, 4410, 1
  // and a last chunk cut to 1952.
  const std::size_t chunks[] = {333, 4410, 1, 2048};
  for (int k = 0; done < samples.size(); ++k) {
    const std::size_t n = std::min(chunks[k % 4], samples.size() - done);
    if (!writer.write(samples.data() + done, qsizetype(n))) return false;
    done += n;
  }
  return true;
}

TEST(AacFileWriterTest, TwoSecondsOfPcmBecomeAnAacLcFileOfAboutTwoSeconds) {
  QTemporaryDir dir;
  const QString path = dir.filePath("voice.m4a");
  AacFileWriter writer;
  QString error;
  ASSERT_TRUE(writer.open(path, AudioRecordingSettings{}, &error)) << error.toStdString();
  ASSERT_TRUE(writeTone(writer, 2, 44100));
  ASSERT_TRUE(writer.finish(&error)) << error.toStdString();

  AVFormatContext* format = nullptr;
  const QByteArray name = path.toUtf8();
  ASSERT_EQ(avformat_open_input(&format, name.constData(), nullptr, nullptr), 0);
  // Owned from here on, so a failing ASSERT below still closes the input. The lambda passes the
  // address of its own copy because avformat_close_input takes a pointer to the pointer.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> owner(
      format, [](AVFormatContext* f) { avformat_close_input(&f); });
  ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
  // libavformat names this demuxer with a comma-separated list of formats, hence a search and not
  // a comparison.
  EXPECT_TRUE(QString::fromUtf8(format->iformat->name).contains("mp4"));
  ASSERT_EQ(format->nb_streams, 1u);
  const AVCodecParameters* audio = format->streams[0]->codecpar;
  EXPECT_EQ(audio->codec_id, AV_CODEC_ID_AAC);
  EXPECT_EQ(audio->profile, FF_PROFILE_AAC_LOW);
  EXPECT_EQ(audio->sample_rate, 44100);
  EXPECT_EQ(audio->ch_layout.nb_channels, 1);
  EXPECT_NEAR(double(audio->bit_rate), 128000.0, 16000.0);
  // The duration counts in units of 1/AV_TIME_BASE second. The tolerance of 0.1 s is about four
  // AAC frames at 44100 Hz, room for the encoder's padding.
  EXPECT_NEAR(double(format->duration) / AV_TIME_BASE, 2.0, 0.1);

  std::unique_ptr<MediaPlayer> player(createMediaPlayer({}, nullptr));
  const auto length = test::runTask(player->open(path));
  // Two layers are checked: the task's result, and the length inside it.
  ASSERT_TRUE(length && *length);
  EXPECT_NEAR(double((*length)->count()), 2000.0, 100.0);
  player->release();
}

TEST(AacFileWriterTest, AFileThatCannotBeCreatedIsRefused) {
  AacFileWriter writer;
  QString error;
  EXPECT_FALSE(writer.open(QStringLiteral("/nonexistent/dir/voice.m4a"), {}, &error));
  EXPECT_FALSE(error.isEmpty());
  // After a refused open the writer must also refuse an empty write and the finish.
  EXPECT_FALSE(writer.write(nullptr, 0));
  EXPECT_FALSE(writer.finish());
}

}  // namespace
}  // namespace mervo::aac_file_writer_test
