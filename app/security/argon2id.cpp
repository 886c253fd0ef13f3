// The memory-hard core runs thousands of block compressions: the build compiles this file
// optimised and out of the sanitizers even in debug builds, or a derivation takes seconds.

#include "security/argon2id.h"

#include <sodium.h>

#ifdef __linux__
#include <sys/mman.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The vector code needs 64-bit x86 and the target attribute and processor check of GCC and Clang;
// without this macro compressFunction answers the avx2 kernel with null.
#define MERVO_ARGON2_X86 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <barrier>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace mervo {
namespace {

constexpr quint32 kVersion = 0x13;
constexpr quint32 kTypeId = 2;  // Argon2id
// 128 words of 8 bytes make the 1024 bytes of a block, so this and kBlockBytes must change
// together.
constexpr int kBlockWords = 128;
constexpr int kBlockBytes = 1024;
constexpr int kSyncPoints = 4;
// One address block serves this many columns of a segment, one word for each.
constexpr int kAddressesInBlock = 128;

struct Block {
  std::array<std::uint64_t, kBlockWords> v;
};

// Lowest byte first whatever the processor's own order: 0x13 becomes 13 00 00 00.
void storeLe32(unsigned char* out, quint32 value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

class Blake2b {
 public:
  // The output length is itself an input of BLAKE2b, so a 32-byte hash is not the first half of
  // the 64-byte one; finish must write the same length.
  explicit Blake2b(std::size_t outLength) : _outLength(outLength) {
    crypto_generichash_init(&_state, nullptr, 0, outLength);
  }
  Blake2b& add(const void* data, std::size_t length) {
    crypto_generichash_update(&_state, static_cast<const unsigned char*>(data), length);
    return *this;
  }
  Blake2b& addLe32(quint32 value) {
    unsigned char bytes[4];
    storeLe32(bytes, value);
    return add(bytes, 4);
  }
  // The length prefix keeps neighbouring fields apart: "ab" then "c" hashes differently from "a"
  // then "bc", and an empty field still adds four zero bytes.
  Blake2b& addBytes(const QByteArray& bytes) {
    addLe32(quint32(bytes.size()));
    return add(bytes.constData(), std::size_t(bytes.size()));
  }
  void finish(unsigned char* out) { crypto_generichash_final(&_state, out, _outLength); }

 private:
  crypto_generichash_state _state;
  std::size_t _outLength;
};

// H' of RFC 9106 section 3.3: a hash of any length from BLAKE2b-512 chained.
void variableHash(unsigned char* out, quint32 outLength, const unsigned char* input,
                  std::size_t inputLength) {
  if (outLength <= 64) {
    Blake2b(outLength).addLe32(outLength).add(input, inputLength).finish(out);
    return;
  }
  // Each of the first r links gives half its 64 bytes and the last link gives the rest, 33 to 64
  // bytes. For a block of 1024, r is 1055 / 32 - 2 = 30, so 960 bytes come from the chain and 64
  // from the tail.
  const quint32 r = (outLength + 31) / 32 - 2;
  unsigned char v[64];
  Blake2b(64).addLe32(outLength).add(input, inputLength).finish(v);
  std::memcpy(out, v, 32);
  std::size_t written = 32;
  for (quint32 i = 2; i <= r; ++i) {
    unsigned char next[64];
    Blake2b(64).add(v, 64).finish(next);
    // The whole 64-byte link feeds the next hash, though only its first half reaches the output.
    std::memcpy(v, next, 64);
    std::memcpy(out + written, v, 32);
    written += 32;
  }
  const quint32 last = outLength - 32 * r;
  unsigned char tail[64];
  Blake2b(last).add(v, 64).finish(tail);
  std::memcpy(out + written, tail, last);
  sodium_memzero(v, sizeof v);
}

// The count must lie between 1 and 63, since a count of 0 would shift by the full 64 bits, which
// is undefined.
inline std::uint64_t rotr(std::uint64_t w, unsigned c) {
  return (w >> c) | (w << (64 - c));
}

// BLAKE2b's addition with a product of the low halves added. The masks keep each factor to 32
// bits, so the product fits 64 bits; the sums wrap.
inline std::uint64_t blaMka(std::uint64_t x, std::uint64_t y) {
  const std::uint64_t m = 0xFFFFFFFFull;
  return x + y + 2 * ((x & m) * (y & m));
}

// The arguments are assigned and read several times, so they must be plain variables or elements
// without side effects.
#define MERVO_ARGON2_G(a, b, c, d) \
  do {                             \
    a = blaMka(a, b);              \
    d = rotr(d ^ a, 32);           \
    c = blaMka(c, d);              \
    b = rotr(b ^ c, 24);           \
    a = blaMka(a, b);              \
    d = rotr(d ^ a, 16);           \
    c = blaMka(c, d);              \
    b = rotr(b ^ c, 63);           \
  } while (0)

// The sixteen words form a 4 by 4 matrix: the first four steps mix its columns, the last four its
// diagonals.
#define MERVO_ARGON2_ROUND(v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15) \
  do {                                                                                           \
    MERVO_ARGON2_G(v0, v4, v8, v12);                                                             \
    MERVO_ARGON2_G(v1, v5, v9, v13);                                                             \
    MERVO_ARGON2_G(v2, v6, v10, v14);                                                            \
    MERVO_ARGON2_G(v3, v7, v11, v15);                                                            \
    MERVO_ARGON2_G(v0, v5, v10, v15);                                                            \
    MERVO_ARGON2_G(v1, v6, v11, v12);                                                            \
    MERVO_ARGON2_G(v2, v7, v8, v13);                                                             \
    MERVO_ARGON2_G(v3, v4, v9, v14);                                                             \
  } while (0)

// G(X, Y) of section 3.5, XORed into `next` when `withXor` (passes after the first).
__attribute__((no_sanitize("address", "undefined"))) void compressPortable(const Block& prev,
                                                                           const Block& ref,
                                                                           Block& next,
                                                                           bool withXor) {
  // `next` is written only in the last loop, after every input has been read, so it may be the
  // same block as `ref`; the address generation in fillSegment relies on this.
  Block r;
  Block tmp;
  for (int i = 0; i < kBlockWords; ++i) r.v[i] = prev.v[i] ^ ref.v[i];
  tmp = r;
  if (withXor) {
    // The old content joins only the copy kept for the final XOR, not `r`, so the rounds work on
    // the same values in every pass.
    for (int i = 0; i < kBlockWords; ++i) tmp.v[i] ^= next.v[i];
  }
  std::uint64_t* v = r.v.data();
  for (int i = 0; i < 8; ++i) {
    std::uint64_t* q = v + 16 * i;
    MERVO_ARGON2_ROUND(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], q[8], q[9], q[10], q[11],
                       q[12], q[13], q[14], q[15]);
  }
  // The second set of rounds crosses the first: it takes pairs of words 16 apart. For i = 1 these
  // are words 2, 3, 18, 19 and so on up to 114, 115.
  for (int i = 0; i < 8; ++i) {
    std::uint64_t* q = v + 2 * i;
    MERVO_ARGON2_ROUND(q[0], q[1], q[16], q[17], q[32], q[33], q[48], q[49], q[64], q[65], q[80],
                       q[81], q[96], q[97], q[112], q[113]);
  }
  // XORing the input back in keeps the compression from being undone by running the rounds
  // backwards.
  for (int i = 0; i < kBlockWords; ++i) next.v[i] = tmp.v[i] ^ r.v[i];
}

#undef MERVO_ARGON2_ROUND
#undef MERVO_ARGON2_G

#ifdef MERVO_ARGON2_X86
// The same G with four words to a register: the round's four columns run side by side, and its
// diagonals after the rows B, C and D are turned by one, two and three words. About three
// times the portable code's speed, and the password's derivation runs at every start.
namespace avx2 {

// Lets these functions use AVX2 while the rest of the file stays runnable on older processors, so
// they may be entered only after the check in compressFunction.
#define MERVO_ARGON2_TARGET __attribute__((target("avx2"), no_sanitize("address", "undefined")))

MERVO_ARGON2_TARGET inline __m256i blaMka(__m256i x, __m256i y) {
  const __m256i product = _mm256_mul_epu32(x, y);  // the low halves' 64-bit products
  // There is no shift here for the factor of two: the product is added to itself.
  return _mm256_add_epi64(_mm256_add_epi64(x, y), _mm256_add_epi64(product, product));
}

MERVO_ARGON2_TARGET inline __m256i rotr32(__m256i x) {
  // Turning a 64-bit word by 32 bits just swaps its halves.
  return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
}

MERVO_ARGON2_TARGET inline __m256i rotr24(__m256i x) {
  // A right turn by 24 bits moves bytes down by three, so result byte 0 comes from source byte 3.
  // The pattern is written twice because the shuffle works within each 128-bit half.
  const __m256i bytes = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10, 3, 4,
                                         5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
  return _mm256_shuffle_epi8(x, bytes);
}

MERVO_ARGON2_TARGET inline __m256i rotr16(__m256i x) {
  const __m256i bytes = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9, 2, 3,
                                         4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
  return _mm256_shuffle_epi8(x, bytes);
}

MERVO_ARGON2_TARGET inline __m256i rotr63(__m256i x) {
  // A right turn by 63 is a left turn by 1: the top bit drops to the bottom and x + x shifts the
  // others up. 0x8000000000000001 gives 1 XOR 2 = 3.
  return _mm256_xor_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x));
}

MERVO_ARGON2_TARGET inline void g(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  a = blaMka(a, b);
  d = rotr32(_mm256_xor_si256(d, a));
  c = blaMka(c, d);
  b = rotr24(_mm256_xor_si256(b, c));
  a = blaMka(a, b);
  d = rotr16(_mm256_xor_si256(d, a));
  c = blaMka(c, d);
  b = rotr63(_mm256_xor_si256(b, c));
}

// Two rounds side by side, each over (a, b, c, d) = words (0-3, 4-7, 8-11, 12-15) of its
// sixteen: one round alone is a chain of dependent steps that leaves most of the core idle.
MERVO_ARGON2_TARGET inline void rounds(__m256i& a0, __m256i& b0, __m256i& c0, __m256i& d0,
                                       __m256i& a1, __m256i& b1, __m256i& c1, __m256i& d1) {
  g(a0, b0, c0, d0);
  g(a1, b1, c1, d1);
  // After the turns b holds words 5, 6, 7, 4, c holds 10, 11, 8, 9 and d holds 15, 12, 13, 14. The
  // first position is then the diagonal 0, 5, 10, 15, as in the portable round.
  b0 = _mm256_permute4x64_epi64(b0, _MM_SHUFFLE(0, 3, 2, 1));
  c0 = _mm256_permute4x64_epi64(c0, _MM_SHUFFLE(1, 0, 3, 2));
  d0 = _mm256_permute4x64_epi64(d0, _MM_SHUFFLE(2, 1, 0, 3));
  b1 = _mm256_permute4x64_epi64(b1, _MM_SHUFFLE(0, 3, 2, 1));
  c1 = _mm256_permute4x64_epi64(c1, _MM_SHUFFLE(1, 0, 3, 2));
  d1 = _mm256_permute4x64_epi64(d1, _MM_SHUFFLE(2, 1, 0, 3));
  g(a0, b0, c0, d0);
  g(a1, b1, c1, d1);
  // The opposite turns put the words back in their columns, so the caller can store the registers
  // in plain order.
  b0 = _mm256_permute4x64_epi64(b0, _MM_SHUFFLE(2, 1, 0, 3));
  c0 = _mm256_permute4x64_epi64(c0, _MM_SHUFFLE(1, 0, 3, 2));
  d0 = _mm256_permute4x64_epi64(d0, _MM_SHUFFLE(0, 3, 2, 1));
  b1 = _mm256_permute4x64_epi64(b1, _MM_SHUFFLE(2, 1, 0, 3));
  c1 = _mm256_permute4x64_epi64(c1, _MM_SHUFFLE(1, 0, 3, 2));
  d1 = _mm256_permute4x64_epi64(d1, _MM_SHUFFLE(0, 3, 2, 1));
}

// The unaligned form is needed because a Block promises only the 8-byte alignment of its words.
MERVO_ARGON2_TARGET inline __m256i load(const std::uint64_t* words) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
}

MERVO_ARGON2_TARGET inline void store(std::uint64_t* words, __m256i value) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(words), value);
}

// Words (q, q + 1, q + 16, q + 17): two of a column pass's sixteen.
MERVO_ARGON2_TARGET inline __m256i loadPair(const std::uint64_t* q) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

MERVO_ARGON2_TARGET inline void storePair(std::uint64_t* q, __m256i value) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(value));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), _mm256_extracti128_si256(value, 1));
}

// Follows compressPortable step for step and must give the same words; here too `next` is written
// last and may be the same block as `ref`.
MERVO_ARGON2_TARGET void compress(const Block& prev, const Block& ref, Block& next, bool withXor) {
  alignas(32) std::uint64_t r[kBlockWords];
  alignas(32) std::uint64_t tmp[kBlockWords];
  for (int i = 0; i < kBlockWords; i += 4) {
    const __m256i x = _mm256_xor_si256(load(prev.v.data() + i), load(ref.v.data() + i));
    store(r + i, x);
    store(tmp + i, withXor ? _mm256_xor_si256(x, load(next.v.data() + i)) : x);
  }
  // Two rows a turn: `s` is the row after `q`, and the rows share no words, so their rounds can be
  // interleaved.
  for (int i = 0; i < 8; i += 2) {
    std::uint64_t* q = r + 16 * i;
    std::uint64_t* s = q + 16;
    __m256i a0 = load(q), b0 = load(q + 4), c0 = load(q + 8), d0 = load(q + 12);
    __m256i a1 = load(s), b1 = load(s + 4), c1 = load(s + 8), d1 = load(s + 12);
    rounds(a0, b0, c0, d0, a1, b1, c1, d1);
    store(q, a0);
    store(q + 4, b0);
    store(q + 8, c0);
    store(q + 12, d0);
    store(s, a1);
    store(s + 4, b1);
    store(s + 8, c1);
    store(s + 12, d1);
  }
  // Two column rounds a turn: for i = 0, `q` covers words 0, 1, 16, 17 up to 113, and `s` starts
  // at words 2, 3.
  for (int i = 0; i < 8; i += 2) {
    std::uint64_t* q = r + 2 * i;
    std::uint64_t* s = q + 2;
    __m256i a0 = loadPair(q), b0 = loadPair(q + 32), c0 = loadPair(q + 64), d0 = loadPair(q + 96);
    __m256i a1 = loadPair(s), b1 = loadPair(s + 32), c1 = loadPair(s + 64), d1 = loadPair(s + 96);
    rounds(a0, b0, c0, d0, a1, b1, c1, d1);
    storePair(q, a0);
    storePair(q + 32, b0);
    storePair(q + 64, c0);
    storePair(q + 96, d0);
    storePair(s, a1);
    storePair(s + 32, b1);
    storePair(s + 64, c1);
    storePair(s + 96, d1);
  }
  for (int i = 0; i < kBlockWords; i += 4) {
    store(next.v.data() + i, _mm256_xor_si256(load(tmp + i), load(r + i)));
  }
}

#undef MERVO_ARGON2_TARGET

}  // namespace avx2
#endif

using CompressFunction = void (*)(const Block&, const Block&, Block&, bool);

// Null means that this build or processor cannot run the kernel. The portable one is never null,
// so argon2Kernels always has an entry.
CompressFunction compressFunction(Argon2Kernel kernel) {
  switch (kernel) {
    case Argon2Kernel::portable:
      break;
    case Argon2Kernel::avx2:
#ifdef MERVO_ARGON2_X86
      if (__builtin_cpu_supports("avx2")) return avx2::compress;
#endif
      return nullptr;
  }
  return compressPortable;
}

void loadBlock(Block& block, const unsigned char* bytes) {
  for (int i = 0; i < kBlockWords; ++i) {
    std::uint64_t w = 0;
    // Starts from the highest byte, so that the first byte in memory ends up lowest in the word,
    // the reverse of storeBlock.
    for (int b = 7; b >= 0; --b) w = (w << 8) | bytes[8 * i + b];
    block.v[i] = w;
  }
}

void storeBlock(unsigned char* bytes, const Block& block) {
  for (int i = 0; i < kBlockWords; ++i) {
    for (int b = 0; b < 8; ++b)
      bytes[8 * i + b] = static_cast<unsigned char>(block.v[i] >> (8 * b));
  }
}

// The blocks, zeroed. On Linux they are mapped apart and in huge pages where the kernel offers
// them: the first touch of 19 MB in small pages costs thousands of page faults, which took
// longer than the derivation's own work at the start of the program.
class BlockMemory {
 public:
  explicit BlockMemory(std::size_t blocks) : _bytes(blocks * sizeof(Block)) {
#ifdef __linux__
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    // One huge page more than needed leaves room to move the start up to a 2 MiB boundary, which
    // huge pages require.
    _mapped = _bytes + kHugePage;
    // The kernel hands out anonymous pages filled with zeros, so no clearing is needed here.
    void* area = mmap(nullptr, _mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The same exception that the vector throws elsewhere, so argon2id turns both into an empty
    // result.
    if (area == MAP_FAILED) throw std::bad_alloc();
    _area = area;
    // Rounds up to the next 2 MiB boundary: an area at 0x201000 starts its blocks at 0x400000, and
    // one already on a boundary stays.
    const auto start = (reinterpret_cast<std::uintptr_t>(area) + kHugePage - 1) & ~(kHugePage - 1);
    _blocks = reinterpret_cast<Block*>(start);
    madvise(_blocks, _bytes, MADV_HUGEPAGE);  // a hint: small pages serve as well
#else
    _vector.resize(blocks);
    _blocks = _vector.data();
#endif
  }
  ~BlockMemory() {
    // The blocks derive from the password, so they are overwritten while still mapped.
    sodium_memzero(_blocks, _bytes);
#ifdef __linux__
    // Unmapping needs the address and length that mmap dealt with, not the rounded start in
    // _blocks.
    munmap(_area, _mapped);
#endif
  }
  // A copy would hold the same area and unmap it a second time.
  BlockMemory(const BlockMemory&) = delete;
  BlockMemory& operator=(const BlockMemory&) = delete;

  Block& operator[](std::size_t index) {
    return _blocks[index];
  }

 private:
  std::size_t _bytes;
  Block* _blocks = nullptr;
#ifdef __linux__
  void* _area = nullptr;
  std::size_t _mapped = 0;
#else
  std::vector<Block> _vector;
#endif
};

class Instance {
 public:
  // `memoryBlocks` must be a multiple of 4 * lanes, as argon2id makes it, or the divisions would
  // leave blocks out. The defaults give 18992 blocks: lanes of 4748 and segments of 1187.
  Instance(CompressFunction compress, quint32 passes, quint32 lanes, quint32 memoryBlocks)
      : _compress(compress),
        _passes(passes),
        _lanes(lanes),
        _memoryBlocks(memoryBlocks),
        _laneLength(memoryBlocks / lanes),
        _segmentLength(_laneLength / kSyncPoints),
        _memory(memoryBlocks) {}

  Block& at(quint32 lane, quint32 column) {
    return _memory[std::size_t(lane) * _laneLength + column];
  }
  quint32 laneLength() const { return _laneLength; }

  // Within a slice no lane reads a block that another lane is writing: the lanes fill their
  // segments in threads of their own, and meet at the slice's end. The application password is
  // derived at every start, and four lanes in turn took four times as long. The threads are
  // made once and meet at a barrier: a set of threads for each of the twelve slices cost a
  // good part of the derivation.
  void fill() {
    // hardware_concurrency may return 0 when it does not know, hence the 1; more threads than
    // lanes would have nothing to do.
    const quint32 threads = std::min(_lanes, std::max(1u, std::thread::hardware_concurrency()));
    std::barrier<> sliceEnd(static_cast<std::ptrdiff_t>(threads));
    // Strand k fills the lanes k, k + threads, ...: a thread takes its own strand and those in
    // [extraFirst, extraLast) (the strands of threads that could not be made).
    auto fillStrands = [this, threads, &sliceEnd](quint32 own, quint32 extraFirst,
                                                  quint32 extraLast) {
      auto fillStrand = [this, threads](quint32 strand, quint32 pass, quint32 slice) {
        // With four lanes and three threads, strand 0 fills lanes 0 and 3, and strands 1 and 2 one
        // lane each.
        for (quint32 lane = strand; lane < _lanes; lane += threads) fillSegment(pass, lane, slice);
      };
      for (quint32 pass = 0; pass < _passes; ++pass) {
        for (quint32 slice = 0; slice < kSyncPoints; ++slice) {
          fillStrand(own, pass, slice);
          for (quint32 strand = extraFirst; strand < extraLast; ++strand) {
            fillStrand(strand, pass, slice);
          }
          // The next slice may read what any lane wrote in this one, so nobody goes on before all
          // strands are done.
          sliceEnd.arrive_and_wait();
        }
      }
    };
    std::vector<std::thread> workers;
    // Strand 0 belongs to the calling thread, so workers are numbered from 1.
    quint32 made = 1;
    try {
      for (; made < threads; ++made) workers.emplace_back(fillStrands, made, 0u, 0u);
    } catch (const std::system_error&) {
      // No thread to be had: the rest in this one, and the barrier no longer waits for them.
      for (quint32 missing = made; missing < threads; ++missing) sliceEnd.arrive_and_drop();
    }
    // When every thread was made, the extra range is empty and this thread fills only strand 0.
    fillStrands(0, made, threads);
    // The workers use the barrier and this instance, so they must end before this function
    // returns.
    for (std::thread& worker : workers) worker.join();
  }

 private:
  // Maps a 32-bit random value to a column that is already filled and not being written by another
  // lane. The block just before the current one is left out, since it is an input of the
  // compression anyway.
  quint32 referenceIndex(quint32 pass, quint32 slice, quint32 index, std::uint32_t pseudoRand,
                         bool sameLane) const {
    std::uint32_t areaSize;
    if (pass == 0) {
      if (slice == 0) {
        // Only this lane's columns 0 to index - 2 qualify; index is at least 2 here, so the area
        // is never empty.
        areaSize = index - 1;
      } else if (sameLane) {
        areaSize = slice * _segmentLength + index - 1;
      } else {
        // Other lanes offer only their finished segments. Adding uint32_t(-1) wraps around and so
        // takes one away, leaving out their newest block at the start of a segment.
        areaSize = slice * _segmentLength + (index == 0 ? std::uint32_t(-1) : 0);
      }
    } else {
      // Later passes can reach the three other segments of the lane, whose blocks are from this
      // pass or the one before.
      areaSize = sameLane ? _laneLength - _segmentLength + index - 1
                          : _laneLength - _segmentLength + (index == 0 ? std::uint32_t(-1) : 0);
    }
    std::uint64_t relative = pseudoRand;
    // Squaring favours recent blocks. With an area of 100 and the value 0x80000000, the square's
    // top half is 2^30, the scaled distance is 25 and the position is 99 - 25 = 74.
    relative = (relative * relative) >> 32;
    relative = areaSize - 1 - ((std::uint64_t(areaSize) * relative) >> 32);
    std::uint32_t start = 0;
    // Later on the window begins at its oldest block, just after the current segment; after the
    // last slice that is column 0 again.
    if (pass != 0) start = (slice == kSyncPoints - 1) ? 0 : (slice + 1) * _segmentLength;
    return quint32((start + relative) % _laneLength);
  }

  void fillSegment(quint32 pass, quint32 lane, quint32 slice) {
    // In the first half of the first pass the addresses come from a counter, so the memory access
    // pattern does not depend on the password; afterwards they come from the blocks.
    const bool independent = pass == 0 && slice < kSyncPoints / 2;
    Block zero{};
    Block input{};
    Block addresses{};
    if (independent) {
      input.v[0] = pass;
      input.v[1] = lane;
      input.v[2] = slice;
      input.v[3] = _memoryBlocks;
      input.v[4] = _passes;
      input.v[5] = kTypeId;
    }
    auto nextAddresses = [&] {
      // The counter goes up before use, so the first address block has number 1 and no two blocks
      // of a segment are alike.
      ++input.v[6];
      _compress(zero, input, addresses, false);
      _compress(zero, addresses, addresses, false);
    };
    quint32 start = 0;
    if (pass == 0 && slice == 0) {
      start = 2;
      // The loop starts at 2 and would not meet a multiple of 128 before column 128, so the first
      // addresses must be made here. Other segments get theirs at i = 0.
      if (independent) nextAddresses();
    }
    for (quint32 i = start; i < _segmentLength; ++i) {
      const quint32 column = slice * _segmentLength + i;
      // The lane is a ring: from the second pass on, column 0 follows the lane's last column.
      const quint32 prevColumn = column == 0 ? _laneLength - 1 : column - 1;
      std::uint64_t pseudoRand;
      if (independent) {
        if (i % kAddressesInBlock == 0) nextAddresses();
        pseudoRand = addresses.v[i % kAddressesInBlock];
      } else {
        pseudoRand = at(lane, prevColumn).v[0];
      }
      quint32 refLane = quint32((pseudoRand >> 32) % _lanes);
      // In the very first slice no other lane has a finished segment to read. Replacing the lane
      // here also makes referenceIndex use the same-lane rule.
      if (pass == 0 && slice == 0) refLane = lane;
      const quint32 refColumn =
          referenceIndex(pass, slice, i, std::uint32_t(pseudoRand & 0xFFFFFFFFu), refLane == lane);
      // The first pass overwrites, later passes XOR into the old block.
      _compress(at(lane, prevColumn), at(refLane, refColumn), at(lane, column), pass != 0);
    }
  }

  CompressFunction _compress;
  quint32 _passes;
  quint32 _lanes;
  quint32 _memoryBlocks;
  quint32 _laneLength;
  quint32 _segmentLength;
  BlockMemory _memory;
};

}  // namespace

std::vector<Argon2Kernel> argon2Kernels() {
  std::vector<Argon2Kernel> kernels;
  for (Argon2Kernel kernel : {Argon2Kernel::avx2, Argon2Kernel::portable}) {
    if (compressFunction(kernel)) kernels.push_back(kernel);
  }
  return kernels;
}

std::optional<QByteArray> argon2id(const QByteArray& password, const QByteArray& salt,
                                   const Argon2Parameters& parameters) {
  // The processor is asked once; initialising a static local is thread-safe, so concurrent first
  // calls are fine.
  static const Argon2Kernel fastest = argon2Kernels().front();
  return argon2id(password, salt, parameters, fastest);
}

std::optional<QByteArray> argon2id(const QByteArray& password, const QByteArray& salt,
                                   const Argon2Parameters& parameters, Argon2Kernel kernel) {
  const CompressFunction compress = compressFunction(kernel);
  if (!compress) return std::nullopt;
  const quint32 t = parameters.iterations;
  const quint32 p = parameters.parallelism;
  const quint32 m = parameters.memoryKiB;
  const quint32 tagLength = parameters.tagLength;
  // The limit on p is tested before 8 * p is computed, so that product cannot overflow. At least 8
  // blocks a lane means two to a segment, which referenceIndex needs to find a block.
  if (t < 1 || p < 1 || p > 0xFFFFFF || m < 8 * p || tagLength < 4) return std::nullopt;
  // A negative result is failure; 1 only says that the library was already set up.
  if (sodium_init() < 0) return std::nullopt;

  // 64 bytes of hash, then room for the column and lane numbers that tell the starting blocks
  // apart.
  unsigned char h0[64 + 8];
  Blake2b(64)
      .addLe32(p)
      .addLe32(tagLength)
      .addLe32(m)
      .addLe32(t)
      .addLe32(kVersion)
      .addLe32(kTypeId)
      .addBytes(password)
      .addBytes(salt)
      .addBytes(parameters.secret)
      .addBytes(parameters.associatedData)
      .finish(h0);

  // Rounds down to whole segments: 19000 with p = 4 gives 16 * 1187 = 18992. The hash above takes
  // m as given, while the address blocks take the rounded count.
  const quint32 memoryBlocks = 4 * p * (m / (4 * p));
  std::optional<Instance> instance;
  try {
    instance.emplace(compress, t, p, memoryBlocks);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }

  unsigned char blockBytes[kBlockBytes];
  // Columns 0 and 1 of every lane must be in place before fill, whose first segment starts at
  // column 2.
  for (quint32 lane = 0; lane < p; ++lane) {
    for (quint32 column = 0; column < 2; ++column) {
      storeLe32(h0 + 64, column);
      storeLe32(h0 + 68, lane);
      variableHash(blockBytes, kBlockBytes, h0, sizeof h0);
      loadBlock(instance->at(lane, column), blockBytes);
    }
  }
  sodium_memzero(h0, sizeof h0);

  instance->fill();

  // The last column of all lanes is XORed together, so the tag depends on each lane.
  Block final = instance->at(0, instance->laneLength() - 1);
  for (quint32 lane = 1; lane < p; ++lane) {
    const Block& last = instance->at(lane, instance->laneLength() - 1);
    for (int i = 0; i < kBlockWords; ++i) final.v[i] ^= last.v[i];
  }
  storeBlock(blockBytes, final);
  QByteArray tag(qsizetype(tagLength), Qt::Uninitialized);
  variableHash(reinterpret_cast<unsigned char*>(tag.data()), tagLength, blockBytes, kBlockBytes);

  sodium_memzero(blockBytes, sizeof blockBytes);
  sodium_memzero(&final, sizeof final);
  return tag;  // the blocks are wiped as the instance goes
}

}  // namespace mervo
