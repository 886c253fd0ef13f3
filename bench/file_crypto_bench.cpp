// Whole-file encryption and decryption of a 256 MiB file, each beside its references in the
// same rounds: the cipher over the same bytes in memory, and a plain copy of the file in 1 MiB
// blocks that reaches the disk as the output does (synced for encryption). A file can go no faster
// than the slower of the two; the summary says whether each direction's median reaches 0.9 of that.
#include "bench_support.h"
#include "functions/logger.h"
#include "security/aes_crypto.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mervo {
namespace {

constexpr qint64 kFileBytes = 256LL * 1024 * 1024;
const QByteArray kKey(32, '\x33');
const QByteArray kIv(16, '\x44');

using bench::run;

double secondsSince(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double mibPerSecond(qint64 bytes, double seconds) {
  return double(bytes) / (1024.0 * 1024.0) / seconds;
}

struct Files {
  Files() {
    Logger::setLevel(LogLevel::Warning);
    plain.resize(kFileBytes);
    for (qint64 i = 0; i < kFileBytes; ++i) plain[i] = char((i * 131 + i / 4096) & 0xff);
    QFile file(path("plain"));
    file.open(QIODevice::WriteOnly);
    file.write(plain);
  }
  QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

  QTemporaryDir dir;
  QByteArray plain;
};

Files* g_files = nullptr;

Files& files() {
  if (!g_files) g_files = new Files();
  return *g_files;
}

// OpenSSL's cipher alone, one thread, over the same bytes in memory. The output is touched
// before the clock starts: otherwise the kernel's first touch of its pages is timed as well.
double cipherInMemorySeconds(bool encrypt, const QByteArray& input) {
  QByteArray output(input.size() + 32, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr,
                    reinterpret_cast<const unsigned char*>(kKey.constData()),
                    reinterpret_cast<const unsigned char*>(kIv.constData()), encrypt ? 1 : 0);
  int written = 0;
  int last = 0;
  const auto start = std::chrono::steady_clock::now();
  EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(output.data()), &written,
                   reinterpret_cast<const unsigned char*>(input.constData()), int(input.size()));
  EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(output.data()) + written, &last);
  const double seconds = secondsSince(start);
  EVP_CIPHER_CTX_free(ctx);
  benchmark::DoNotOptimize(output.data());
  return seconds;
}

// Reads the whole file once, so that each measurement reads it from the page cache whatever
// ran before it (a quarter-gigabyte file written a while ago may have been pushed out).
void warm(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  std::vector<char> buffer(8 * 1024 * 1024);
  while (file.read(buffer.data(), qint64(buffer.size())) > 0) {
  }
}

// The plain copy's block: a read-and-write loop of 1 MiB blocks, as an outside check copies.
constexpr qint64 kCopyBlock = 1024 * 1024;

// A plain copy of the file: reads and writes of kCopyBlock, one thread. `durable`: forced to the
// disk before the close, as the encrypted file is; without it the copy ends in the page cache.
double copySeconds(const QString& from, const QString& to, bool durable) {
  QFile::remove(to);
  const auto start = std::chrono::steady_clock::now();
  QFile source(from);
  QFile target(to);
  source.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  target.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  std::vector<char> buffer(kCopyBlock);
  for (;;) {
    const qint64 read = source.read(buffer.data(), qint64(buffer.size()));
    if (read <= 0) break;
    target.write(buffer.data(), read);
  }
  if (durable) ::fdatasync(target.handle());
  target.close();
  const double seconds = secondsSince(start);
  // Its pages are not left for ours to share the page cache or the disk with.
  QFile::remove(to);
  return seconds;
}

// One round's speeds, in MiB/s.
struct Round {
  double ours;
  double cipher;
  double copy;
  double cachedCopy;
};
std::vector<Round>& rounds(bool encrypt) {
  static std::vector<Round> encryption;
  static std::vector<Round> decryption;
  return encrypt ? encryption : decryption;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Before each timed copy: the source in the page cache, and no dirty pages of an earlier step
// still being written back, which would slow whichever measurement came next.
void settle(const QString& source) {
  warm(source);
  ::sync();
}

void measure(benchmark::State& state, bool encrypt) {
  auto& f = files();
  const AesCrypto aes(kKey, kIv);
  if (!encrypt && !QFile::exists(f.path("enc")))
    run(aes.encryptFile(f.path("plain"), f.path("enc")));
  const QString source = encrypt ? f.path("plain") : f.path("enc");
  QByteArray input;
  if (!encrypt) {
    QFile file(source);
    file.open(QIODevice::ReadOnly);
    input = file.readAll();
  }
  const QByteArray& bytes = encrypt ? f.plain : input;
  const auto ours = [&] {
    return encrypt ? run(aes.encryptFile(source, f.path("out")))
                   : run(aes.decryptFile(f.path("out"), source));
  };
  // One unmeasured round of each: the first writes of a run meet a cold file system (new
  // extents, an empty page cache) and would measure its warm-up, not the pipeline.
  // The encrypted file is forced to the disk before it replaces its target, so its copy is too;
  // a decrypted one is not, nor is its copy.
  const bool durable = encrypt;
  cipherInMemorySeconds(encrypt, bytes);
  copySeconds(source, f.path("copy"), durable);
  QFile::remove(f.path("out"));
  ours();
  // Each round times the references and the file beside each other: the disk's speed drifts
  // by several times over a minute, so one reference taken once says little about the others.
  for (auto _ : state) {
    state.PauseTiming();
    Round round{};
    round.cipher = mibPerSecond(kFileBytes, cipherInMemorySeconds(encrypt, bytes));
    settle(source);
    round.copy = mibPerSecond(kFileBytes, copySeconds(source, f.path("copy"), durable));
    if (durable) {
      settle(source);
      round.cachedCopy = mibPerSecond(kFileBytes, copySeconds(source, f.path("copy"), false));
    }
    QFile::remove(f.path("out"));
    settle(source);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = ours();
    round.ours = ok ? mibPerSecond(kFileBytes, secondsSince(start)) : 0;
    state.PauseTiming();
    state.counters[encrypt ? "encrypt_file_MiB_s" : "decrypt_file_MiB_s"] = round.ours;
    state.counters["cipher_in_memory_MiB_s"] = round.cipher;
    state.counters["plain_copy_MiB_s"] = round.copy;
    rounds(encrypt).push_back(round);
    state.ResumeTiming();
  }
  QFile::remove(f.path("copy"));
  QFile::remove(f.path("out"));
}

void BM_EncryptFile(benchmark::State& state) {
  measure(state, true);
}
BENCHMARK(BM_EncryptFile)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DecryptFile(benchmark::State& state) {
  measure(state, false);
}
BENCHMARK(BM_DecryptFile)->Unit(benchmark::kMillisecond)->Iterations(5);

int printFigures() {
  // Half a gigabyte of files: none stays behind.
  if (g_files) g_files->dir.remove();
  cpu_set_t cpus;
  const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  std::printf(
      "\nfile figures on %d cores (%u on the machine), 256 MiB, medians of alternating "
      "rounds:\n",
      cores, std::thread::hardware_concurrency());
  bool all = true;
  for (const bool encrypt : {true, false}) {
    const std::vector<Round>& taken = rounds(encrypt);
    if (taken.empty()) continue;
    const auto each = [&](double Round::*field) {
      std::vector<double> values;
      for (const Round& round : taken) values.push_back(round.*field);
      return values;
    };
    const double ours = median(each(&Round::ours));
    const double cipher = median(each(&Round::cipher));
    const double copy = median(each(&Round::copy));
    const double limit = 0.9 * std::min(cipher, copy);
    const bool ok = ours >= limit;
    const std::string unsynced =
        encrypt ? " (unsynced " + std::to_string(int(median(each(&Round::cachedCopy)))) + ")"
                : std::string();
    std::printf(
        "  %-20s %8.0f MiB/s %-4s (>= %.0f: 0.9 x the slower of cipher in memory %.0f, "
        "plain copy%s %.0f MiB/s%s)\n",
        encrypt ? "encrypt_file_MiB_s" : "decrypt_file_MiB_s", ours, ok ? "ok" : "MISS", limit,
        cipher, encrypt ? " synced" : "", copy, unsynced.c_str());
    for (const Round& round : taken) {
      std::printf("    round: %.0f against cipher %.0f, copy %.0f\n", round.ours, round.cipher,
                  round.copy);
    }
    all = all && ok;
  }
  std::printf("%s\n", all ? "All figures met." : "Some figures were missed.");
  return all ? 0 : 1;
}

}  // namespace
}  // namespace mervo

int main(int argc, char** argv) {
  return mervo::bench::runBenchmarks(argc, argv, mervo::printFigures);
}
