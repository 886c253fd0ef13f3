// One item dropped onto a window: its suggested name, whether it carries a file (a real file, a
// virtual one, or one made from a dropped link), the file's own name and size, and its bytes as
// a stream that can be taken once.
#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QIODevice;
class QMimeData;

namespace mervo {

class DropReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DropItemReader {
 public:
  virtual ~DropItemReader() = default;
  virtual std::optional<QString> suggestedName() const = 0;
  virtual bool hasFile() const = 0;
  // For a file-backed item, the last segment of its path.
  virtual std::optional<QString> fileName() const = 0;
  virtual std::optional<qint64> fileSize() const = 0;
  // Opened for reading; raises DropReadError when taken before or unreadable.
  virtual std::unique_ptr<QIODevice> takeStream() = 0;
};

// The items of a drop: one per local-file URL (and, on Windows, one per virtual file of the
// file-group descriptor); other content without files (text, a web link) is one item without a
// file.
std::vector<std::unique_ptr<DropItemReader>> dropItemReaders(const QMimeData* data);

}  // namespace mervo
