// The call-control document that answers a call invitation; it travels as the text of a
// regular message of kind legacyControlMessage.
#pragma once

#include "functions/enum_names.h"
#include "functions/json.h"

namespace mervo {

enum class ScmType { unspecified, acceptVoipCall, rejectVoipCall };

template <>
struct EnumInfo<ScmType> {
  static constexpr std::string_view typeName = "ScmType";
  static constexpr auto entries = std::to_array<std::pair<ScmType, std::string_view>>({
      {ScmType::unspecified, "unspecified"},
      {ScmType::acceptVoipCall, "acceptVoipCall"},
      {ScmType::rejectVoipCall, "rejectVoipCall"},
  });
};

class SecureControlMessage {
 public:
  // From the decoded document; throws JsonReadError when a value has the wrong kind.
  explicit SecureControlMessage(const Json& document);

  ScmType type() const { return _type; }

 private:
  ScmType _type = ScmType::unspecified;
};

}  // namespace mervo
