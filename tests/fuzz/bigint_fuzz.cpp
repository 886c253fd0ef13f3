// Big integers of keys: the byte form read and written back, for the number and its negative.
#include "fuzz_target.h"

#include "functions/functions.h"

MERVO_FUZZ_TARGET(bigint) {
  const QByteArray bytes = mervo::fuzz::bytesOf(data, size);
  const mervo::BignumPtr number = mervo::ovDecodeBigIntWithSign(bytes);
  MERVO_FUZZ_CHECK(number != nullptr);
  const QByteArray encoded = mervo::ovEncodeBigInt(number.get());
  MERVO_FUZZ_CHECK(!encoded.isEmpty());
  const mervo::BignumPtr back = mervo::ovDecodeBigIntWithSign(encoded);
  MERVO_FUZZ_CHECK(back && BN_cmp(back.get(), number.get()) == 0);
  // The negative form: two's complement, its top bit set.
  BN_set_negative(number.get(), 1);
  const QByteArray negative = mervo::ovEncodeBigInt(number.get());
  MERVO_FUZZ_CHECK(!negative.isEmpty());
  MERVO_FUZZ_CHECK(BN_is_zero(number.get()) || (static_cast<unsigned char>(negative[0]) & 0x80));
}
