// The legacy MDM document of a company: its key/value settings read into the policies, which
// write and read back unchanged.
#include "fuzz_target.h"

#include "functions/functions.h"
#include "model/company_info.h"

MERVO_FUZZ_TARGET(mdm_document) {
  if (size == 0) return;
  try {
    // The document's bytes are read one character per byte, as the company record does.
    const mervo::Json legacy =
        mervo::parseJson(mervo::decodeLatin1(mervo::fuzz::bytesOf(data + 1, size - 1)));
    const mervo::MdmConfig config = mervo::MdmConfig::fromLegacy(legacy, data[0] & 1);
    MERVO_FUZZ_CHECK(mervo::MdmConfig::fromJson(config.toJson()) == config);
  } catch (const mervo::JsonReadError&) {
  }
}
