// A received wire message through the message codec, the way the incoming queue decodes it: a
// group key is known for one group, so group messages decrypt and their documents are read.
#include "fuzz_target.h"

#include "api/message_codec_services.h"
#include "api/pb_functions.h"
#include "model/chat.h"
#include "model/contact.h"

#include <google/protobuf/stubs/logging.h>

namespace {

// The group of the seed corpus and its key.
const QString kGroupGuid = QStringLiteral("3:{66666666-6666-4666-8666-666666666666}");
const QByteArray kGroupKey(32, '\x42');

class OneGroup : public mervo::CodecChatSource {
 public:
  std::shared_ptr<mervo::Chat> chatWithGuid(const QString& guid) const override {
    if (guid != kGroupGuid) return nullptr;
    return std::make_shared<mervo::Chat>(kGroupGuid, true, mervo::ChatType::group);
  }
  std::optional<QByteArray> groupKeyForGroupGuid(const QString& guid) const override {
    if (guid != kGroupGuid) return std::nullopt;
    return kGroupKey;
  }
};

// The server knows nobody; local updates succeed. Keeps nothing, so long runs do not grow.
class NobodyOnServer : public mervo::CodecContactManager {
 public:
  QCoro::Task<mervo::ContactSearchResult> findContactOnServer(QString) override {
    mervo::ContactSearchResult nobody;
    nobody.responseStatus = 1;  // OK, no user
    nobody.contacts.emplace();
    co_return nobody;
  }
  QCoro::Task<std::shared_ptr<mervo::Contact>> findContactByAccountId(QString) override {
    co_return std::shared_ptr<mervo::Contact>();
  }
  QCoro::Task<bool> updateLocalContactEntry(std::shared_ptr<mervo::Contact>, bool, bool,
                                            bool) override {
    co_return true;
  }
};

void installCodecServices() {
  static const bool done = [] {
    mervo::setMessageCodecServices(
        {std::make_shared<OneGroup>(), std::make_shared<NobodyOnServer>()});
    return true;
  }();
  (void)done;
}

}  // namespace

MERVO_FUZZ_TARGET(message_decode) {
  installCodecServices();
  const google::protobuf::LogSilencer quiet;  // mutated strings are no UTF-8
  MERVO_FUZZ_CHECK(mervo::fuzzMessageDecode(data, size) == 0);
}
