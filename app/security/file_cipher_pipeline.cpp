#include "security/file_cipher_pipeline.h"

#include "security/crypto_error.h"
#include "security/crypto_internal.h"

#include <QFileDevice>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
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
constexpr int kMaxDecryptThreads = 4;

struct Block {
  // Allocated on first use and not cleared: a small file touches one block only.
  std::unique_ptr<unsigned char[]> data;
  qint64 size = 0;
  qint64 index = 0;
  // Decryption: the cipher block before this one (the IV for the first).
  unsigned char previous[kCipherBlock] = {};
};

// The hand-over between the stages under one lock. Memory is bounded by the blocks in
// circulation: the reader waits for a free block before it fills one, and the writer frees
// them in their order, so the blocks out at any time carry consecutive indexes and the slot
// index % count is a block's own until the writer is done with it.
//
// Decryption's helper stages join in one by one, only when the cipher is the slowest stage: the
// reader has to wait for a block while two or more wait for the cipher. Where one core's cipher
// outruns the copies (hardware AES), they stay idle, since moving the blocks between the cores'
// caches would cost more than it saves.
class Pipeline {
 public:
  Pipeline(int blocks, int helpers, bool helpersAtOnce)
      : _blocks(size_t(blocks)),
        _done(size_t(blocks), nullptr),
        _helpers(size_t(helpers)),
        _helpersWanted(helpersAtOnce ? size_t(helpers) : 0) {
    for (Block& block : _blocks) _free.push_back(&block);
  }

  Block* takeFree() {
    Block* block = nullptr;
    {
      std::unique_lock lock(_mutex);
      if (_free.empty() && _filled.size() >= 2 && _helpersWanted < _helpers) {
        ++_helpersWanted;
        _changed.notify_all();
      }
      _changed.wait(lock, [&] { return _failure || !_free.empty(); });
      if (_failure) return nullptr;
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
  // `helper`: 0 for the cipher's own stage, which always takes; helper n takes blocks once n
  // helpers are wanted, and stops with the input's end if it never was.
  Block* takeFilled(size_t helper = 0) {
    std::unique_lock lock(_mutex);
    const auto joined = [&] { return helper <= _helpersWanted; };
    _changed.wait(lock, [&] { return _failure || (joined() && !_filled.empty()) || _inputCount; });
    if (_failure || _filled.empty() || !joined()) return nullptr;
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
                  [&] { return _failure || done || (_outputCount && index >= *_outputCount); });
    if (_failure || !done) return nullptr;
    return std::exchange(done, nullptr);
  }

  // The first failure wins and stops every stage.
  void fail(const QString& reason) {
    {
      const std::lock_guard lock(_mutex);
      if (!_failure) _failure = reason;
    }
    _changed.notify_all();
  }

  std::optional<QString> failure() {
    const std::lock_guard lock(_mutex);
    return _failure;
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

  std::mutex _mutex;
  std::condition_variable _changed;
  std::vector<Block> _blocks;
  std::deque<Block*> _free;
  std::deque<Block*> _filled;
  std::vector<Block*> _done;
  std::optional<qint64> _inputCount;
  std::optional<qint64> _outputCount;
  std::optional<QString> _failure;
  const size_t _helpers;
  size_t _helpersWanted;
};

// The reason with OpenSSL's own error queue, read in the thread where it was raised.
void failWithOpenSsl(Pipeline& pipeline, const char* step) {
  try {
    throwOpenSslError(QString::fromLatin1(step));
  } catch (const CryptoError& error) {
    pipeline.fail(error.message());
  }
}

void readStage(Pipeline& pipeline, bool encrypt, const QByteArray& iv, QFileDevice& source,
               const QString& sourcePath) {
  unsigned char previous[kCipherBlock];
  std::memcpy(previous, iv.constData(), kCipherBlock);
  // Decryption gives one block out for each block in; encryption adds the padding block.
  const auto finish = [&](qint64 count) {
    pipeline.closeFilled(count);
    if (!encrypt) pipeline.closeDone(count);
  };
  for (qint64 index = 0;; ++index) {
    Block* block = pipeline.takeFree();
    if (!block) return;
    // A short read is possible on pipes and network files; fill the block as far as it goes.
    qint64 filled = 0;
    while (filled < kBlock) {
      const qint64 read =
          source.read(reinterpret_cast<char*>(block->data.get()) + filled, kBlock - filled);
      if (read < 0) {
        pipeline.fail(QStringLiteral("cannot read ") + sourcePath + QStringLiteral(": ") +
                      source.errorString());
        return;
      }
      if (read == 0) break;
      filled += read;
    }
    if (filled == 0) {
      pipeline.giveFree(block);
      finish(index);
      return;
    }
    block->size = filled;
    block->index = index;
    if (!encrypt) {
      // Only the last block can be short, and cipher text comes in whole cipher blocks.
      if (filled % kCipherBlock != 0) {
        pipeline.fail(QStringLiteral("cipher text length is not a multiple of 16"));
        return;
      }
      // Taken before the block is handed on: it is decrypted in place.
      std::memcpy(block->previous, previous, kCipherBlock);
      std::memcpy(previous, block->data.get() + filled - kCipherBlock, kCipherBlock);
    }
    pipeline.pushFilled(block);
    if (filled < kBlock) {
      finish(index + 1);
      return;
    }
  }
}

CipherCtxPtr newContext(Pipeline& pipeline, bool encrypt, const QByteArray& key,
                        const QByteArray& iv) {
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                                reinterpret_cast<const unsigned char*>(key.constData()),
                                reinterpret_cast<const unsigned char*>(iv.constData()),
                                encrypt ? 1 : 0) != 1) {
    failWithOpenSsl(pipeline, "AES-256-CBC init failed");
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

// Any block, in place, from the cipher block before it; the padding is the writer's.
void decryptStage(Pipeline& pipeline, const QByteArray& key, const QByteArray& iv, size_t helper) {
  const WorkerThreadStateGuard threadState;
  const CipherCtxPtr ctx = newContext(pipeline, false, key, iv);
  if (!ctx) return;
  while (Block* block = pipeline.takeFilled(helper)) {
    int written = 0;
    if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, block->previous) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_DecryptUpdate(ctx.get(), block->data.get(), &written, block->data.get(),
                          int(block->size)) != 1 ||
        written != block->size) {
      failWithOpenSsl(pipeline, "AES-256-CBC update failed");
      return;
    }
    pipeline.pushDone(block);
  }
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
  WriteBehind(bool enabled, Pipeline& pipeline, QFileDevice& target, const QString& targetPath)
      : _pipeline(pipeline), _targetPath(targetPath) {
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

  void written(qint64 size) {
#ifdef Q_OS_LINUX
    if (_fd < 0 || size <= 0) return;
    // A hint: where it is not supported, the syncs still write everything.
    ::sync_file_range(_fd, _offset, size, SYNC_FILE_RANGE_WRITE);
    _offset += size;
    {
      const std::lock_guard lock(_mutex);
      _written += size;
    }
    _changed.notify_one();
#else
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
      // reach the final sync, so it fails the pipeline.
      if (::fdatasync(_fd) != 0) {
        _pipeline.fail(QStringLiteral("cannot write ") + _targetPath + QStringLiteral(": ") +
                       QString::fromLocal8Bit(std::strerror(errno)));
        return;
      }
      synced = written;
    }
  }
#endif

  static constexpr qint64 kSyncEvery = 32 * 1024 * 1024;
  Pipeline& _pipeline;
  const QString& _targetPath;
  int _fd = -1;
  qint64 _offset = 0;
  std::mutex _mutex;
  std::condition_variable _changed;
  qint64 _written = 0;
  bool _stopped = false;
  std::thread _syncer;
};

bool writeBlock(Pipeline& pipeline, const Block& block, qint64 size, QFileDevice& target,
                const QString& targetPath, WriteBehind& writeBehind) {
  if (size <= 0) return true;
  if (target.write(reinterpret_cast<const char*>(block.data.get()), size) != size) {
    pipeline.fail(QStringLiteral("cannot write ") + targetPath + QStringLiteral(": ") +
                  target.errorString());
    return false;
  }
  writeBehind.written(size);
  return true;
}

// In order. Decryption holds each block back until the next one is there: the last one loses
// its padding.
void writeStage(Pipeline& pipeline, bool encrypt, bool durable, QFileDevice& target,
                const QString& targetPath) {
  WriteBehind writeBehind(durable, pipeline, target, targetPath);
  Block* held = nullptr;
  for (qint64 index = 0;; ++index) {
    Block* block = pipeline.takeDone(index);
    if (!block) break;
    if (encrypt) {
      if (!writeBlock(pipeline, *block, block->size, target, targetPath, writeBehind)) return;
      pipeline.giveFree(block);
      continue;
    }
    if (held) {
      if (!writeBlock(pipeline, *held, held->size, target, targetPath, writeBehind)) return;
      pipeline.giveFree(held);
    }
    held = block;
  }
  if (encrypt || pipeline.failure()) return;
  const int padding = held ? paddingLength(held->data.get() + held->size) : 0;
  if (padding == 0) {
    pipeline.fail(QStringLiteral("Invalid or corrupted pad block"));
    return;
  }
  writeBlock(pipeline, *held, held->size - padding, target, targetPath, writeBehind);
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

// The reader and the writer keep a core each busy with their copies; the cipher gets the rest.
int decryptThreads(qint64 sourceSize) {
  const qint64 blocks = sourceSize / kBlock + 1;
  return int(
      std::clamp<qint64>(std::min<qint64>(usableCores() - 2, blocks), 1, kMaxDecryptThreads));
}

}  // namespace

void pipeFileThroughCipher(bool encrypt, bool durable, const QByteArray& key, const QByteArray& iv,
                           QFileDevice& source, const QString& sourcePath, QFileDevice& target,
                           const QString& targetPath, bool allCipherThreadsAtOnce) {
  const int threads = encrypt ? 1 : decryptThreads(source.size());
  // One being read, one being written, one held back by the writer, one per cipher thread
  // and one spare, so that no stage waits on another's hand-over.
  Pipeline pipeline(threads + 4, threads - 1, allCipherThreadsAtOnce);
  {
    std::vector<std::jthread> stages;
    stages.emplace_back([&] { readStage(pipeline, encrypt, iv, source, sourcePath); });
    for (int i = 0; i < threads; ++i) {
      stages.emplace_back([&, i] {
        if (encrypt) {
          encryptStage(pipeline, key, iv);
        } else {
          decryptStage(pipeline, key, iv, size_t(i));
        }
      });
    }
    writeStage(pipeline, encrypt, durable, target, targetPath);
  }
  if (const auto failure = pipeline.failure()) throw CryptoError(*failure);
}

}  // namespace mervo::crypto_internal
