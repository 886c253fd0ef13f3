// Base64 from outside (keys, IVs, pictures in JSON): decoding never fails loudly, and what
// decodes encodes back to a text that decodes to the same bytes.
#include "fuzz_target.h"

#include "functions/errors.h"
#include "functions/functions.h"

MERVO_FUZZ_TARGET(base64) {
  const QByteArray utf8 = mervo::fuzz::bytesOf(data, size);
  const QString text = QString::fromUtf8(utf8);
  const auto bytes = mervo::ovByteListFromBase64String(text);
  // The text given as its bytes reads the same.
  MERVO_FUZZ_CHECK(mervo::ovByteListFromBase64Utf8(utf8) == bytes);
  if (bytes) {
    const QString again = mervo::ovByteListToBase64String(*bytes);
    MERVO_FUZZ_CHECK(mervo::ovByteListFromBase64String(again) == bytes);
  }
  try {
    const auto decoded = mervo::ovStringFromBase64String(text);
    if (decoded) {
      const auto encoded = mervo::ovStringToBase64String(decoded);
      MERVO_FUZZ_CHECK(encoded && mervo::ovStringFromBase64String(encoded) == decoded);
    }
  } catch (const mervo::FormatError&) {
    // Bytes that are not UTF-8: the defined error.
  }
}
