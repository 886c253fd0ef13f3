// The shared mail of the backend: mailboxes, held polls, control messages, the scheduled
// deliveries and the worker that releases them and keeps the snapshot file current.
#include "local_backend_impl.h"

#include "functions/logger.h"

#include "net/mervo/pb/chat_message_service.pb.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace mervo::backend {

namespace pb = ::net::mervo::pb;

// A random version 4 UUID in braces behind the prefix and a colon. Throws when the random source
// fails.
std::string newGuid(const std::string& prefix) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("RAND_bytes failed");
  // The version and variant bits are fixed: the high half of byte 6 becomes 4 (0xab turns into
  // 0x4b), and the top two bits of byte 8 become 10 (0xff turns into 0xbf).
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0x0f];
  }
  return prefix + ":{" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12) + "}";
}

// Splits the time into whole seconds and the rest: 1.5 s gives 1 and 500,000,000. Expects a time
// from the epoch on, since the cast rounds toward zero.
void setTime(google::protobuf::Timestamp* timestamp, std::chrono::system_clock::time_point time) {
  const auto sinceEpoch = time.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
  timestamp->set_seconds(seconds.count());
  timestamp->set_nanos(static_cast<int>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count()));
}

// The inverse of setTime; digits finer than the clock's tick are dropped.
std::chrono::system_clock::time_point timeOf(const google::protobuf::Timestamp& timestamp) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(timestamp.seconds()) + std::chrono::nanoseconds(timestamp.nanos())));
}

std::optional<TokenOwner> LocalBackend::Impl::ownerOf(const std::string& accessToken) const {
  std::lock_guard lock(mutex);
  const auto it = tokens.find(accessToken);
  // A token is refused from the very instant at which its grace ends.
  if (it == tokens.end() ||
      it->second.expiry + options.tokenGrace <= std::chrono::system_clock::now()) {
    return std::nullopt;
  }
  return it->second.owner;
}

// The whole metadata value is taken as the token; no scheme word is cut off in front.
std::optional<TokenOwner> LocalBackend::Impl::callerOf(const JournalEntry& call) const {
  const auto token = call.metadataValue("authorization");
  if (!token) return std::nullopt;
  return ownerOf(*token);
}

// Tells a call that sent a token from one that sent none, without checking the token: it is meant
// for calls whose caller is already known to be missing.
Answer LocalBackend::Impl::refusal(const JournalEntry& call, Answer withoutToken) const {
  if (call.metadataValue("authorization")) {
    return Answer::failure(grpc::StatusCode::UNAUTHENTICATED, "Invalid access token");
  }
  return withoutToken;
}

// Takes no lock; releaseDue calls it with the mutex held. Keys sort by account first and the empty
// device name sorts lowest, so the account's devices form one run from lower_bound on.
std::set<LocalBackend::Impl::DeviceKey> LocalBackend::Impl::devicesOf(
    const std::string& accountGuid) const {
  std::set<DeviceKey> found;
  for (auto it = devices.lower_bound({accountGuid, std::string()});
       it != devices.end() && it->first.first == accountGuid; ++it) {
    found.insert(it->first);
  }
  return found;
}

// Stores a copy for each device and notes the device in `posted`. Held polls are not answered
// until takeWakes runs.
void LocalBackend::Impl::post(const pb::ChatMessage& message, const std::set<DeviceKey>& to) {
  for (const auto& device : to) {
    mailboxes[device].push_back(message);
    posted.insert(device);
  }
}

// Pairs each held poll of a device in `posted` with its answer, to be given by wake once the mutex
// is released. The messages are copied and stay in the mailbox, so polls of one device get the
// same first kBatch messages. Devices without a held poll leave `posted` too; their mail waits in
// the box.
std::vector<LocalBackend::Impl::Wake> LocalBackend::Impl::takeWakes() {
  std::vector<Wake> wakes;
  for (const auto& device : posted) {
    const auto held = waiters.find(device);
    if (held == waiters.end()) continue;
    const auto& box = mailboxes[device];
    for (const auto& waiter : held->second) {
      auto response = std::make_shared<pb::NewMessagesResponse>();
      response->set_response_status(pb::RESPONSE_STATUS_OK);
      for (std::size_t i = 0; i < box.size() && i < kBatch; ++i) {
        *response->add_chat_messages() = box[i];
      }
      wakes.emplace_back(waiter, Answer::reply(std::move(response)));
    }
    waiters.erase(held);
  }
  posted.clear();
  return wakes;
}

void LocalBackend::Impl::wake(std::vector<Wake> wakes) {
  for (auto& [held, answer] : wakes) held->give(std::move(answer));
}

pb::ChatMessage LocalBackend::Impl::control(int type, const std::string& senderGuid) const {
  pb::ChatMessage message;
  message.set_guid(newGuid("103"));
  message.set_sender_guid(senderGuid);
  message.set_chat_message_type(pb::CHAT_MESSAGE_TYPE_CONTROL_MESSAGE);
  setTime(message.mutable_date_sent(), std::chrono::system_clock::now());
  message.mutable_control_message_data()->set_type(static_cast<pb::ControlMessage>(type));
  return message;
}

void LocalBackend::Impl::releaseDue(std::chrono::system_clock::time_point now) {
  // Moves the due messages to the end, both groups keeping their order: dues 5, 1, 9, 2 at time 2
  // become 5, 9 and then 1, 2. They go out in this order, not by due time.
  const auto due = std::stable_partition(scheduled.begin(), scheduled.end(),
                                         [&](const Scheduled& held) { return held.due > now; });
  for (auto it = due; it != scheduled.end(); ++it) {
    post(it->message, it->recipients);
    // The sender learns that its scheduled message went out.
    pb::ChatMessage sent = control(pb::CONTROL_MESSAGE_MESSAGE_SENT, it->message.sender_guid());
    sent.mutable_control_message_data()->mutable_message_sent()->set_message_guid(
        it->message.guid());
    post(sent, devicesOf(it->message.sender_guid()));
  }
  // Must come before the erase, which invalidates `due`.
  if (due != scheduled.end()) dirty = true;
  scheduled.erase(due, scheduled.end());
}

void LocalBackend::Impl::touch() {
  {
    // Set under the mutex, so the worker cannot miss the change between testing its condition and
    // falling asleep.
    std::lock_guard lock(mutex);
    dirty = true;
  }
  workerWake.notify_all();
}

// Each round releases what is due, collects answers and a snapshot under the lock, then hands them
// out without it. It sleeps only after a round that had nothing to hand out.
void LocalBackend::Impl::runWorker() {
  std::unique_lock lock(mutex);
  while (!workerStopping) {
    releaseDue(std::chrono::system_clock::now());
    auto wakes = takeWakes();
    std::pair<std::uint64_t, std::string> bytes;
    const bool write = dirty && !options.snapshotFile.empty();
    if (write) bytes = snapshot();
    // Cleared before the lock is released, so a change during the file write sets it again and
    // gets its own round. It is cleared without a snapshot file too, or the waits below would
    // return at once forever.
    dirty = false;
    if (!wakes.empty() || write) {
      lock.unlock();
      wake(std::move(wakes));
      if (write) writeSnapshotFile(bytes.first, bytes.second);
      lock.lock();
      // State may have changed while the lock was open, so everything is looked at again before
      // waiting.
      continue;
    }
    if (scheduled.empty()) {
      workerWake.wait(lock, [&] { return workerStopping || dirty || !scheduled.empty(); });
    } else {
      auto next = scheduled.front().due;
      // `scheduled` is not sorted by due time, hence the scan. A message added during the wait
      // shortens it only if `dirty` is set and the worker is notified.
      for (const auto& held : scheduled) next = std::min(next, held.due);
      workerWake.wait_until(lock, next, [&] { return workerStopping || dirty; });
    }
  }
}

void LocalBackend::Impl::startWorker() {
  {
    std::lock_guard lock(mutex);
    workerStopping = false;
  }
  worker = std::thread([this] { runWorker(); });
}

void LocalBackend::Impl::stopWorker() {
  if (!worker.joinable()) return;
  {
    std::lock_guard lock(mutex);
    workerStopping = true;
  }
  workerWake.notify_all();
  // Joined without the mutex, which the worker needs to leave its wait.
  worker.join();
}

}  // namespace mervo::backend
