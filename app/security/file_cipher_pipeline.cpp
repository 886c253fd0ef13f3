#include "security/file_cipher_pipeline.h"

#include "security/crypto_error.h"
#include "security/crypto_internal.h"

#include <QFileDevice>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace mervo::crypto_internal {
namespace {

// Large enough that a system call and a hand-over cost nothing beside the bytes, small enough
// that the blocks in flight stay a few MiB and in the processor's caches.
constexpr qint64 kBlock = 1024 * 1024;
constexpr int kCipherBlock = 16;
constexpr int kMaxDecryptWorkers = 4;

// A block on a page's start: the kernel's copies to and from the page cache then go page for page.
struct alignas(4096) Page {
  unsigned char bytes[4096];
};

struct Block {
  // Allocated on first use and not cleared: a small file touches one block only.
  std::unique_ptr<unsigned char[]> data;
  qint64 size = 0;
  qint64 index = 0;
};

// The first failure of a run wins: it stops every stage, and every wait on `_changed` ends with
// it.
class Failure {
 public:
  void fail(const QString& reason) {
    {
      const std::lock_guard lock(_mutex);
      if (!_reason) _reason = reason;
    }
    _failed.store(true, std::memory_order_relaxed);
    _changed.notify_all();
  }
  std::optional<QString> reason() {
    const std::lock_guard lock(_mutex);
    return _reason;
  }
  // Without the lock, for a check at each block.
  bool failed() const { return _failed.load(std::memory_order_relaxed); }

 protected:
  std::atomic<bool> _failed{false};
  std::mutex _mutex;
  std::condition_variable _changed;
  std::optional<QString> _reason;
};

// Encryption's hand-over between the stages under one lock. Memory is bounded by the blocks in
// circulation: the reader waits for a free block before it fills one, and the writer frees
// them in their order, so the blocks out at any time carry consecutive indexes and the slot
// index % count is a block's own until the writer is done with it.
class Pipeline : public Failure {
 public:
  explicit Pipeline(int blocks) : _blocks(size_t(blocks)), _done(size_t(blocks), nullptr) {
    for (Block& block : _blocks) _free.push_back(&block);
  }

  Block* takeFree() {
    Block* block = nullptr;
    {
      std::unique_lock lock(_mutex);
      _changed.wait(lock, [&] { return _reason || !_free.empty(); });
      if (_reason) return nullptr;
      block = _free.front();
      _free.pop_front();
    }
    if (!block->data) {
      block->data.reset(new (std::nothrow) unsigned char[kBlock + 2 * kCipherBlock]);
      if (!block->data) {
        fail(QStringLiteral("out of memory"));
        return nullptr;
      }
    }
    return block;
  }

  void giveFree(Block* block) { push(_free, block); }
  void pushFilled(Block* block) { push(_filled, block); }

  // The reader is done after `count` blocks.
  void closeFilled(qint64 count) {
    {
      const std::lock_guard lock(_mutex);
      _inputCount = count;
    }
    _changed.notify_all();
  }

  // Nothing once the pipeline failed, or when the reader is done and every block was taken.
  Block* takeFilled() {
    std::unique_lock lock(_mutex);
    _changed.wait(lock, [&] { return _reason || !_filled.empty() || _inputCount; });
    if (_reason || _filled.empty()) return nullptr;
    Block* block = _filled.front();
    _filled.pop_front();
    return block;
  }

  std::optional<qint64> inputCount() {
    const std::lock_guard lock(_mutex);
    return _inputCount;
  }

  void pushDone(Block* block) {
    {
      const std::lock_guard lock(_mutex);
      _done[slot(block->index)] = block;
    }
    _changed.notify_all();
  }

  // The writer sees `count` blocks in all.
  void closeDone(qint64 count) {
    {
      const std::lock_guard lock(_mutex);
      _outputCount = count;
    }
    _changed.notify_all();
  }

  // Block `index` once it is done; nothing once the pipeline failed or after the last block.
  Block* takeDone(qint64 index) {
    std::unique_lock lock(_mutex);
    Block*& done = _done[slot(index)];
    _changed.wait(lock,
                  [&] { return _reason || done || (_outputCount && index >= *_outputCount); });
    if (_reason || !done) return nullptr;
    return std::exchange(done, nullptr);
  }

 private:
  size_t slot(qint64 index) const { return size_t(index % qint64(_blocks.size())); }

  void push(std::deque<Block*>& queue, Block* block) {
    {
      const std::lock_guard lock(_mutex);
      queue.push_back(block);
    }
    _changed.notify_all();
  }

  std::vector<Block> _blocks;
  std::deque<Block*> _free;
  std::deque<Block*> _filled;
  std::vector<Block*> _done;
  std::optional<qint64> _inputCount;
  std::optional<qint64> _outputCount;
};

// The reason with OpenSSL's own error queue, read in the thread where it was raised.
void failWithOpenSsl(Failure& run, const char* step) {
  try {
    throwOpenSslError(QString::fromLatin1(step));
  } catch (const CryptoError& error) {
    run.fail(error.message());
  }
}

// Fills `data` with up to `size` bytes; a short read is possible on pipes and network files, so
// it reads on as far as it goes. The bytes read, or -1 after a failed read.
qint64 readUpTo(QFileDevice& source, unsigned char* data, qint64 size) {
  qint64 filled = 0;
  while (filled < size) {
    const qint64 read = source.read(reinterpret_cast<char*>(data) + filled, size - filled);
    if (read < 0) return -1;
    if (read == 0) break;
    filled += read;
  }
  return filled;
}

QString readFailure(QFileDevice& source, const QString& sourcePath) {
  return QStringLiteral("cannot read ") + sourcePath + QStringLiteral(": ") + source.errorString();
}

void readStage(Pipeline& pipeline, QFileDevice& source, const QString& sourcePath) {
  for (qint64 index = 0;; ++index) {
    Block* block = pipeline.takeFree();
    if (!block) return;
    const qint64 filled = readUpTo(source, block->data.get(), kBlock);
    if (filled < 0) {
      pipeline.fail(readFailure(source, sourcePath));
      return;
    }
    if (filled == 0) {
      pipeline.giveFree(block);
      pipeline.closeFilled(index);
      return;
    }
    block->size = filled;
    block->index = index;
    pipeline.pushFilled(block);
    if (filled < kBlock) {
      pipeline.closeFilled(index + 1);
      return;
    }
  }
}

// A context for the whole run; nothing once its failure is reported.
CipherCtxPtr newContext(Failure& run, bool encrypt, const QByteArray& key, const QByteArray& iv) {
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, bytes(key), bytes(iv),
                        encrypt ? 1 : 0) != 1 ||
      (!encrypt && EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)) {
    failWithOpenSsl(run, "AES-256-CBC init failed");
    return nullptr;
  }
  return ctx;
}

// One chain through the whole file, each block in place, then the padding block.
void encryptStage(Pipeline& pipeline, const QByteArray& key, const QByteArray& iv) {
  const WorkerThreadStateGuard threadState;
  const CipherCtxPtr ctx = newContext(pipeline, true, key, iv);
  if (!ctx) return;
  while (Block* block = pipeline.takeFilled()) {
    // A short last block leaves its tail in the cipher for the final call.
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), block->data.get(), &written, block->data.get(),
                          int(block->size)) != 1) {
      failWithOpenSsl(pipeline, "AES-256-CBC update failed");
      return;
    }
    block->size = written;
    pipeline.pushDone(block);
  }
  const auto count = pipeline.inputCount();
  if (!count) return;  // failed
  Block* last = pipeline.takeFree();
  if (!last) return;
  int written = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), last->data.get(), &written) != 1) {
    failWithOpenSsl(pipeline, "AES-256-CBC final block failed");
    return;
  }
  last->size = written;
  last->index = *count;
  pipeline.pushDone(last);
  pipeline.closeDone(*count + 1);
}

// The PKCS#7 padding's length at the end of the plain text, or 0 when it is not one.
int paddingLength(const unsigned char* end) {
  const int length = end[-1];
  if (length < 1 || length > kCipherBlock) return 0;
  for (int i = 1; i <= length; ++i) {
    if (end[-i] != length) return 0;
  }
  return length;
}

// Output that is forced to the disk at the end. Left alone, the kernel keeps the whole file in
// the page cache and the final sync writes and flushes all of it after the cipher is done; here
// each block's write-back starts as soon as it is written and a thread of its own syncs every
// few dozen MiB, so the disk works beside the cipher and the final sync finds only the tail.
class WriteBehind {
 public:
  WriteBehind(bool enabled, Failure& run, QFileDevice& target, const QString& targetPath)
      : _run(run), _targetPath(targetPath) {
#ifdef Q_OS_LINUX
    _fd = enabled ? target.handle() : -1;
    if (_fd >= 0) _syncer = std::thread([this] { syncLoop(); });
#else
    (void)enabled;
    (void)target;
#endif
  }
  ~WriteBehind() {
    if (!_syncer.joinable()) return;
    {
      const std::lock_guard lock(_mutex);
      _stopped = true;
    }
    _changed.notify_one();
    _syncer.join();
  }
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // `size` bytes at `offset` are written; any thread may say so.
  void written(qint64 offset, qint64 size) {
#ifdef Q_OS_LINUX
    if (_fd < 0 || size <= 0) return;
    // A hint: where it is not supported, the syncs still write everything.
    ::sync_file_range(_fd, offset, size, SYNC_FILE_RANGE_WRITE);
    {
      const std::lock_guard lock(_mutex);
      _written += size;
    }
    _changed.notify_one();
#else
    (void)offset;
    (void)size;
#endif
  }

 private:
#ifdef Q_OS_LINUX
  void syncLoop() {
    qint64 synced = 0;
    for (;;) {
      qint64 written = 0;
      {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [&] { return _stopped || _written - synced >= kSyncEvery; });
        if (_stopped) return;
        written = _written;
      }
      // The kernel reports a write error once per open file: a failure seen here would not
      // reach the final sync, so it fails the run.
      if (::fdatasync(_fd) != 0) {
        _run.fail(QStringLiteral("cannot write ") + _targetPath + QStringLiteral(": ") +
                  QString::fromLocal8Bit(std::strerror(errno)));
        return;
      }
      synced = written;
    }
  }
#endif

  static constexpr qint64 kSyncEvery = 32 * 1024 * 1024;
  Failure& _run;
  const QString& _targetPath;
  int _fd = -1;
  std::mutex _mutex;
  std::condition_variable _changed;
  qint64 _written = 0;
  bool _stopped = false;
  std::thread _syncer;
};

// Encryption's blocks, in their order.
void writeStage(Pipeline& pipeline, bool durable, QFileDevice& target, const QString& targetPath) {
  WriteBehind writeBehind(durable, pipeline, target, targetPath);
  qint64 offset = 0;
  for (qint64 index = 0;; ++index) {
    Block* block = pipeline.takeDone(index);
    if (!block) return;
    if (block->size > 0 && target.write(reinterpret_cast<const char*>(block->data.get()),
                                        block->size) != block->size) {
      pipeline.fail(QStringLiteral("cannot write ") + targetPath + QStringLiteral(": ") +
                    target.errorString());
      return;
    }
    writeBehind.written(offset, block->size);
    offset += block->size;
    pipeline.giveFree(block);
  }
}

// The cores this process may run on: a process pinned to a few cores must not start a thread
// for each core of the machine.
int usableCores() {
#ifdef Q_OS_LINUX
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) return std::max(1, CPU_COUNT(&cpus));
#endif
  return std::max(1, int(std::thread::hardware_concurrency()));
}

using StageClock = std::chrono::steady_clock;

double secondsSince(StageClock::time_point from) {
  return std::chrono::duration<double>(StageClock::now() - from).count();
}

// Reads and writes at a position of their own, so that threads share a file without a shared
// file position; on POSIX they go straight to the kernel, which serialises only what it must.
#ifdef Q_OS_UNIX
qint64 readAt(QFileDevice& file, unsigned char* data, qint64 size, qint64 offset) {
  qint64 filled = 0;
  while (filled < size) {
    const ssize_t read =
        ::pread(file.handle(), data + filled, size_t(size - filled), off_t(offset + filled));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return -1;
    if (read == 0) break;
    filled += read;
  }
  return filled;
}

bool writeAt(QFileDevice& file, const unsigned char* data, qint64 size, qint64 offset) {
  qint64 done = 0;
  while (done < size) {
    const ssize_t written =
        ::pwrite(file.handle(), data + done, size_t(size - done), off_t(offset + done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += written;
  }
  return true;
}
#else
std::mutex positionedAccess;

qint64 readAt(QFileDevice& file, unsigned char* data, qint64 size, qint64 offset) {
  const std::lock_guard lock(positionedAccess);
  return file.seek(offset) ? readUpTo(file, data, size) : -1;
}

bool writeAt(QFileDevice& file, const unsigned char* data, qint64 size, qint64 offset) {
  const std::lock_guard lock(positionedAccess);
  return file.seek(offset) && file.write(reinterpret_cast<const char*>(data), size) == size;
}
#endif

// Decryption needs only the cipher block before each block, so blocks decrypt side by side.
// Each worker takes the next block, reads it with the cipher block before it, decrypts it in
// place and writes it at its own offset, so that a block stays in the caches of the one core that
// handles it and no worker waits for another's turn: handing the writes over in the blocks'
// order cost a thread's wake-up per block and kept the file below a plain copy's speed. Two
// workers keep the writes busy where the cipher is faster than a write (hardware AES), and more
// join, up to kMaxDecryptWorkers, only where it is slower: every further worker adds to the
// traffic between the cores and the memory, and slowed the writes down.
class DecryptRun : public Failure {
 public:
  // One worker for each block at most, and no more than the cores this process may use.
  DecryptRun(qint64 size, bool helpersAtOnce)
      : size(size),
        blocks((size + kBlock - 1) / kBlock),
        helpers(int(std::clamp<qint64>(std::min<qint64>(usableCores(), blocks), 1,
                                       kMaxDecryptWorkers)) -
                1),
        _helpersWanted(helpersAtOnce ? helpers : std::min(helpers, 1)) {}

  // The next block's index, or nothing once every block is taken or the run failed.
  std::optional<qint64> take() {
    if (failed()) return std::nullopt;
    const qint64 index = _next.fetch_add(1, std::memory_order_relaxed);
    if (index >= blocks) return std::nullopt;
    return index;
  }

  // A block is written. Another worker is wanted once the blocks' ciphers take longer than
  // their reads and writes: the disk then waits for the ciphers.
  void blockDone(double cipherSeconds, double transferSeconds) {
    bool more = false;
    {
      const std::lock_guard lock(_mutex);
      _cipherSeconds += cipherSeconds;
      _transferSeconds += transferSeconds;
      if (_helpersWanted < helpers && _cipherSeconds > _transferSeconds) {
        ++_helpersWanted;
        _cipherSeconds = 0;
        _transferSeconds = 0;
        more = true;
      }
    }
    if (more) _wanted.notify_all();
  }

  // Helper `helper` (from 1) waits until it is wanted: true then, false once the first worker
  // is done without it.
  bool awaitWanted(int helper) {
    std::unique_lock lock(_mutex);
    _wanted.wait(lock, [&] { return _firstDone || _helpersWanted >= helper; });
    return _helpersWanted >= helper;
  }

  // The first worker returns when every block is taken or with the run's failure: no helper
  // joins after.
  void firstDone() {
    {
      const std::lock_guard lock(_mutex);
      _firstDone = true;
    }
    _wanted.notify_all();
  }

  const qint64 size;
  const qint64 blocks;
  // The workers beside the first.
  const int helpers;

 private:
  std::atomic<qint64> _next{0};

  // Under the base's lock.
  int _helpersWanted;
  std::condition_variable _wanted;
  bool _firstDone = false;
  double _cipherSeconds = 0;
  double _transferSeconds = 0;
};

void decryptWorker(DecryptRun& run, const QByteArray& key, const QByteArray& iv,
                   QFileDevice& source, const QString& sourcePath, QFileDevice& target,
                   const QString& targetPath, WriteBehind& writeBehind) {
  const CipherCtxPtr ctx = newContext(run, false, key, iv);
  if (!ctx) return;
  // One page before the block for the cipher block that precedes it: read together with the
  // block, it leaves the block on a page's start.
  const std::unique_ptr<Page[]> buffer(new (std::nothrow) Page[kBlock / sizeof(Page) + 1]);
  if (!buffer) {
    run.fail(QStringLiteral("out of memory"));
    return;
  }
  unsigned char* const data = buffer[1].bytes;
  unsigned char* const previous = data - kCipherBlock;
  while (const std::optional<qint64> index = run.take()) {
    const qint64 offset = *index * kBlock;
    const qint64 size = std::min(kBlock, run.size - offset);
    const StageClock::time_point readFrom = StageClock::now();
    const qint64 before = *index > 0 ? kCipherBlock : 0;
    if (before == 0) std::memcpy(previous, iv.constData(), kCipherBlock);
    const qint64 read = readAt(source, data - before, size + before, offset - before);
    if (read != size + before) {
      // Short: the file was cut while it was read.
      run.fail(QStringLiteral("cannot read ") + sourcePath + QStringLiteral(": ") +
               (read < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                         : QStringLiteral("the file ended early")));
      return;
    }
    const double readSeconds = secondsSince(readFrom);
    const StageClock::time_point cipherFrom = StageClock::now();
    int written = 0;
    if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, previous) != 1 ||
        EVP_DecryptUpdate(ctx.get(), data, &written, data, int(size)) != 1 || written != size) {
      failWithOpenSsl(run, "AES-256-CBC update failed");
      return;
    }
    const double cipherSeconds = secondsSince(cipherFrom);
    // The file's last block ends in the padding, which is not written.
    qint64 length = size;
    if (*index == run.blocks - 1) {
      const int padding = paddingLength(data + size);
      if (padding == 0) {
        run.fail(QStringLiteral("Invalid or corrupted pad block"));
        return;
      }
      length -= padding;
    }
    const StageClock::time_point writeFrom = StageClock::now();
    if (length > 0 && !writeAt(target, data, length, offset)) {
      run.fail(QStringLiteral("cannot write ") + targetPath + QStringLiteral(": ") +
               QString::fromLocal8Bit(std::strerror(errno)));
      return;
    }
    writeBehind.written(offset, length);
    run.blockDone(cipherSeconds, readSeconds + secondsSince(writeFrom));
  }
}

void decryptInWorkers(bool durable, const QByteArray& key, const QByteArray& iv,
                      QFileDevice& source, const QString& sourcePath, QFileDevice& target,
                      const QString& targetPath, bool allWorkersAtOnce) {
  const qint64 size = source.size();
  // Cipher text comes in whole cipher blocks, the last of them padded.
  if (size == 0) throw CryptoError(QStringLiteral("Invalid or corrupted pad block"));
  if (size % kCipherBlock != 0) {
    throw CryptoError(QStringLiteral("cipher text length is not a multiple of 16"));
  }
  DecryptRun run(size, allWorkersAtOnce);
  {
    WriteBehind writeBehind(durable, run, target, targetPath);
    std::vector<std::jthread> helpers;
    for (int helper = 1; helper <= run.helpers; ++helper) {
      helpers.emplace_back([&, helper] {
        if (!run.awaitWanted(helper)) return;
        const WorkerThreadStateGuard threadState;
        decryptWorker(run, key, iv, source, sourcePath, target, targetPath, writeBehind);
      });
    }
    decryptWorker(run, key, iv, source, sourcePath, target, targetPath, writeBehind);
    run.firstDone();
  }
  if (const auto failure = run.reason()) throw CryptoError(*failure);
}

}  // namespace

void pipeFileThroughCipher(bool encrypt, bool durable, const QByteArray& key, const QByteArray& iv,
                           QFileDevice& source, const QString& sourcePath, QFileDevice& target,
                           const QString& targetPath, bool allCipherThreadsAtOnce) {
  if (!encrypt) {
    decryptInWorkers(durable, key, iv, source, sourcePath, target, targetPath,
                     allCipherThreadsAtOnce);
    return;
  }
  // One being read, one being encrypted, one being written, and two spare, so that no stage
  // waits on another's hand-over.
  Pipeline pipeline(5);
  {
    std::vector<std::jthread> stages;
    stages.emplace_back([&] { readStage(pipeline, source, sourcePath); });
    stages.emplace_back([&] { encryptStage(pipeline, key, iv); });
    writeStage(pipeline, durable, target, targetPath);
  }
  if (const auto failure = pipeline.reason()) throw CryptoError(*failure);
}

}  // namespace mervo::crypto_internal
