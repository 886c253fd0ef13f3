// The wire messages the client receives from the server or other clients, picked by one byte.
#pragma once

#include "net/mervo/pb/attachment_info.pb.h"
#include "net/mervo/pb/chat_message.pb.h"
#include "net/mervo/pb/chat_message_service.pb.h"
#include "net/mervo/pb/company.pb.h"
#include "net/mervo/pb/coupling_service.pb.h"
#include "net/mervo/pb/device.pb.h"
#include "net/mervo/pb/group.pb.h"
#include "net/mervo/pb/key.pb.h"
#include "net/mervo/pb/private_index_service.pb.h"
#include "net/mervo/pb/user_service.pb.h"
#include "net/mervo/pb/user_status.pb.h"

#include <google/protobuf/message.h>

#include <cstdint>
#include <memory>

namespace mervo::fuzz {

// Turns one byte into a new, empty protobuf message, handed to the caller as its owner through the
// common base class. The tag_json and wire_binary targets pass the first input byte and read the
// remaining bytes into the message. They call again with the same byte for the second read, so a
// byte must give the same type on each call.
inline std::unique_ptr<google::protobuf::Message> receivedMessage(std::uint8_t selector) {
  namespace pb = ::net::mervo::pb;
  // The remainder makes all 256 byte values valid: 20 % 18 is 2, an AttachmentInfo. A larger
  // divisor would give bytes from 18 up other types, and so change what existing inputs test.
  switch (selector % 18) {
    case 0:
      return std::make_unique<pb::ChatMessage>();
    case 1:
      return std::make_unique<pb::ControlMessageData>();
    case 2:
      return std::make_unique<pb::AttachmentInfo>();
    case 3:
      return std::make_unique<pb::NewMessagesResponse>();
    case 4:
      return std::make_unique<pb::GroupInvitation>();
    case 5:
      return std::make_unique<pb::Group>();
    case 6:
      return std::make_unique<pb::PrivateIndexEntry>();
    case 7:
      return std::make_unique<pb::GetPrivateIndexEntriesResponse>();
    case 8:
      return std::make_unique<pb::GetCouplingDataResponse>();
    case 9:
      return std::make_unique<pb::RequestCouplingResponse>();
    case 10:
      return std::make_unique<pb::WFCRResponse>();
    case 11:
      return std::make_unique<pb::InitializeCouplingResponse>();
    case 12:
      return std::make_unique<pb::Key>();
    case 13:
      return std::make_unique<pb::User>();
    case 14:
      return std::make_unique<pb::DeviceInfo>();
    case 15:
      return std::make_unique<pb::Company>();
    case 16:
      return std::make_unique<pb::OnlineStatus>();
    // Reached for remainder 17 only.
    default:
      return std::make_unique<pb::GroupMessageReceiver>();
  }
}

}  // namespace mervo::fuzz
