// How far the account trusts a contact; a group computes its own from its participants.
#pragma once

#include "functions/enum_names.h"

namespace mervo {

// Stored by name.
enum class TrustStatus { unspecified, untrusted, messageExchanged, verified };

template <>
struct EnumInfo<TrustStatus> {
  static constexpr std::string_view typeName = "TrustStatus";
  static constexpr auto entries = std::to_array<std::pair<TrustStatus, std::string_view>>({
      {TrustStatus::unspecified, "unspecified"},
      {TrustStatus::untrusted, "untrusted"},
      {TrustStatus::messageExchanged, "messageExchanged"},
      {TrustStatus::verified, "verified"},
  });
};

}  // namespace mervo
