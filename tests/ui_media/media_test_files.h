// Audio and video files the media tests write for themselves.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <cmath>

namespace mervo::media_test {

// A mono 16-bit PCM WAV file of a sine at `amplitude` (of full scale).
inline bool writeSineWav(const QString& path, double seconds, int sampleRate = 48000,
                         double frequency = 440, double amplitude = 0.5) {
  // Rounding to nearest keeps a whole number of samples: 3 seconds at 48000 give 144000 samples
  // and 288000 data bytes.
  const int count = int(std::lround(seconds * sampleRate));
  QByteArray samples(count * 2, Qt::Uninitialized);
  for (int i = 0; i < count; ++i) {
    const auto value =
        qint16(std::lround(amplitude * 32767 * std::sin(2 * M_PI * frequency * i / sampleRate)));
    // WAV samples are little-endian, so the conversion gives the same file on any host. Sample i
    // starts at byte 2 * i.
    qToLittleEndian(value, samples.data() + 2 * i);
  }
  QByteArray header;
  auto put32 = [&header](quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    header.append(b, 4);
  };
  auto put16 = [&header](quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    header.append(b, 2);
  };
  header.append("RIFF");
  // The RIFF size leaves out its own 8 leading bytes: the 44-byte header less 8 is 36, plus the
  // samples.
  put32(quint32(36 + samples.size()));
  header.append("WAVEfmt ");
  // The format block is 16 bytes long: PCM, one channel, the rate, bytes per second, bytes per
  // sample frame and bits per sample, in that order.
  put32(16);
  put16(1);
  put16(1);
  put32(quint32(sampleRate));
  put32(quint32(sampleRate * 2));
  put16(2);
  put16(16);
  header.append("data");
  put32(quint32(samples.size()));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // A short write counts as a failure, so a caller does not go on with a cut file.
  return file.write(header + samples) == header.size() + samples.size();
}

// A short MPEG-4 video in Matroska: `frames` frames at 25 per second, each a colour of its own.
inline bool writeTestVideo(const QString& path, int frames = 25, int width = 160, int height = 90) {
  const QByteArray file = path.toUtf8();
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, "matroska", file.constData()) < 0) {
    return false;
  }
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  AVStream* stream = codec ? avformat_new_stream(format, nullptr) : nullptr;
  AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
  bool ok = stream && context;
  if (ok) {
    context->width = width;
    context->height = height;
    context->time_base = AVRational{1, 25};
    context->framerate = AVRational{25, 1};
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->gop_size = 5;
    // This has to be set before the codec opens, because the encoder then puts its headers in the
    // extradata, which is copied to the stream below.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = avcodec_open2(context, codec, nullptr) >= 0 &&
         avcodec_parameters_from_context(stream->codecpar, context) >= 0;
    // This is a request: writing the header may replace it with the container's own unit, which is
    // why drain() rescales.
    stream->time_base = context->time_base;
  }
  ok = ok && avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE) >= 0 &&
       avformat_write_header(format, nullptr) >= 0;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  // Takes out what the encoder has ready. It stops at the first nonzero result, which after a
  // frame usually means that more input is needed.
  auto drain = [&]() {
    while (avcodec_receive_packet(context, packet) == 0) {
      av_packet_rescale_ts(packet, context->time_base, stream->time_base);
      packet->stream_index = stream->index;
      av_interleaved_write_frame(format, packet);
    }
  };
  if (ok) {
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    ok = av_frame_get_buffer(frame, 0) >= 0;
  }
  for (int i = 0; ok && i < frames; ++i) {
    // The encoder may still hold a reference to the last frame's buffer. This copies the buffer
    // when it is shared, so that earlier frames keep their pixels.
    ok = av_frame_make_writable(frame) >= 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x)
        frame->data[0][y * frame->linesize[0] + x] = uint8_t(x + i * 8);
    }
    // In YUV420P the two colour planes are half as wide and half as high: 80 × 45 for a 160 × 90
    // frame.
    for (int y = 0; y < height / 2; ++y) {
      for (int x = 0; x < width / 2; ++x) {
        frame->data[1][y * frame->linesize[1] + x] = uint8_t(128 + i * 4);
        frame->data[2][y * frame->linesize[2] + x] = uint8_t(64 + y);
      }
    }
    // The time is counted in units of 1/25 second, so frame 24 starts at 960 ms.
    frame->pts = i;
    ok = ok && avcodec_send_frame(context, frame) >= 0;
    if (ok) drain();
  }
  if (ok) {
    // A null frame tells the encoder that no more input comes. The packets it held back must be
    // written before the trailer.
    avcodec_send_frame(context, nullptr);
    drain();
    ok = av_write_trailer(format) >= 0;
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  // The output is closed while the context that holds its pointer still exists. Failed runs pass
  // through here too.
  if (format && format->pb) avio_closep(&format->pb);
  avformat_free_context(format);
  return ok;
}

}  // namespace mervo::media_test
