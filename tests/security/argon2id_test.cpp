/*
 * Checks argon2id() against three yardsticks: the RFC 9106 vector, libargon2 called through
 * reference(), and the kernels compared with one another. Case and libargon2Cases() hold the
 * inputs shared by the two comparison tests, and parameters() turns each case into the form both
 * implementations take. Where libargon2 refuses an input, the tests rely on tag size,
 * repeatability and agreement between kernels. The last test covers refused parameters.
 */
#include "security/argon2id.h"

#include <argon2.h>

#include <gtest/gtest.h>

#include <vector>

namespace mervo::argon2id_test {
namespace {

QByteArray filled(int size, char value) {
  return QByteArray(size, value);
}

// libargon2's answer for the same inputs; nothing when it refuses them.
std::optional<QByteArray> reference(const QByteArray& password, const QByteArray& salt,
                                    const Argon2Parameters& p) {
  // libargon2 writes the tag into the caller's memory, so the buffer needs its full tagLength
  // before the call.
  QByteArray out(int(p.tagLength), '\0');
  // argon2_context takes non-const pointers. These copies provide them without touching the
  // caller's data, and must live until argon2_ctx returns.
  QByteArray pwd = password;
  QByteArray slt = salt;
  QByteArray secret = p.secret;
  QByteArray ad = p.associatedData;
  argon2_context context{};
  context.out = reinterpret_cast<uint8_t*>(out.data());
  context.outlen = p.tagLength;
  context.pwd = reinterpret_cast<uint8_t*>(pwd.data());
  context.pwdlen = uint32_t(pwd.size());
  context.salt = reinterpret_cast<uint8_t*>(slt.data());
  context.saltlen = uint32_t(slt.size());
  // An absent secret goes in as a null pointer with length 0, a pair libargon2 accepts; the
  // associated data below follows the same rule.
  context.secret = secret.isEmpty() ? nullptr : reinterpret_cast<uint8_t*>(secret.data());
  context.secretlen = uint32_t(secret.size());
  context.ad = ad.isEmpty() ? nullptr : reinterpret_cast<uint8_t*>(ad.data());
  context.adlen = uint32_t(ad.size());
  context.t_cost = p.iterations;
  context.m_cost = p.memoryKiB;
  // The lane count is part of what is hashed, while the thread count only spreads the work and
  // leaves the tag unchanged.
  context.lanes = p.parallelism;
  context.threads = p.parallelism;
  // The version number is hashed too, so another version would give other tags for the same
  // inputs.
  context.version = ARGON2_VERSION_13;
  context.flags = ARGON2_DEFAULT_FLAGS;
  if (argon2_ctx(&context, Argon2_id) != ARGON2_OK) return std::nullopt;
  return out;
}

TEST(Argon2idTest, GivesTheRfc9106Vector) {
  Argon2Parameters p;
  p.iterations = 3;
  // This is the smallest memory four lanes allow: 8 blocks of 1 KiB each, 8 * 4 = 32.
  p.memoryKiB = 32;
  p.parallelism = 4;
  p.tagLength = 32;
  p.secret = filled(8, 0x03);
  p.associatedData = filled(12, 0x04);
  const auto tag = argon2id(filled(32, 0x01), filled(16, 0x02), p);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->toHex(),
            QByteArray("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"));
}

// One input set; parameters() maps t to the iterations, m to the memory in KiB, p to the
// parallelism and tag to the tag length in bytes.
struct Case {
  QByteArray password;
  QByteArray salt;
  quint32 t, m, p, tag;
  QByteArray secret, ad;

  Argon2Parameters parameters() const {
    Argon2Parameters parameters;
    parameters.iterations = t;
    parameters.memoryKiB = m;
    parameters.parallelism = p;
    parameters.tagLength = tag;
    parameters.secret = secret;
    parameters.associatedData = ad;
    return parameters;
  }
};

std::vector<Case> libargon2Cases() {
  // Argon2 rounds the memory down to a multiple of 4p but hashes the requested figure. With m =
  // 130 and p = 4 it fills 128 blocks; with m = 100 and p = 3 it fills 96.
  return {
      {"password", "somesalt", 1, 8, 1, 32, {}, {}},
      {"password", "somesalt", 2, 64, 1, 16, {}, {}},
      {"", "saltsalt", 3, 64, 2, 32, {}, {}},
      {"pass", "0123456789abcdef", 1, 100, 3, 64, "key", "data"},
      {QByteArray(200, 'x'), "saltsalt", 2, 256, 4, 100, {}, {}},  // tag over 64 bytes
      {"\xff\xfe\x00\x01", "longer salt than usual", 3, 512, 4, 17, {}, "ad"},
      {"password", "somesalt", 1, 130, 4, 32, {}, {}},  // m not a multiple of 4p
  };
}

TEST(Argon2idTest, EqualsLibargon2WhereItAcceptsTheInputs) {
  for (const Case& c : libargon2Cases()) {
    const Argon2Parameters p = c.parameters();
    const auto expected = reference(c.password, c.salt, p);
    // Stops before the dereference below if libargon2 gives no tag.
    ASSERT_TRUE(expected) << "libargon2 refused t=" << c.t << " m=" << c.m;
    const auto ours = argon2id(c.password, c.salt, p);
    ASSERT_TRUE(ours);
    EXPECT_EQ(*ours, *expected) << "t=" << c.t << " m=" << c.m << " p=" << c.p << " tag=" << c.tag;
  }
}

// Each compression this processor runs, against the reference: the vector, libargon2, and the
// start's own derivation (19000 KiB over four lanes, where the blocks' order across lanes and
// the data-dependent references of the later passes all count).
TEST(Argon2idTest, EveryKernelGivesTheSameTags) {
  const std::vector<Argon2Kernel> kernels = argon2Kernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_EQ(kernels.back(), Argon2Kernel::portable);
  // The tag length keeps its default, which has to be 32 for the vector to match.
  Argon2Parameters vector;
  vector.iterations = 3;
  vector.memoryKiB = 32;
  vector.parallelism = 4;
  vector.secret = filled(8, 0x03);
  vector.associatedData = filled(12, 0x04);
  Argon2Parameters start;
  start.memoryKiB = 19000;
  const QByteArray password = "an application password";
  // Computed once, as the expected tag is the same for each kernel. Over four lanes, 19000 KiB
  // rounds down to 18992 blocks, or 4748 per lane.
  const auto startTag = reference(password, "drowssap noitacilppa", start);
  ASSERT_TRUE(startTag);
  for (const Argon2Kernel kernel : kernels) {
    SCOPED_TRACE(int(kernel));
    const auto tag = argon2id(filled(32, 0x01), filled(16, 0x02), vector, kernel);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->toHex(),
              QByteArray("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"));
    for (const Case& c : libargon2Cases()) {
      EXPECT_EQ(argon2id(c.password, c.salt, c.parameters(), kernel),
                reference(c.password, c.salt, c.parameters()))
          << "t=" << c.t << " m=" << c.m << " p=" << c.p << " tag=" << c.tag;
    }
    EXPECT_EQ(argon2id(password, "drowssap noitacilppa", start, kernel), startTag);
    // An empty salt, which libargon2 refuses: the kernels agree with each other.
    EXPECT_EQ(argon2id("secret", {}, start, kernel),
              argon2id("secret", {}, start, Argon2Kernel::portable));
  }
}

TEST(Argon2idTest, AcceptsShortSaltsAndEmptyInputsThatLibargon2Refuses) {
  Argon2Parameters p;
  p.memoryKiB = 64;
  // libargon2 wants at least 8 bytes of salt, and this one has five.
  EXPECT_FALSE(reference("secret", "short", p));
  const auto shortSalt = argon2id("secret", "short", p);
  const auto empty = argon2id({}, {}, p);
  ASSERT_TRUE(shortSalt);
  ASSERT_TRUE(empty);
  EXPECT_EQ(shortSalt->size(), 32);
  EXPECT_EQ(empty->size(), 32);
  EXPECT_NE(*shortSalt, *empty);
  EXPECT_EQ(argon2id({}, {}, p), empty);
}

TEST(Argon2idTest, RefusesParametersOutOfRange) {
  Argon2Parameters p;
  p.memoryKiB = 31;  // below 8 blocks per lane for 4 lanes
  EXPECT_FALSE(argon2id("a", "b", p));
  // Each field is put back in range before the next one is broken, so each refusal has a single
  // cause. The last is a tag of 3 bytes, one below Argon2's minimum of 4.
  p.memoryKiB = 64;
  p.iterations = 0;
  EXPECT_FALSE(argon2id("a", "b", p));
  p.iterations = 1;
  p.tagLength = 3;
  EXPECT_FALSE(argon2id("a", "b", p));
}

}  // namespace
}  // namespace mervo::argon2id_test
