#include "platform/drop_item_reader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace mervo {
namespace {

class LocalFileDropItem final : public DropItemReader {
 public:
  explicit LocalFileDropItem(QString path) : _path(std::move(path)) {}
  std::optional<QString> suggestedName() const override { return QFileInfo(_path).fileName(); }
  bool hasFile() const override { return true; }
  std::optional<QString> fileName() const override { return QFileInfo(_path).fileName(); }
  std::optional<qint64> fileSize() const override {
    const QFileInfo info(_path);
    if (!info.exists()) return std::nullopt;
    return info.size();
  }
  std::unique_ptr<QIODevice> takeStream() override {
    if (_taken) throw DropReadError("the stream was already taken");
    _taken = true;
    auto file = std::make_unique<QFile>(_path);
    if (!file->open(QIODevice::ReadOnly)) {
      throw DropReadError(file->errorString().toStdString());
    }
    return file;
  }

 private:
  QString _path;
  bool _taken = false;
};

// Dropped content that is no file (text, a web link): an item whose file is missing.
class ContentDropItem final : public DropItemReader {
 public:
  std::optional<QString> suggestedName() const override { return std::nullopt; }
  bool hasFile() const override { return false; }
  std::optional<QString> fileName() const override { return std::nullopt; }
  std::optional<qint64> fileSize() const override { return std::nullopt; }
  std::unique_ptr<QIODevice> takeStream() override { throw DropReadError("the item has no file"); }
};

#ifdef _WIN32
// A virtual file of the shell (a mail attachment, a file inside an archive): its name from the
// file-group descriptor, its bytes from the contents the drop source renders for it.
class VirtualFileDropItem final : public DropItemReader {
 public:
  VirtualFileDropItem(QString name, QByteArray contents)
      : _name(std::move(name)), _contents(std::move(contents)) {}
  std::optional<QString> suggestedName() const override {
    if (_name.isEmpty()) return std::nullopt;
    return _name;
  }
  bool hasFile() const override { return true; }
  std::optional<QString> fileName() const override { return suggestedName(); }
  std::optional<qint64> fileSize() const override { return _contents.size(); }
  std::unique_ptr<QIODevice> takeStream() override {
    if (_taken) throw DropReadError("the stream was already taken");
    _taken = true;
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(_contents);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
  }

 private:
  QString _name;
  QByteArray _contents;
  bool _taken = false;
};

// FILEGROUPDESCRIPTORW: a count, then FILEDESCRIPTORW records of 592 bytes whose last 520 are
// the UTF-16 name.
std::vector<QString> virtualFileNames(const QByteArray& descriptor) {
  constexpr int kRecord = 592;
  constexpr int kNameOffset = 72;
  std::vector<QString> names;
  if (descriptor.size() < 4) return names;
  quint32 count = 0;
  memcpy(&count, descriptor.constData(), 4);
  for (quint32 i = 0; i < count; ++i) {
    const qsizetype start = 4 + qsizetype(i) * kRecord;
    if (start + kRecord > descriptor.size()) break;
    // The name field holds at most MAX_PATH units; a name without its terminator ends there.
    constexpr qsizetype kNameUnits = (kRecord - kNameOffset) / 2;
    const auto* name =
        reinterpret_cast<const char16_t*>(descriptor.constData() + start + kNameOffset);
    qsizetype length = 0;
    while (length < kNameUnits && name[length] != u'\0') ++length;
    names.push_back(QString::fromUtf16(name, length));
  }
  return names;
}
#endif

}  // namespace

std::vector<std::unique_ptr<DropItemReader>> dropItemReaders(const QMimeData* data) {
  std::vector<std::unique_ptr<DropItemReader>> items;
  if (!data) return items;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) items.push_back(std::make_unique<LocalFileDropItem>(url.toLocalFile()));
  }
#ifdef _WIN32
  if (items.empty()) {
    const QByteArray descriptor =
        data->data(QStringLiteral("application/x-qt-windows-mime;value=\"FileGroupDescriptorW\""));
    const std::vector<QString> names = virtualFileNames(descriptor);
    // Qt renders the contents of the first virtual file only.
    if (!names.empty()) {
      const QByteArray contents =
          data->data(QStringLiteral("application/x-qt-windows-mime;value=\"FileContents\""));
      items.push_back(std::make_unique<VirtualFileDropItem>(names.front(), contents));
    }
  }
#endif
  if (items.empty() && (data->hasText() || data->hasHtml() || data->hasUrls())) {
    items.push_back(std::make_unique<ContentDropItem>());
  }
  return items;
}

}  // namespace mervo
