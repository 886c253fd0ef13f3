/*
 * Translates errors of the server and of gRPC into the terms in which the message service decides
 * what to do next. A failed call is matched against an ordered table, which yields a status for
 * polling together with an action and a status for sending. A call that did get through has its
 * response status mapped by a plain switch. Both functions keep no state, so they can be called in
 * any order.
 */
#include "api/message_status_rules.h"

#include "net/mervo/pb/util.pb.h"

#include <array>
#include <string_view>

namespace mervo {

namespace {

namespace pb = ::net::mervo::pb;
using Code = grpc::StatusCode;
using Send = SendErrorAction;
using S = SendMessageStatus;

// One rule for a failed call. An empty poll means that polling has no status to take from this
// error.
struct Row {
  Code code;
  // A text the error message must contain; empty matches any.
  std::string_view text;
  std::optional<int> poll;
  Send action;
  S status;
};

// Tested in this order: the first row whose code and text match.
constexpr std::array kRows{
    Row{Code::CANCELLED, "", pb::RESPONSE_STATUS_OK, Send::status, S::error},
    Row{Code::UNKNOWN, "499", pb::RESPONSE_STATUS_RIP, Send::accountDeleted, S::gone},
    Row{Code::UNKNOWN, "forcefully terminated", pb::RESPONSE_STATUS_TIMEOUT, Send::status,
        S::error},
    Row{Code::UNKNOWN, "unmarshal", pb::RESPONSE_STATUS_INTERNAL_ERROR, Send::status,
        S::badRequest},
    Row{Code::UNKNOWN, "", pb::RESPONSE_STATUS_UNKNOWN_ERROR, Send::status, S::badRequest},
    Row{Code::DEADLINE_EXCEEDED, "", pb::RESPONSE_STATUS_GATEWAY_TIMEOUT, Send::status,
        S::sentPartially},
    Row{Code::RESOURCE_EXHAUSTED, "", std::nullopt, Send::tooLarge, S::tooLarge},
    // A response that does not decode.
    Row{Code::INTERNAL, "", pb::RESPONSE_STATUS_INTERNAL_ERROR, Send::status, S::noComprende},
    // Also a connection ended under the call: retried like being offline.
    Row{Code::UNAVAILABLE, "", pb::RESPONSE_STATUS_SERVICE_UNAVAILABLE, Send::noAnswer, S::none},
    Row{Code::UNAUTHENTICATED, "", pb::RESPONSE_STATUS_UNAUTHORIZED, Send::status, S::unauthorized},
};

}  // namespace

// A message "cannot unmarshal" with UNKNOWN passes over the rows for "499" and "forcefully
// terminated" and stops at "unmarshal": badRequest. The UNKNOWN row with an empty text has to stay
// behind these, or it would catch them all. The search is case-sensitive.
GrpcErrorRule grpcErrorRule(const grpc::Status& status) {
  const std::string& message = status.error_message();
  for (const Row& row : kRows) {
    if (row.code != status.error_code()) continue;
    if (!row.text.empty() && message.find(row.text) == std::string::npos) continue;
    return {row.poll, row.action, row.status};
  }
  // Codes without a row, such as NOT_FOUND, end here.
  return {std::nullopt, Send::status, S::noComprende};
}

// Several statuses share a result, so the mapping can't be reversed: GONE and RIP both give gone.
// Numbers without a case give none.
SendMessageStatus statusFromPb(int responseStatus) {
  switch (responseStatus) {
    case pb::RESPONSE_STATUS_UNSPECIFIED:
      return S::none;
    case pb::RESPONSE_STATUS_OK:
      return S::completed;
    case pb::RESPONSE_STATUS_UNKNOWN_ERROR:
      return S::error;
    case pb::RESPONSE_STATUS_BAD_REQUEST:
      return S::badRequest;
    case pb::RESPONSE_STATUS_UNAUTHORIZED:
      return S::unauthorized;
    case pb::RESPONSE_STATUS_FORBIDDEN:
      return S::forbidden;
    case pb::RESPONSE_STATUS_NOT_FOUND:
      return S::notFound;
    case pb::RESPONSE_STATUS_METHOD_NOT_ALLOWED:
      return S::notAllowed;
    case pb::RESPONSE_STATUS_TIMEOUT:
      return S::sentPartially;
    case pb::RESPONSE_STATUS_GONE:
      return S::gone;
    case pb::RESPONSE_STATUS_PAYLOAD_TOO_LARGE:
      return S::tooLarge;
    case pb::RESPONSE_STATUS_I_AM_A_TEAPOT:
      return S::teaPot;
    case pb::RESPONSE_STATUS_INTERNAL_ERROR:
      return S::error;
    case pb::RESPONSE_STATUS_NOT_IMPLEMENTED:
      return S::noComprende;
    case pb::RESPONSE_STATUS_RIP:
      return S::gone;
    default:
      return S::none;
  }
}

}  // namespace mervo
