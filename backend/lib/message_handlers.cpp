// The chat-message and attachment services as the backend answers them: a mailbox per device
// that relays each sent message unchanged (it never decrypts) until the device confirms it,
// and a store of uploaded attachment content that is streamed back in chunks.
#include "local_backend_impl.h"

#include "net/mervo/pb/attachment_service.pb.h"
#include "net/mervo/pb/chat_message_service.pb.h"
#include "net/mervo/pb/group.pb.h"

#include <openssl/rand.h>

#include <algorithm>
#include <set>

namespace mervo::backend {

namespace pb = ::net::mervo::pb;

namespace {

constexpr const char* kChat = "/net.mervo.pb.ChatMessageService/";
constexpr const char* kAttachment = "/net.mervo.pb.AttachmentService/";
// One constant serves both as the chunk_size announced to the downloader and as the step of the
// loop that cuts the content, so the two can't drift apart. Content of 9,000,000 bytes read from
// the start goes out as chunks of 4,000,000, 4,000,000 and 1,000,000.
constexpr std::size_t kChunk = 4'000'000;

// Joins the two parts without a separator because both prefixes already end in a slash: kChat and
// "SendMessage" give "/net.mervo.pb.ChatMessageService/SendMessage".
std::string path(const char* service, const char* procedure) {
  return std::string(service) + procedure;
}

// A refusal made here is an ordinary reply whose body carries the outcome. Response can't be
// deduced from the argument, so callers have to name it.
template <class Response>
Answer status(pb::ResponseStatus value) {
  auto response = std::make_shared<Response>();
  response->set_response_status(value);
  return Answer::reply(std::move(response));
}

// The set drops repeated GUIDs and keeps lookups cheap when whole mailboxes are scanned against
// it.
template <class List>
std::set<std::string> guidSet(const List& guids) {
  return std::set<std::string>(guids.begin(), guids.end());
}

// Builds one element of the download stream. The callback runs before this returns, so the lambdas
// passed in may capture the handler's locals by reference.
MessagePtr element(std::function<void(pb::DownloadAttachmentResponse&)> fill) {
  auto response = std::make_shared<pb::DownloadAttachmentResponse>();
  fill(*response);
  return response;
}

}  // namespace

// Handlers test the caller and the request first and take mutex for the part that touches the
// shared maps. Those that post mail collect the resulting wakes with takeWakes() while still
// locked and hand them to wake() only after the lock is released; a new handler that posts has to
// do the same.
void LocalBackend::Impl::addMessageHandlers() {
  // Turns one client message into a stored message with a server GUID and date, then posts it
  // separately to the sender's other devices and to the recipients. The checks that need no shared
  // state are done before locking.
  handlers.emplace(path(kChat, "SendMessage"), [this](const JournalEntry& call) {
    using Response = pb::SendMessageResponse;
    const auto owner = callerOf(call);
    const auto* request = call.request<pb::SendMessageRequest>();
    if (!owner) return refusal(call, status<Response>(pb::RESPONSE_STATUS_UNAUTHORIZED));
    if (!request || !request->has_message()) {
      return status<Response>(pb::RESPONSE_STATUS_BAD_REQUEST);
    }
    // A working copy: the server's GUID and date are set on it, while the request stays as the
    // client sent it.
    pb::ChatMessage message = request->message();
    const std::string clientGuid = message.guid();
    // The client's GUID needs a non-empty kind before its first colon: "a:1" has the kind "a",
    // while "1" and ":1" are refused. The position is used again below to build the server's GUID.
    const auto colon = clientGuid.find(':');
    if (colon == std::string::npos || colon == 0) {
      return status<Response>(pb::RESPONSE_STATUS_BAD_REQUEST);
    }
    // Nobody sends in another account's name.
    if (message.sender_guid() != owner->accountGuid) {
      return status<Response>(pb::RESPONSE_STATUS_FORBIDDEN);
    }
    // Control messages come from the backend alone: a client names a type this procedure does
    // not take, answered like any other refusal of the procedure, in its status.
    if (message.chat_message_type() == pb::CHAT_MESSAGE_TYPE_CONTROL_MESSAGE &&
        !options.relayClientControl) {
      return status<Response>(pb::RESPONSE_STATUS_UNSUPPORTED_MESSAGE_TYPE);
    }
    const DeviceKey sender{owner->accountGuid, owner->deviceGuid};
    std::vector<Wake> wakes;
    // The lambda limits the lock to the work on shared state, so its early returns still reach the
    // wake() below with the lock released. On those returns wakes stays empty.
    Answer answer = [&] {
      std::lock_guard lock(mutex);
      auto response = std::make_shared<Response>();
      // A repeat (the client did not see the first answer) gets the first answer again.
      if (const auto known = serverGuids.find({owner->accountGuid, clientGuid});
          known != serverGuids.end()) {
        // The key pairs account and client GUID, so two accounts may use the same client GUID. The
        // lookup comes before the target is resolved, so a repeat still succeeds if the sender has
        // left the group in the meantime.
        response->set_response_status(pb::RESPONSE_STATUS_OK);
        response->set_guid(known->second);
        if (const auto sent = sentMessages.find(known->second); sent != sentMessages.end()) {
          *response->mutable_date_sent() = sent->second.date_sent();
        }
        return Answer::reply(std::move(response));
      }
      const std::string& target = message.target_guid();
      std::set<DeviceKey> recipients;
      // The target is tried as a group first, then as an account. An account that is known but has
      // no devices is accepted with an empty recipient set; NOT_FOUND is left for a target that is
      // neither.
      if (const auto group = groups.find(target); group != groups.end()) {
        pb::Group groupRecord;
        groupRecord.ParseFromString(group->second.group);
        const auto& members = groupRecord.members();
        if (std::find(members.begin(), members.end(), owner->accountGuid) == members.end()) {
          return status<Response>(pb::RESPONSE_STATUS_NOT_A_ROOMMEMBER);
        }
        for (const auto& member : members) recipients.merge(devicesOf(member));
      } else if (accounts.contains(target) || !devicesOf(target).empty()) {
        recipients = devicesOf(target);
      } else {
        return status<Response>(pb::RESPONSE_STATUS_NOT_FOUND);
      }
      // The sender's account is served apart from the recipients. If it has devices A, B and C and
      // A sends, own becomes B and C, and recipients loses all three. Otherwise B and C would be
      // posted to twice in a group, whose members include the sender, or in a chat with oneself.
      std::set<DeviceKey> own = devicesOf(owner->accountGuid);
      own.erase(sender);
      for (const auto& device : own) recipients.erase(device);
      recipients.erase(sender);

      // The server's GUID keeps the kind of the client's, which selects the decoding.
      message.set_guid(newGuid(clientGuid.substr(0, colon)));
      const auto now = std::chrono::system_clock::now();
      setTime(message.mutable_date_sent(), now);
      // The sender's other devices get the message now, even when a shipping date holds it back
      // from the recipients.
      post(message, own);
      // Only a date strictly in the future delays delivery; a past or equal one is posted at once.
      // The recipients are stored with the message, so the set is the one resolved at sending
      // time.
      if (message.has_shipping_date() && timeOf(message.shipping_date()) > now) {
        scheduled.push_back({timeOf(message.shipping_date()), message, recipients});
      } else {
        post(message, recipients);
      }
      // GetMessage and the read marks look messages up here by server GUID, while serverGuids
      // recognises repeats. A known key has already returned above under the same lock, so the
      // emplace meets no earlier entry.
      sentMessages.insert_or_assign(message.guid(), message);
      serverGuids.emplace(std::pair(owner->accountGuid, clientGuid), message.guid());
      wakes = takeWakes();
      response->set_response_status(pb::RESPONSE_STATUS_OK);
      response->set_guid(message.guid());
      *response->mutable_date_sent() = message.date_sent();
      return Answer::reply(std::move(response));
    }();
    wake(std::move(wakes));
    // Notified once the scheduled entry is in place and the lock is free, so a woken waiter can
    // lock and see it.
    workerWake.notify_all();
    return answer;
  });

  // Reads the mailbox without removing anything; removal is left to ConfirmMessageDownloaded, so
  // an answer lost on the way costs no mail.
  handlers.emplace(path(kChat, "GetNewMessages"), [this](const JournalEntry& call) {
    const auto owner = callerOf(call);
    if (!owner) {
      return refusal(call, status<pb::NewMessagesResponse>(pb::RESPONSE_STATUS_UNAUTHORIZED));
    }
    auto response = std::make_shared<pb::NewMessagesResponse>();
    response->set_response_status(pb::RESPONSE_STATUS_OK);
    std::lock_guard lock(mutex);
    const DeviceKey device{owner->accountGuid, owner->deviceGuid};
    // The caller was recognised, but its device is no longer registered. This has to precede the
    // lines below, which would create a mailbox for it.
    if (!devices.contains(device)) return status<pb::NewMessagesResponse>(pb::RESPONSE_STATUS_GONE);
    pollers.insert(device);
    const auto& box = mailboxes[device];
    // Unconfirmed mail is answered at once, again and again until confirmed.
    if (!box.empty() || options.pollHold.count() == 0) {
      // Reads from the front, so messages beyond kBatch come into reach only after earlier ones
      // are confirmed. With a pollHold of zero an empty mailbox also ends here, with an OK answer
      // and no messages.
      for (std::size_t i = 0; i < box.size() && i < kBatch; ++i) {
        *response->add_chat_messages() = box[i];
      }
      return Answer::reply(std::move(response));
    }
    // An empty mailbox holds the call until mail arrives or the hold passes.
    auto& held = waiters[device];
    // Drops waiters of calls that are no longer open; otherwise the list would grow with repeated
    // polls.
    std::erase_if(held, [](const auto& waiter) { return !waiter->isOpen(); });
    auto waiter = std::make_shared<HeldAnswer>();
    held.push_back(waiter);
    return Answer::holdFor(std::move(waiter), options.pollHold, Answer::reply(std::move(response)));
  });

  // Removes messages from the calling device's mailbox only; the account's other devices keep
  // their copies until they confirm. GUIDs that aren't in the box are passed over, so a repeated
  // confirmation gets OK and causes no second receipt.
  handlers.emplace(path(kChat, "ConfirmMessageDownloaded"), [this](const JournalEntry& call) {
    using Response = pb::ConfirmMessageDownloadedResponse;
    const auto owner = callerOf(call);
    const auto* request = call.request<pb::ConfirmMessageDownloadedRequest>();
    if (!owner) return refusal(call, status<Response>(pb::RESPONSE_STATUS_UNAUTHORIZED));
    if (!request) return status<Response>(pb::RESPONSE_STATUS_BAD_REQUEST);
    const auto confirmed = guidSet(request->message_guids());
    std::vector<Wake> wakes;
    {
      std::lock_guard lock(mutex);
      auto& box = mailboxes[{owner->accountGuid, owner->deviceGuid}];
      // Receipts go out for regular messages of other accounts only: a receipt for a control
      // message would be confirmed and answered by another receipt, forever.
      std::map<std::string, std::vector<std::string>> receipts;  // by sender account
      // This pass has to come before the erase below, which destroys the messages that the sender
      // and type are read from.
      for (const auto& message : box) {
        if (!confirmed.contains(message.guid())) continue;
        if (message.chat_message_type() != pb::CHAT_MESSAGE_TYPE_REGULAR) continue;
        if (message.sender_guid().empty() || message.sender_guid() == owner->accountGuid) continue;
        auto& guids = receipts[message.sender_guid()];
        if (std::find(guids.begin(), guids.end(), message.guid()) == guids.end()) {
          guids.push_back(message.guid());
        }
      }
      std::erase_if(box, [&](const pb::ChatMessage& m) { return confirmed.contains(m.guid()); });
      // One receipt goes out per sender account: confirming m1 and m2 from X and m3 from Y posts
      // one with m1 and m2 to the devices of X and one with m3 to those of Y.
      for (const auto& [senderAccount, guids] : receipts) {
        pb::ChatMessage receipt =
            control(pb::CONTROL_MESSAGE_MESSAGE_DOWNLOADED, owner->accountGuid);
        auto* downloaded = receipt.mutable_control_message_data()->mutable_message_downloaded();
        for (const auto& guid : guids) downloaded->add_message_guids(guid);
        post(receipt, devicesOf(senderAccount));
      }
      wakes = takeWakes();
    }
    wake(std::move(wakes));
    return status<Response>(pb::RESPONSE_STATUS_OK);
  });

  // The two procedures share one handler and differ only in withReceipt, captured by value because
  // the loop variable is gone when the handler runs.
  for (const bool withReceipt : {true, false}) {
    const char* procedure = withReceipt ? "MarkMessagesRead" : "MarkMessagesReadWithoutReadReceipt";
    handlers.emplace(path(kChat, procedure), [this, withReceipt](const JournalEntry& call) {
      using Response = pb::MarkMessagesReadResponse;
      const auto owner = callerOf(call);
      if (!owner) return refusal(call, status<Response>(pb::RESPONSE_STATUS_UNAUTHORIZED));
      std::vector<std::string> guids;
      // The request is recognised by its type, not by the procedure, so both handlers accept both
      // types.
      if (const auto* request = call.request<pb::MarkMessagesReadRequest>()) {
        guids.assign(request->message_guids().begin(), request->message_guids().end());
      } else if (const auto* request = call.request<pb::MarkMessagesReadWithoutRRRequest>()) {
        guids.assign(request->message_guids().begin(), request->message_guids().end());
      } else {
        return status<Response>(pb::RESPONSE_STATUS_BAD_REQUEST);
      }
      const DeviceKey reader{owner->accountGuid, owner->deviceGuid};
      std::vector<Wake> wakes;
      {
        std::lock_guard lock(mutex);
        // One receipt per (sender, chat), with the chat in targetGuid.
        std::map<std::pair<std::string, std::string>, std::vector<std::string>> read;
        for (const auto& guid : guids) {
          const auto sent = sentMessages.find(guid);
          // An unknown GUID is skipped and the call still ends in OK.
          if (sent == sentMessages.end()) continue;
          // With m1 and m2 from X and m3 from Y, all in group G, the map holds {X, G} with m1 and
          // m2, and {Y, G} with m3, which makes two receipts.
          auto& list = read[{sent->second.sender_guid(), sent->second.target_guid()}];
          if (std::find(list.begin(), list.end(), guid) == list.end()) list.push_back(guid);
        }
        for (const auto& [chat, list] : read) {
          pb::ChatMessage receipt = control(pb::CONTROL_MESSAGE_MESSAGE_READ, owner->accountGuid);
          receipt.set_target_guid(chat.second);
          auto* event = receipt.mutable_control_message_data()->mutable_message_read();
          for (const auto& guid : list) event->add_message_guids(guid);
          // The reader's other devices are told in both variants; only the sender's devices depend
          // on withReceipt. The reading device is erased last, because the merge could bring it
          // back when the message was the account's own.
          std::set<DeviceKey> to = devicesOf(owner->accountGuid);
          if (withReceipt) to.merge(devicesOf(chat.first));
          to.erase(reader);
          post(receipt, to);
        }
        wakes = takeWakes();
      }
      wake(std::move(wakes));
      return status<Response>(pb::RESPONSE_STATUS_OK);
    });
  }

  // Messages that are unknown or that the caller may not read are left out without a word; the
  // status stays OK, so the client has to compare what it got with what it asked for.
  handlers.emplace(path(kChat, "GetMessage"), [this](const JournalEntry& call) {
    const auto owner = callerOf(call);
    const auto* request = call.request<pb::GetMessageRequest>();
    if (!owner) {
      return refusal(call, status<pb::GetMessageResponse>(pb::RESPONSE_STATUS_UNAUTHORIZED));
    }
    if (!request) return status<pb::GetMessageResponse>(pb::RESPONSE_STATUS_BAD_REQUEST);
    auto response = std::make_shared<pb::GetMessageResponse>();
    response->set_response_status(pb::RESPONSE_STATUS_OK);
    std::lock_guard lock(mutex);
    const std::string& me = owner->accountGuid;
    for (const auto& guid : request->guids()) {
      const auto it = sentMessages.find(guid);
      if (it == sentMessages.end()) continue;
      // Only a party of the chat reads a message.
      const auto& message = it->second;
      bool party = message.sender_guid() == me || message.target_guid() == me;
      // Membership is judged by the group as it is now: someone who has left since can read only
      // the messages they sent.
      if (const auto group = groups.find(message.target_guid()); !party && group != groups.end()) {
        pb::Group groupRecord;
        groupRecord.ParseFromString(group->second.group);
        party = std::find(groupRecord.members().begin(), groupRecord.members().end(), me) !=
                groupRecord.members().end();
      }
      if (party) *response->add_chat_messages() = message;
    }
    return Answer::reply(std::move(response));
  });

  handlers.emplace(path(kChat, "RemoveScheduledMessages"), [this](const JournalEntry& call) {
    using Response = pb::RemoveScheduledMessagesResponse;
    const auto owner = callerOf(call);
    const auto* request = call.request<pb::RemoveScheduledMessagesRequest>();
    if (!owner) return refusal(call, status<Response>(pb::RESPONSE_STATUS_UNAUTHORIZED));
    if (!request) return status<Response>(pb::RESPONSE_STATUS_BAD_REQUEST);
    const auto removed = guidSet(request->guids());
    // Only the sending account withdraws a message. GUIDs of other accounts' messages match
    // nothing, and the answer is OK all the same.
    const auto withdrawn = [&](const pb::ChatMessage& m) {
      return removed.contains(m.guid()) && m.sender_guid() == owner->accountGuid;
    };
    std::lock_guard lock(mutex);
    std::erase_if(scheduled, [&](const Scheduled& held) { return withdrawn(held.message); });
    // The mailboxes are searched too, since SendMessage posts to the sender's other devices at
    // once and a message past its date may still lie unconfirmed. The record in sentMessages
    // stays.
    for (auto& [device, box] : mailboxes) std::erase_if(box, withdrawn);
    return status<Response>(pb::RESPONSE_STATUS_OK);
  });

  // The first request must name the transfer; the later ones bring data, joined in order of
  // arrival, and the finish mark.
  handlers.emplace(path(kAttachment, "UploadAttachment"), [this](const JournalEntry& call) {
    using Response = pb::UploadAttachmentResponse;
    if (!callerOf(call)) return refusal(call, status<Response>(pb::RESPONSE_STATUS_UNAUTHORIZED));
    const auto* start = call.request<pb::UploadAttachmentRequest>(0);
    if (!start || !start->has_start_upload_attachment() ||
        start->start_upload_attachment().transfer_id().empty()) {
      return status<Response>(pb::RESPONSE_STATUS_BAD_REQUEST);
    }
    const auto& record = start->start_upload_attachment();
    std::string content;
    bool finished = false;
    // The content is put together before locking, so a large upload doesn't hold up other calls.
    for (std::size_t i = 1; i < call.requests.size(); ++i) {
      const auto* request = call.request<pb::UploadAttachmentRequest>(i);
      if (request && request->has_data()) content += request->data();
      if (request && request->has_finish_upload_attachment()) finished = true;
    }
    std::lock_guard lock(mutex);
    const auto known = attachments.find(record.transfer_id());
    const std::size_t have = known == attachments.end() ? 0 : known->second.size();
    // A resumed upload continues what the earlier ones left; a start beyond it would leave a gap.
    if (record.start_index() > have) return status<Response>(pb::RESPONSE_STATUS_BAD_REQUEST);
    // Since start_index is at most the stored size, the resize can cut but not pad. With 100 bytes
    // stored, a start at 60 and 50 new bytes, the tail is cut to 60 and the result is 110 bytes. A
    // start at 0 replaces the content.
    std::string& stored = attachments[record.transfer_id()];
    // What arrived is kept even when the stream broke off, so that the next one resumes.
    stored.resize(record.start_index());
    stored += content;
    // Without the finish mark the client gets BAD_REQUEST although its bytes were stored; it can
    // go on from there with a later start_index.
    return status<Response>(finished ? pb::RESPONSE_STATUS_OK : pb::RESPONSE_STATUS_BAD_REQUEST);
  });

  // Answers with a start element, the data chunks and a finish element, or with a single element
  // that holds the refusal status.
  handlers.emplace(path(kAttachment, "DownloadAttachment"), [this](const JournalEntry& call) {
    const auto* request = call.request<pb::DownloadAttachmentRequest>();
    Answer answer;
    std::optional<std::string> content;
    auto refused = pb::RESPONSE_STATUS_NOT_FOUND;
    if (!callerOf(call)) {
      // A caller that sent an authorization value but wasn't recognised goes through refusal();
      // one that sent none gets UNAUTHORIZED in the element.
      if (call.metadataValue("authorization")) return refusal(call, answer);
      refused = pb::RESPONSE_STATUS_UNAUTHORIZED;
    } else if (request) {
      std::lock_guard lock(mutex);
      const auto refusal = attachmentRefusals.find(request->attachment_guid());
      const auto it = attachments.find(request->attachment_guid());
      // An entry in attachmentRefusals wins over stored content, so an attachment can be refused
      // while its bytes are kept.
      if (refusal != attachmentRefusals.end()) {
        refused = static_cast<pb::ResponseStatus>(refusal->second);
      } else if (it != attachments.end()) {
        // Copied under the lock, so the chunks can be cut after it is released.
        content = it->second;
      }
    }
    if (!content) {
      answer.responses.push_back(element([&](auto& e) { e.set_response_status(refused); }));
      return answer;
    }
    const std::string guid = request->attachment_guid();
    // A start beyond the end is clamped: the client then gets start and finish with no data
    // between them and a download_size of 0.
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
      // Counts only what this call sent. For 9,000,000 bytes read from 5,000,000, one chunk goes
      // out, download_size is 4,000,000 and total_size stays 9,000,000.
      finish->set_download_size(static_cast<std::uint32_t>(content->size() - from));
      finish->set_total_size(total);
    }));
    return answer;
  });
}

}  // namespace mervo::backend
