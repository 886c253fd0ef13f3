// The chat-message and attachment services as the backend answers them: a mailbox per device
// that relays each sent message unchanged (it never decrypts) until the device confirms it,
// and a store of uploaded attachment content that is streamed back in chunks.
#include "local_backend_impl.h"

#include "net/mervo/pb/attachment_service.pb.h"
#include "net/mervo/pb/chat_message_service.pb.h"

#include <openssl/rand.h>

#include <algorithm>
#include <set>

namespace mervo::backend {

namespace pb = ::net::mervo::pb;

namespace {

constexpr const char* kChat = "/net.mervo.pb.ChatMessageService/";
constexpr const char* kAttachment = "/net.mervo.pb.AttachmentService/";
constexpr std::size_t kBatch = 100;
constexpr std::size_t kChunk = 4'000'000;

std::string path(const char* service, const char* procedure) {
  return std::string(service) + procedure;
}

template <class Response>
Answer status(pb::ResponseStatus value) {
  auto response = std::make_shared<Response>();
  response->set_response_status(value);
  return Answer::reply(std::move(response));
}

void now(google::protobuf::Timestamp* timestamp) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  timestamp->set_seconds(seconds.count());
  timestamp->set_nanos(static_cast<int>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count()));
}

std::string newMessageGuid() {
  unsigned char bytes[16];
  RAND_bytes(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0x0f];
  }
  return "100:{" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12) + "}";
}

template <class List>
std::set<std::string> guidSet(const List& guids) {
  return std::set<std::string>(guids.begin(), guids.end());
}

MessagePtr element(std::function<void(pb::DownloadAttachmentResponse&)> fill) {
  auto response = std::make_shared<pb::DownloadAttachmentResponse>();
  fill(*response);
  return response;
}

}  // namespace

void LocalBackend::Impl::addMessageHandlers() {
  handlers.emplace(path(kChat, "SendMessage"), [this](const JournalEntry& call) {
    const auto owner = callerOf(call);
    const auto* request = call.request<pb::SendMessageRequest>();
    if (!owner) return status<pb::SendMessageResponse>(pb::RESPONSE_STATUS_UNAUTHORIZED);
    if (!request || !request->has_message()) {
      return status<pb::SendMessageResponse>(pb::RESPONSE_STATUS_BAD_REQUEST);
    }
    pb::ChatMessage message = request->message();
    if (message.guid().empty()) message.set_guid(newMessageGuid());
    now(message.mutable_date_sent());
    const std::string target = message.target_guid();
    const bool toAccount = target.rfind("0:", 0) == 0;
    std::lock_guard lock(mutex);
    // A private message goes to the partner's devices and the sender's other ones; a group
    // message (the backend keeps no groups) to every other device.
    for (const auto& [device, passToken] : devices) {
      const bool sendingDevice = device == std::pair(owner->accountGuid, owner->deviceGuid);
      if (sendingDevice) continue;
      if (toAccount && device.first != target && device.first != owner->accountGuid) continue;
      mailboxes[device].push_back(message);
    }
    sentMessages.insert_or_assign(message.guid(), message);
    auto response = std::make_shared<pb::SendMessageResponse>();
    response->set_response_status(pb::RESPONSE_STATUS_OK);
    response->set_guid(message.guid());
    *response->mutable_date_sent() = message.date_sent();
    return Answer::reply(std::move(response));
  });

  handlers.emplace(path(kChat, "GetNewMessages"), [this](const JournalEntry& call) {
    const auto owner = callerOf(call);
    if (!owner) return status<pb::NewMessagesResponse>(pb::RESPONSE_STATUS_UNAUTHORIZED);
    auto response = std::make_shared<pb::NewMessagesResponse>();
    response->set_response_status(pb::RESPONSE_STATUS_OK);
    std::lock_guard lock(mutex);
    const auto& box = mailboxes[{owner->accountGuid, owner->deviceGuid}];
    for (std::size_t i = 0; i < box.size() && i < kBatch; ++i) {
      *response->add_chat_messages() = box[i];
    }
    // An empty mailbox holds the call a while, as a long poll does.
    const auto hold = box.empty() ? options.pollHold : std::chrono::milliseconds(0);
    return Answer::reply(std::move(response), hold);
  });

  handlers.emplace(path(kChat, "ConfirmMessageDownloaded"), [this](const JournalEntry& call) {
    const auto owner = callerOf(call);
    const auto* request = call.request<pb::ConfirmMessageDownloadedRequest>();
    if (!owner || !request) {
      return status<pb::ConfirmMessageDownloadedResponse>(pb::RESPONSE_STATUS_UNAUTHORIZED);
    }
    const auto confirmed = guidSet(request->message_guids());
    std::lock_guard lock(mutex);
    std::erase_if(mailboxes[{owner->accountGuid, owner->deviceGuid}],
                  [&](const pb::ChatMessage& m) { return confirmed.contains(m.guid()); });
    return status<pb::ConfirmMessageDownloadedResponse>(pb::RESPONSE_STATUS_OK);
  });

  for (const char* procedure : {"MarkMessagesRead", "MarkMessagesReadWithoutReadReceipt"}) {
    handlers.emplace(path(kChat, procedure), [this](const JournalEntry& call) {
      return status<pb::MarkMessagesReadResponse>(callerOf(call) ? pb::RESPONSE_STATUS_OK
                                                               : pb::RESPONSE_STATUS_UNAUTHORIZED);
    });
  }

  handlers.emplace(path(kChat, "GetMessage"), [this](const JournalEntry& call) {
    const auto* request = call.request<pb::GetMessageRequest>();
    if (!callerOf(call) || !request) {
      return status<pb::GetMessageResponse>(pb::RESPONSE_STATUS_UNAUTHORIZED);
    }
    auto response = std::make_shared<pb::GetMessageResponse>();
    response->set_response_status(pb::RESPONSE_STATUS_OK);
    std::lock_guard lock(mutex);
    for (const auto& guid : request->guids()) {
      if (const auto it = sentMessages.find(guid); it != sentMessages.end()) {
        *response->add_chat_messages() = it->second;
      }
    }
    return Answer::reply(std::move(response));
  });

  handlers.emplace(path(kChat, "RemoveScheduledMessages"), [this](const JournalEntry& call) {
    const auto* request = call.request<pb::RemoveScheduledMessagesRequest>();
    if (!callerOf(call) || !request) {
      return status<pb::RemoveScheduledMessagesResponse>(pb::RESPONSE_STATUS_UNAUTHORIZED);
    }
    const auto removed = guidSet(request->guids());
    std::lock_guard lock(mutex);
    for (auto& [device, box] : mailboxes) {
      std::erase_if(box, [&](const pb::ChatMessage& m) { return removed.contains(m.guid()); });
    }
    return status<pb::RemoveScheduledMessagesResponse>(pb::RESPONSE_STATUS_OK);
  });

  handlers.emplace(path(kAttachment, "UploadAttachment"), [this](const JournalEntry& call) {
    if (!callerOf(call))
      return status<pb::UploadAttachmentResponse>(pb::RESPONSE_STATUS_UNAUTHORIZED);
    const auto* start = call.request<pb::UploadAttachmentRequest>(0);
    if (!start || !start->has_start_upload_attachment()) {
      return status<pb::UploadAttachmentResponse>(pb::RESPONSE_STATUS_BAD_REQUEST);
    }
    const auto& record = start->start_upload_attachment();
    std::string content;
    bool finished = false;
    for (std::size_t i = 1; i < call.requests.size(); ++i) {
      const auto* request = call.request<pb::UploadAttachmentRequest>(i);
      if (request && request->has_data()) content += request->data();
      if (request && request->has_finish_upload_attachment()) finished = true;
    }
    if (!finished) return status<pb::UploadAttachmentResponse>(pb::RESPONSE_STATUS_BAD_REQUEST);
    std::lock_guard lock(mutex);
    std::string& stored = attachments[record.transfer_id()];
    // A resumed upload continues what the first one left.
    stored.resize(std::min<std::size_t>(stored.size(), record.start_index()));
    stored += content;
    return status<pb::UploadAttachmentResponse>(pb::RESPONSE_STATUS_OK);
  });

  handlers.emplace(path(kAttachment, "DownloadAttachment"), [this](const JournalEntry& call) {
    const auto* request = call.request<pb::DownloadAttachmentRequest>();
    Answer answer;
    std::optional<std::string> content;
    if (callerOf(call) && request) {
      std::lock_guard lock(mutex);
      if (const auto it = attachments.find(request->attachment_guid()); it != attachments.end()) {
        content = it->second;
      }
    }
    if (!content) {
      answer.responses.push_back(
          element([](auto& e) { e.set_response_status(pb::RESPONSE_STATUS_NOT_FOUND); }));
      return answer;
    }
    const std::string guid = request->attachment_guid();
    const std::size_t from = std::min<std::size_t>(request->start_index(), content->size());
    const auto total = static_cast<std::uint32_t>(content->size());
    answer.responses.push_back(element([&](auto& e) {
      auto* start = e.mutable_start_download();
      start->set_attachment_guid(guid);
      start->set_total_size(total);
      start->set_start_index(static_cast<std::uint32_t>(from));
      start->set_chunk_size(static_cast<std::uint32_t>(kChunk));
    }));
    for (std::size_t at = from; at < content->size(); at += kChunk) {
      answer.responses.push_back(
          element([&](auto& e) { e.set_legacy_data(content->substr(at, kChunk)); }));
    }
    answer.responses.push_back(element([&](auto& e) {
      auto* finish = e.mutable_finish_download();
      finish->set_attachment_guid(guid);
      finish->set_download_size(static_cast<std::uint32_t>(content->size() - from));
      finish->set_total_size(total);
    }));
    return answer;
  });
}

}  // namespace mervo::backend
