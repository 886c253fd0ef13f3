/*
 * Encodes interleaved 16-bit samples to AAC in an MP4 file through libavcodec and libavformat,
 * with a QFile behind the muxer's input and output. open builds the whole chain and writes the
 * header, write collects samples per channel and encodes whole frames, and finish encodes the
 * rest, flushes the encoder and writes the trailer. All of it lives in one AacState, whose
 * destruction releases everything, however far open got.
 */
#include "platform/aac_file_writer.h"
#include "platform/media_module.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <memory>
#include <vector>

namespace mervo {
namespace {

constexpr int kAacIoBufferSize = 32 * 1024;

QString aacErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return QString::fromUtf8(text);
}

// libavformat 59 passes a non-const buffer.
int writeToFile(void* opaque, uint8_t* buffer, int size) {
  const qint64 n = static_cast<QFile*>(opaque)->write(reinterpret_cast<const char*>(buffer), size);
  // A short write counts as an error, since the muxer would otherwise go on with a gap in the
  // file.
  return n == size ? size : AVERROR(EIO);
}

// The MP4 muxer goes back to fill in sizes it learns only at the end, so the output has to be
// seekable.
int64_t seekInFile(void* opaque, int64_t offset, int whence) {
  auto* file = static_cast<QFile*>(opaque);
  // This request asks for the size only and must not move the position.
  if (whence == AVSEEK_SIZE) return file->size();
  qint64 target = offset;
  // AVSEEK_FORCE is a flag added to the origin, so it is masked out before the comparison.
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      target = file->pos() + offset;
      break;
    case SEEK_END:
      target = file->size() + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (target < 0 || !file->seek(target)) return AVERROR(EINVAL);
  return target;
}

struct AacState {
  QFile file;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int channels = 1;
  // Planar float samples waiting for a full encoder frame, one vector per channel.
  std::vector<std::vector<float>> pending;
  qint64 nextPts = 0;
  qint64 frames = 0;
  bool headerWritten = false;
  bool failed = false;

  // With custom I/O the format context does not own io, so it is freed separately, after the
  // format that points to it. The buffer is taken from io and not from the pointer given at
  // creation, because libavformat may have replaced it.
  ~AacState() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format) avformat_free_context(format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  bool drain() {
    while (true) {
      const int received = avcodec_receive_packet(codec, packet);
      // Neither code is a failure: EAGAIN means that the encoder wants more input, and EOF that it
      // is fully flushed.
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
      if (received < 0) return false;
      // The muxer may pick another time base for the stream when the header is written, so packet
      // times are converted from the encoder's.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(format, packet) < 0) return false;
    }
  }

  // A positive count sends that many pending samples of each channel; zero sends the null frame
  // that starts the flush, after which no more samples can follow. The count must not exceed the
  // pending samples or the encoder's frame size, for which the frame's buffer was allocated.
  bool encode(int samples) {
    if (samples > 0) {
      // The encoder may still hold a reference to the buffer of the previous frame, which must not
      // be overwritten.
      if (av_frame_make_writable(frame) < 0) return false;
      frame->nb_samples = samples;
      for (int c = 0; c < channels; ++c) {
        auto* out = reinterpret_cast<float*>(frame->data[c]);
        std::copy_n(pending[c].begin(), samples, out);
        pending[c].erase(pending[c].begin(), pending[c].begin() + samples);
      }
      // Times count samples, as the time base is one over the sample rate: with frames of 1024
      // they run 0, 1024, 2048.
      frame->pts = nextPts;
      nextPts += samples;
      if (avcodec_send_frame(codec, frame) < 0) return false;
    } else if (avcodec_send_frame(codec, nullptr) < 0) {
      return false;
    }
    return drain();
  }
};

class LibavAacEncoder final : public AacEncoder {
 public:
  bool open(const QString& path, const AudioRecordingSettings& settings, QString* error) override;
  bool isOpen() const override;
  bool write(const qint16* samples, qsizetype frames) override;
  qint64 framesWritten() const override;
  bool finish(QString* error) override;

 private:
  std::unique_ptr<AacState> _state;
};

bool LibavAacEncoder::isOpen() const {
  // After a failed encode this turns false, so write and finish both refuse from then on.
  return _state && _state->headerWritten && !_state->failed;
}

qint64 LibavAacEncoder::framesWritten() const {
  return _state ? _state->frames : 0;
}

bool LibavAacEncoder::open(const QString& path, const AudioRecordingSettings& settings,
                           QString* error) {
  // Resetting the state frees whatever was set up so far. The reference s dangles afterwards, so
  // each use has to return at once.
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    _state.reset();
    return false;
  };
  _state = std::make_unique<AacState>();
  AacState& s = *_state;
  // The same lower limit as in AacRecordingSink::open, so both sides agree on the size of a frame.
  s.channels = std::max(1, settings.channels);
  const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
  if (!encoder) return fail(QStringLiteral("no AAC encoder"));
  const AVOutputFormat* mp4 = av_guess_format("mp4", nullptr, nullptr);
  if (!mp4) return fail(QStringLiteral("no MP4 muxer"));
  s.file.setFileName(path);
  if (!s.file.open(QIODevice::ReadWrite | QIODevice::Truncate)) return fail(s.file.errorString());
  auto* buffer = static_cast<unsigned char*>(av_malloc(kAacIoBufferSize));
  s.io = avio_alloc_context(buffer, kAacIoBufferSize, 1, &s.file, nullptr, writeToFile, seekInFile);
  if (!s.io) {
    // Until the I/O context exists nothing else owns the buffer; from then on AacState frees it.
    av_free(buffer);
    return fail(QStringLiteral("out of memory"));
  }
  int result = avformat_alloc_output_context2(&s.format, mp4, nullptr, nullptr);
  if (result < 0) return fail(aacErrorText(result));
  s.format->pb = s.io;
  s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  s.codec = avcodec_alloc_context3(encoder);
  if (!s.codec) return fail(QStringLiteral("out of memory"));
  s.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  s.codec->sample_rate = settings.sampleRate;
  s.codec->bit_rate = settings.bitRate;
  s.codec->profile = FF_PROFILE_AAC_LOW;
  av_channel_layout_default(&s.codec->ch_layout, s.channels);
  s.codec->time_base = AVRational{1, settings.sampleRate};
  // MP4 keeps the codec's setup data in its header and not in the packets. The flag has to be set
  // before the encoder is opened.
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  result = avcodec_open2(s.codec, encoder, nullptr);
  if (result < 0) return fail(aacErrorText(result));
  s.stream = avformat_new_stream(s.format, nullptr);
  if (!s.stream) return fail(QStringLiteral("out of memory"));
  s.stream->time_base = s.codec->time_base;
  // Has to follow avcodec_open2, which produces the setup data copied here.
  result = avcodec_parameters_from_context(s.stream->codecpar, s.codec);
  if (result < 0) return fail(aacErrorText(result));
  s.frame = av_frame_alloc();
  s.packet = av_packet_alloc();
  if (!s.frame || !s.packet) return fail(QStringLiteral("out of memory"));
  s.frame->format = s.codec->sample_fmt;
  s.frame->sample_rate = s.codec->sample_rate;
  // The frame size is known only once the encoder is open.
  s.frame->nb_samples = s.codec->frame_size;
  if (av_channel_layout_copy(&s.frame->ch_layout, &s.codec->ch_layout) < 0 ||
      av_frame_get_buffer(s.frame, 0) < 0)
    return fail(QStringLiteral("out of memory"));
  result = avformat_write_header(s.format, nullptr);
  if (result < 0) return fail(aacErrorText(result));
  s.headerWritten = true;
  s.pending.assign(s.channels, {});
  return true;
}

bool LibavAacEncoder::write(const qint16* samples, qsizetype frames) {
  if (!isOpen()) return false;
  AacState& s = *_state;
  // Splits the channels and scales to the range from -1 to just below 1: 16384 becomes 0.5 and
  // -32768 becomes -1. In stereo, samples[5] is frame 2 of channel 1.
  for (qsizetype i = 0; i < frames; ++i)
    for (int c = 0; c < s.channels; ++c)
      s.pending[c].push_back(float(samples[i * s.channels + c]) / 32768.0f);
  s.frames += frames;
  const int frameSize = s.codec->frame_size;
  // With a frame size of 1024, 2500 pending samples give two frames, and 452 wait for the next
  // call or for finish.
  while (qsizetype(s.pending[0].size()) >= frameSize) {
    if (!s.encode(frameSize)) {
      s.failed = true;
      return false;
    }
  }
  return true;
}

bool LibavAacEncoder::finish(QString* error) {
  if (!isOpen()) {
    if (error) *error = QStringLiteral("not open");
    return false;
  }
  AacState& s = *_state;
  const int rest = int(s.pending[0].size());
  // The rest is shorter than a full frame, which the encoder accepts only as the last one, so the
  // flush follows at once.
  bool ok = (rest == 0 || s.encode(rest)) && s.encode(0);
  // Written even when encoding failed, as it also lets the muxer release what it set up with the
  // header.
  const int trailer = av_write_trailer(s.format);
  ok = ok && trailer >= 0;
  // Pushes the bytes still buffered in the I/O context to the file, so it must come before the
  // close.
  avio_flush(s.io);
  s.file.close();
  if (!ok && error)
    *error = trailer < 0 ? aacErrorText(trailer) : QStringLiteral("encoding failed");
  // Done on failure too, so framesWritten is 0 afterwards; callers that need the count must ask
  // before finish.
  _state.reset();
  return ok;
}

}  // namespace

std::unique_ptr<AacEncoder> createLibavAacEncoder() {
  return std::make_unique<LibavAacEncoder>();
}

}  // namespace mervo
