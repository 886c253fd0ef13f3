// One fuzz target per decoder of outside input. A target file defines its body with
// MERVO_FUZZ_TARGET(name); under libFuzzer (MERVO_LIBFUZZER) that body is the entry point,
// otherwise it is registered by name for the corpus regression test, which feeds it every file
// of corpus/<name>/ without mutation.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace mervo::fuzz {

using TargetFunction = void (*)(const std::uint8_t* data, std::size_t size);

// Every registered target by name (the regression build only).
std::map<std::string, TargetFunction>& targets();

struct Registration {
  Registration(const char* name, TargetFunction function);
};

// The one-time environment of the targets: an application object, the model's services (fakes,
// as the tests install them, with a signed-in account) and a private folder for the files some
// decoders read.
void setUp();
QString workDirectory();
// Writes the bytes to a file below the work directory (its folder made when missing) and
// gives its path.
QString writeWorkFile(const QString& relativePath, const QByteArray& bytes);
// Signs the current account in again, now with an RSA key pair (made once).
void signInWithRsaKeys();

// A failed check: prints it and aborts, so that libFuzzer and the regression test see a crash.
[[noreturn]] void fail(const char* file, int line, const char* what);

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

}  // namespace mervo::fuzz

#define MERVO_FUZZ_CHECK(condition) \
  ((condition) ? void(0) : ::mervo::fuzz::fail(__FILE__, __LINE__, #condition))

#if defined(MERVO_LIBFUZZER)
// The set-up and the decoder's first call (lazy tables, codecs) happen before the first timed
// input: on a busy machine they alone could pass the per-input time-out.
#define MERVO_FUZZ_TARGET(name)                                                       \
  static void mervoFuzz_##name(const std::uint8_t* data, std::size_t size);           \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {                                \
    ::mervo::fuzz::setUp();                                                           \
    static const std::uint8_t none = 0;                                               \
    mervoFuzz_##name(&none, 0);                                                       \
    return 0;                                                                         \
  }                                                                                   \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    ::mervo::fuzz::setUp();                                                           \
    mervoFuzz_##name(data, size);                                                     \
    return 0;                                                                         \
  }                                                                                   \
  static void mervoFuzz_##name(const std::uint8_t* data, std::size_t size)
#else
#define MERVO_FUZZ_TARGET(name)                                                                    \
  static void mervoFuzz_##name(const std::uint8_t* data, std::size_t size);                        \
  static const ::mervo::fuzz::Registration mervoFuzzRegistration_##name(#name, &mervoFuzz_##name); \
  static void mervoFuzz_##name(const std::uint8_t* data, std::size_t size)
#endif
