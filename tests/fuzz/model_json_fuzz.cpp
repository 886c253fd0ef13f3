// The JSON readers of the model classes (stored rows, backups, coupling data, configuration from
// the server): the first byte picks the class. A record that reads writes back a form that reads
// and writes to the same JSON again.
#include "fuzz_target.h"

#include "config/configuration_data.h"
#include "functions/json.h"
#include "middleware/settings/settings_map.h"
#include "model/account.h"
#include "model/account_info.h"
#include "model/app_theme.h"
#include "model/attachment.h"
#include "model/broadcastlist.h"
#include "model/chat_list_rep.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/citation_content.h"
#include "model/cmd_auxiliary.h"
#include "model/company_encryption_info.h"
#include "model/company_info.h"
#include "model/contact.h"
#include "model/contact_index_entry.h"
#include "model/control_message_data.h"
#include "model/coupling_sync_data.h"
#include "model/destruction_info.h"
#include "model/device.h"
#include "model/edit_or_delete_message.h"
#include "model/feed_message.h"
#include "model/feed_message_content.h"
#include "model/files.h"
#include "model/group.h"
#include "model/group_settings.h"
#include "model/job.h"
#include "model/key.h"
#include "model/legacy_chat_message_data.h"
#include "model/location_content.h"
#include "model/message_recipient.h"
#include "model/outgoing_message.h"
#include "model/private_chat.h"
#include "model/secure_control_message.h"
#include "model/send_quality.h"
#include "model/status_message_data.h"
#include "model/tap_back_message.h"
#include "model/vcard_content.h"

#include <array>
#include <cstdio>

namespace {

using mervo::Json;
using Reader = void (*)(const Json&);

// Both forms on the console before the failed check, to show what changed.
void expectSame(const Json& first, const Json& second) {
  if (first == second) return;
  std::fprintf(stderr, "written:   %s\nrewritten: %s\n", first.dump().c_str(),
               second.dump().c_str());
  MERVO_FUZZ_CHECK(first == second);
}

// Classes read into values; those without a writer are only read.
template <typename T>
void valueRoundTrip(const Json& json) {
  const T read = T::fromJson(json);
  if constexpr (requires { read.toJson(); }) {
    const Json written = read.toJson();
    expectSame(written, T::fromJson(written).toJson());
  }
}

// A job is made at the moment it is read: its "creationDate" is the clock's, not the record's.
constexpr char kCreationDate[] = "creationDate";
constexpr char kNoMember[] = "";

// Classes read into shared objects. `settling` writes go before the check: an attachment's
// "localPath" decides its "contentPath" when read, and is null for a name that may not be
// used, so such a name is gone one write later. A member named `fresh` is made anew by every
// read and is left out of the comparison.
template <typename T, int settling = 0, const char* fresh = kNoMember>
void sharedRoundTrip(const Json& json) {
  auto read = T::fromJson(json);
  if (!read) return;
  if constexpr (requires { read->toJson(); }) {
    for (int i = 0; i < settling; ++i) {
      read = T::fromJson(read->toJson());
      MERVO_FUZZ_CHECK(read != nullptr);
    }
    Json written = read->toJson();
    const auto again = T::fromJson(written);
    MERVO_FUZZ_CHECK(again != nullptr);
    Json rewritten = again->toJson();
    if (*fresh) {
      written.erase(fresh);
      rewritten.erase(fresh);
    }
    expectSame(written, rewritten);
  }
}

// The call-control document is read only when it is an object, as the processor does.
void callControlDocument(const Json& json) {
  if (json.is_object()) (void)mervo::SecureControlMessage(json).type();
}

// New readers go last: the first bytes of the corpus keep their classes.
constexpr std::array<Reader, 58> kReaders = {
    valueRoundTrip<mervo::AccountInfo>,
    valueRoundTrip<mervo::AdditionalInfo>,
    valueRoundTrip<mervo::AdditionalPublicInfo>,
    valueRoundTrip<mervo::AppTheme>,
    valueRoundTrip<mervo::AttachmentAccessRights>,
    valueRoundTrip<mervo::AvCallConfig>,
    valueRoundTrip<mervo::ChatListRep>,
    valueRoundTrip<mervo::CitationContent>,
    valueRoundTrip<mervo::CompanyEncryptionInfo>,
    valueRoundTrip<mervo::ConfigDetails>,
    valueRoundTrip<mervo::ConfigurationData>,
    valueRoundTrip<mervo::CouplingContact>,
    valueRoundTrip<mervo::CreateGroupMessage>,
    valueRoundTrip<mervo::DestructionInfo>,
    valueRoundTrip<mervo::EditOrDeleteMessage>,
    valueRoundTrip<mervo::FeaturesConfig>,
    valueRoundTrip<mervo::GroupAction>,
    valueRoundTrip<mervo::GroupInvitation>,
    valueRoundTrip<mervo::GroupSettings>,
    valueRoundTrip<mervo::LegacyChatMessageData>,
    valueRoundTrip<mervo::LegacyCitation>,
    valueRoundTrip<mervo::LocalContactInfo>,
    valueRoundTrip<mervo::LocationContent>,
    valueRoundTrip<mervo::MdmConfig>,
    valueRoundTrip<mervo::MessageAction>,
    valueRoundTrip<mervo::MessageSentMessage>,
    valueRoundTrip<mervo::ModifyGroupMessage>,
    valueRoundTrip<mervo::MuteInfo>,
    valueRoundTrip<mervo::OVKey>,
    valueRoundTrip<mervo::OVKeyPair>,
    valueRoundTrip<mervo::OsAbLink>,
    valueRoundTrip<mervo::RequestConfirmEmailOrPhone>,
    valueRoundTrip<mervo::SendVideoQuality>,
    valueRoundTrip<mervo::Server>,
    valueRoundTrip<mervo::TapBackMessage>,
    valueRoundTrip<mervo::UpdateInfo>,
    valueRoundTrip<mervo::VCardContent>,
    sharedRoundTrip<mervo::Account>,
    sharedRoundTrip<mervo::Attachment, 1>,
    sharedRoundTrip<mervo::BroadcastList>,
    sharedRoundTrip<mervo::ChatMessage>,
    sharedRoundTrip<mervo::ChatMessageData>,
    sharedRoundTrip<mervo::CompanyInfo>,
    sharedRoundTrip<mervo::Contact>,
    sharedRoundTrip<mervo::ContactIndexEntry>,
    sharedRoundTrip<mervo::ControlMessageData>,
    sharedRoundTrip<mervo::Device>,
    sharedRoundTrip<mervo::FeedMessage>,
    sharedRoundTrip<mervo::FeedMessageContent>,
    sharedRoundTrip<mervo::FileData>,
    sharedRoundTrip<mervo::Group>,
    sharedRoundTrip<mervo::Job, 0, kCreationDate>,
    sharedRoundTrip<mervo::MessageRecipient>,
    sharedRoundTrip<mervo::OutgoingMessage>,
    sharedRoundTrip<mervo::PrivateChat>,
    sharedRoundTrip<mervo::StatusMessageData>,
    valueRoundTrip<mervo::SettingsMap>,
    callControlDocument,
};

}  // namespace

MERVO_FUZZ_TARGET(model_json) {
  if (size == 0) return;
  const Reader reader = kReaders[data[0] % kReaders.size()];
  try {
    const Json json = mervo::parseJson(mervo::fuzz::bytesOf(data + 1, size - 1));
    reader(json);
  } catch (const mervo::JsonReadError&) {
  }
}
