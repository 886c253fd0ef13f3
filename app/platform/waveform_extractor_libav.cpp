// Decoding for the waveform, in the thread pool. The input comes from outside (received
// attachments), so it is read through our own I/O callbacks: no protocol of libavformat is allowed,
// and a demuxer that names further files or URLs cannot open them.
#include "platform/waveform_extractor.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <limits>
#include <mutex>

namespace mervo {
namespace {

constexpr int kIoBufferSize = 32 * 1024;
// Above the highest rate recorders use. The resampler's filter grows with the ratio of the rates,
// so a header that claims a rate of a billion would have it build tables for seconds.
constexpr int kMaxInputSampleRate = 768000;
constexpr size_t kMaxAllocation = 128 * 1024 * 1024;

int readDevice(void* opaque, uint8_t* buffer, int size) {
  const qint64 n = static_cast<QIODevice*>(opaque)->read(reinterpret_cast<char*>(buffer), size);
  if (n < 0) return AVERROR(EIO);
  if (n == 0) return AVERROR_EOF;
  return int(n);
}

int64_t seekDevice(void* opaque, int64_t offset, int whence) {
  auto* device = static_cast<QIODevice*>(opaque);
  if (whence == AVSEEK_SIZE) return device->size();
  qint64 target = offset;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      target = device->pos() + offset;
      break;
    case SEEK_END:
      target = device->size() + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (target < 0 || !device->seek(target)) return AVERROR(EINVAL);
  return target;
}

QString avErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return QString::fromUtf8(text);
}

// Owns what the decoding allocates, freed in reverse order.
struct Decoding {
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* resampler = nullptr;
  // The frames' format the resampler was set up for.
  AVChannelLayout resamplerLayout{};
  int resamplerRate = 0;
  int resamplerFormat = AV_SAMPLE_FMT_NONE;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;

  ~Decoding() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerLayout);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

// Folds the resampled samples into pixels of `samplesPerPixel`.
class PixelAccumulator {
 public:
  PixelAccumulator(Waveform& waveform, qint64 maxPixels)
      : _waveform(waveform), _maxPixels(maxPixels) {}

  bool add(const int16_t* samples, int count) {
    for (int i = 0; i < count; ++i) {
      _min = std::min<int>(_min, samples[i]);
      _max = std::max<int>(_max, samples[i]);
      if (++_count == _waveform.samplesPerPixel && !push()) return false;
    }
    return true;
  }
  // A last partial pixel counts when it holds at least half a pixel, so that the resampler's
  // few samples of delay neither add nor drop a pixel.
  void finish() {
    if (_count * 2 >= _waveform.samplesPerPixel) push();
  }
  bool full() const { return _waveform.length >= _maxPixels; }

 private:
  bool push() {
    if (full()) return false;
    _waveform.data.push_back(qint16(_min));
    _waveform.data.push_back(qint16(_max));
    ++_waveform.length;
    _min = std::numeric_limits<int16_t>::max();
    _max = std::numeric_limits<int16_t>::min();
    _count = 0;
    return true;
  }

  Waveform& _waveform;
  qint64 _maxPixels;
  int _min = std::numeric_limits<int16_t>::max();
  int _max = std::numeric_limits<int16_t>::min();
  int _count = 0;
};

std::optional<Waveform> fail(QString* error, const QString& text) {
  if (error) *error = text;
  return std::nullopt;
}

std::optional<Waveform> decode(QIODevice& device, int pixelsPerSecond, const WaveformJob& job,
                               QString* error) {
  // Damaged input is normal here; its complaints would only flood the standard error. A header's
  // claimed size is allocated (and zeroed) before it is read, so a small file could ask for
  // gigabytes: no allocation of the decoder needs more than the bound.
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_FATAL);
    av_max_alloc(kMaxAllocation);
  });
  if (pixelsPerSecond <= 0 || kWaveformSampleRate % pixelsPerSecond != 0) {
    return fail(error, QStringLiteral("unsupported pixel rate"));
  }
  Decoding d;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (!buffer) return fail(error, QStringLiteral("out of memory"));
  d.io = avio_alloc_context(buffer, kIoBufferSize, 0, &device, &readDevice, nullptr,
                            device.isSequential() ? nullptr : &seekDevice);
  if (!d.io) {
    av_free(buffer);
    return fail(error, QStringLiteral("out of memory"));
  }
  d.format = avformat_alloc_context();
  if (!d.format) return fail(error, QStringLiteral("out of memory"));
  d.format->pb = d.io;
  d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Playlists and references name other inputs; none may be opened.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "none", 0);
  int status = avformat_open_input(&d.format, nullptr, nullptr, &options);
  av_dict_free(&options);
  if (status < 0) return fail(error, avErrorText(status));
  if ((status = avformat_find_stream_info(d.format, nullptr)) < 0) {
    return fail(error, avErrorText(status));
  }
  const AVCodec* decoder = nullptr;
  const int streamIndex = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (streamIndex < 0 || !decoder) return fail(error, QStringLiteral("no audio stream"));
  AVStream* stream = d.format->streams[streamIndex];
  d.codec = avcodec_alloc_context3(decoder);
  if (!d.codec) return fail(error, QStringLiteral("out of memory"));
  if ((status = avcodec_parameters_to_context(d.codec, stream->codecpar)) < 0 ||
      (status = avcodec_open2(d.codec, decoder, nullptr)) < 0) {
    return fail(error, avErrorText(status));
  }
  if (d.codec->sample_rate <= 0 || d.codec->ch_layout.nb_channels <= 0) {
    return fail(error, QStringLiteral("no sample format"));
  }
  if (d.codec->sample_rate > kMaxInputSampleRate) {
    return fail(error, QStringLiteral("unsupported sample rate"));
  }
  d.packet = av_packet_alloc();
  d.frame = av_frame_alloc();
  if (!d.packet || !d.frame) return fail(error, QStringLiteral("out of memory"));

  Waveform waveform;
  waveform.sampleRate = kWaveformSampleRate;
  waveform.samplesPerPixel = kWaveformSampleRate / pixelsPerSecond;
  PixelAccumulator pixels(waveform, qint64(kMaxWaveformSeconds) * pixelsPerSecond);
  const double totalSeconds =
      d.format->duration > 0 ? double(d.format->duration) / AV_TIME_BASE : 0.0;
  std::vector<int16_t> converted;
  bool tooLong = false;

  // Converts what the decoder gives (a frame, or with none the resampler's rest).
  auto convert = [&](const AVFrame* frame) -> bool {
    if (!d.resampler) return true;
    const int inputCount = frame ? frame->nb_samples : 0;
    const int capacity = swr_get_out_samples(d.resampler, inputCount);
    if (capacity < 0) return false;
    if (capacity == 0) return true;
    converted.resize(size_t(capacity));
    auto* out = reinterpret_cast<uint8_t*>(converted.data());
    const int count = swr_convert(
        d.resampler, &out, capacity,
        frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inputCount);
    if (count < 0) return false;
    if (!pixels.add(converted.data(), count)) tooLong = true;
    return !tooLong;
  };
  // The resampler takes the format of the frames themselves, and is set up again when it changes:
  // a stream may change its rate or channels midway (each MP3 frame names its own), and a frame
  // read with the shape of another overruns its buffers.
  auto followFormat = [&](const AVFrame* frame) -> bool {
    if (d.resampler && frame->sample_rate == d.resamplerRate &&
        frame->format == d.resamplerFormat &&
        av_channel_layout_compare(&frame->ch_layout, &d.resamplerLayout) == 0) {
      return true;
    }
    if (frame->sample_rate <= 0 || frame->sample_rate > kMaxInputSampleRate ||
        frame->ch_layout.nb_channels <= 0 || !convert(nullptr)) {
      return false;
    }
    swr_free(&d.resampler);
    AVChannelLayout input{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_default(&input, frame->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&input, &frame->ch_layout) < 0) {
      return false;
    }
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    int status =
        swr_alloc_set_opts2(&d.resampler, &mono, AV_SAMPLE_FMT_S16, kWaveformSampleRate, &input,
                            AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&input);
    if (status < 0 || swr_init(d.resampler) < 0 ||
        av_channel_layout_copy(&d.resamplerLayout, &frame->ch_layout) < 0) {
      swr_free(&d.resampler);
      return false;
    }
    d.resamplerRate = frame->sample_rate;
    d.resamplerFormat = frame->format;
    return true;
  };
  auto drainDecoder = [&]() -> bool {
    while (avcodec_receive_frame(d.codec, d.frame) == 0) {
      const bool ok = followFormat(d.frame) && convert(d.frame);
      if (ok && totalSeconds > 0 && job.progress && d.frame->pts != AV_NOPTS_VALUE) {
        const double at = double(d.frame->pts) * av_q2d(stream->time_base);
        job.progress(std::clamp(at / totalSeconds, 0.0, 1.0));
      }
      av_frame_unref(d.frame);
      if (!ok) return false;
    }
    return true;
  };

  if (job.progress) job.progress(0.0);
  while ((status = av_read_frame(d.format, d.packet)) >= 0) {
    if (job.cancelled && *job.cancelled) {
      av_packet_unref(d.packet);
      return fail(error, QStringLiteral("cancelled"));
    }
    bool ok = true;
    if (d.packet->stream_index == streamIndex) {
      // A damaged packet is skipped, as players do.
      if (avcodec_send_packet(d.codec, d.packet) >= 0) ok = drainDecoder();
    }
    av_packet_unref(d.packet);
    if (!ok) break;
  }
  if (tooLong) return fail(error, QStringLiteral("too long"));
  avcodec_send_packet(d.codec, nullptr);
  if (!drainDecoder() || !convert(nullptr)) {
    return fail(error, tooLong ? QStringLiteral("too long") : QStringLiteral("decoding failed"));
  }
  pixels.finish();
  if (waveform.length == 0) return fail(error, QStringLiteral("no audio"));
  if (job.progress) job.progress(1.0);
  return waveform;
}

}  // namespace

std::optional<Waveform> decodeWaveformFromFile(const QString& path, int pixelsPerSecond,
                                               const WaveformJob& job, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return fail(error, file.errorString());
  return decode(file, pixelsPerSecond, job, error);
}

std::optional<Waveform> decodeWaveformFromBytes(const QByteArray& bytes, int pixelsPerSecond,
                                                const WaveformJob& job, QString* error) {
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  return decode(buffer, pixelsPerSecond, job, error);
}

}  // namespace mervo
