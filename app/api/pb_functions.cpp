/*
 * Holds the one set of services that the codec shares across the process, and runs the
 * asynchronous decoder to its end for a fuzz target.
 */
#include "api/pb_functions.h"

#include "api/message_codec_services.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace mervo {

namespace {

MessageCodecServices& installed() {
  static MessageCodecServices services;
  return services;
}

QCoro::Task<> decodeAndQuit(net::mervo::pb::ChatMessage message, QEventLoop* loop, bool* done) {
  co_await messageFromPb(std::move(message));
  *done = true;
  loop->quit();
}

}  // namespace

void setMessageCodecServices(MessageCodecServices services) {
  installed() = std::move(services);
}

const MessageCodecServices& messageCodecServices() {
  return installed();
}

int fuzzMessageDecode(const std::uint8_t* data, std::size_t size) {
  net::mervo::pb::ChatMessage message;
  if (!message.ParseFromArray(data, int(size))) return 0;
  QEventLoop loop;
  bool done = false;
  decodeAndQuit(std::move(message), &loop, &done);
  // Decoding may finish without ever suspending. Its quit() then came before exec() and had no
  // effect, so entering the loop would wait forever.
  if (!done) loop.exec();
  return 0;
}

}  // namespace mervo
