// Every JSON text from outside (stored rows, records from the server, restored backups) goes
// through the quick parse first: whatever it takes, nlohmann's parser takes too, with the very
// same value.
#include "fuzz_target.h"

#include "functions/json.h"
#include "support/json_forms.h"

MERVO_FUZZ_TARGET(json_parse) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<mervo::Json> quick = mervo::parseJsonQuickly(text);
  if (!quick) return;
  // The quick parse never goes deeper than the limit, which nlohmann's recursion stands.
  mervo::Json reference;
  try {
    reference = mervo::Json::parse(text);
  } catch (const mervo::Json::exception&) {
    MERVO_FUZZ_CHECK(!"the quick parse took a text nlohmann refuses");
  }
  MERVO_FUZZ_CHECK(mervo::test::sameJsonForm(*quick, reference));
}
