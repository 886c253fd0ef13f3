#include "security/file_cipher_pipeline.h"

#include "security/crypto_error.h"
#include "security/crypto_internal.h"

#include <QFileDevice>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace mervo::crypto_internal {
namespace {

// Large enough that a system call and a hand-over cost nothing beside the bytes, small enough
// that a few in flight stay a few MiB.
constexpr qint64 kBlock = 2 * 1024 * 1024;
constexpr int kBlocksPerSide = 3;
constexpr int kCipherBlock = 16;

struct Block {
  std::unique_ptr<unsigned char[]> data;
  qint64 size = 0;
};

// The four hand-over queues of the pipeline under one lock. Memory is bounded by the blocks in
// circulation: a stage waits for a free block before it fills one.
class Pipeline {
 public:
  enum Queue { freeInput, fullInput, freeOutput, fullOutput, queueCount };

  Pipeline() {
    for (int i = 0; i < kBlocksPerSide; ++i) {
      _queues[freeInput].push_back({std::make_unique<unsigned char[]>(kBlock), 0});
      _queues[freeOutput].push_back(
          {std::make_unique<unsigned char[]>(kBlock + 2 * kCipherBlock), 0});
    }
  }

  void push(Queue queue, Block block) {
    {
      const std::lock_guard lock(_mutex);
      _queues[queue].push_back(std::move(block));
    }
    _changed.notify_all();
  }

  // Nothing once the pipeline failed, or when the queue is closed and drained.
  std::optional<Block> pop(Queue queue) {
    std::unique_lock lock(_mutex);
    _changed.wait(lock, [&] { return _failure || !_queues[queue].empty() || _closed[queue]; });
    if (_failure || _queues[queue].empty()) return std::nullopt;
    Block block = std::move(_queues[queue].front());
    _queues[queue].pop_front();
    return block;
  }

  void close(Queue queue) {
    {
      const std::lock_guard lock(_mutex);
      _closed[queue] = true;
    }
    _changed.notify_all();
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
  std::mutex _mutex;
  std::condition_variable _changed;
  std::deque<Block> _queues[queueCount];
  bool _closed[queueCount] = {};
  std::optional<QString> _failure;
};

void readStage(Pipeline& pipeline, QFileDevice& source, const QString& sourcePath) {
  for (;;) {
    auto block = pipeline.pop(Pipeline::freeInput);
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
    block->size = filled;
    if (filled > 0) pipeline.push(Pipeline::fullInput, std::move(*block));
    if (filled < kBlock) {
      pipeline.close(Pipeline::fullInput);
      return;
    }
  }
}

void cipherStage(Pipeline& pipeline, EVP_CIPHER_CTX* ctx, bool encrypt) {
  const WorkerThreadStateGuard threadState;
  // The reason with OpenSSL's own error queue, read in this thread where it was raised.
  const auto failWithOpenSsl = [&](const char* step) {
    try {
      throwOpenSslError(QString::fromLatin1(step));
    } catch (const CryptoError& error) {
      pipeline.fail(error.message());
    }
  };
  for (;;) {
    auto input = pipeline.pop(Pipeline::fullInput);
    if (!input) break;
    auto output = pipeline.pop(Pipeline::freeOutput);
    if (!output) return;
    int written = 0;
    if (EVP_CipherUpdate(ctx, output->data.get(), &written, input->data.get(), int(input->size)) !=
        1) {
      failWithOpenSsl("AES-256-CBC update failed");
      return;
    }
    pipeline.push(Pipeline::freeInput, std::move(*input));
    output->size = written;
    pipeline.push(Pipeline::fullOutput, std::move(*output));
  }
  if (pipeline.failure()) return;
  auto last = pipeline.pop(Pipeline::freeOutput);
  if (!last) return;
  int written = 0;
  if (EVP_CipherFinal_ex(ctx, last->data.get(), &written) != 1) {
    failWithOpenSsl(encrypt ? "AES-256-CBC final block failed" : "Invalid or corrupted pad block");
    return;
  }
  last->size = written;
  pipeline.push(Pipeline::fullOutput, std::move(*last));
  pipeline.close(Pipeline::fullOutput);
}

}  // namespace

void pipeFileThroughCipher(EVP_CIPHER_CTX* ctx, bool encrypt, QFileDevice& source,
                           const QString& sourcePath, QFileDevice& target,
                           const QString& targetPath) {
  Pipeline pipeline;
  std::jthread reader([&] { readStage(pipeline, source, sourcePath); });
  std::jthread cipher([&] { cipherStage(pipeline, ctx, encrypt); });
  for (;;) {
    auto block = pipeline.pop(Pipeline::fullOutput);
    if (!block) break;
    if (block->size > 0 && target.write(reinterpret_cast<const char*>(block->data.get()),
                                        block->size) != block->size) {
      pipeline.fail(QStringLiteral("cannot write ") + targetPath + QStringLiteral(": ") +
                    target.errorString());
      break;
    }
    pipeline.push(Pipeline::freeOutput, std::move(*block));
  }
  reader.join();
  cipher.join();
  if (const auto failure = pipeline.failure()) throw CryptoError(*failure);
}

}  // namespace mervo::crypto_internal
