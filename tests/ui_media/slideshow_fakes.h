// Fakes behind the slideshow's ports, its messages, and a small animated GIF written by hand.
#pragma once

#include "functions/change_notifier.h"
#include "functions/date_time.h"
#include "model/attachment.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/files.h"
#include "ui/media/attachment_preview_widget.h"
#include "ui/messages/media_lookup.h"

#include <QFile>
#include <QSet>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <map>
#include <vector>

namespace mervo::test {

// Builds a message with its own guid and an attachment with its own guid, both from one counter:
// the first call gives show-1 and show-att-1. The fakes below look files up by the attachment's
// guid, the media list by the message's. A mime type outside video/ makes an album image, even for
// a PDF, so a test can put an unsuitable file on a page.
inline std::shared_ptr<ChatMessage> slideshowMessage(const QString& mime,
                                                     const QString& caption = {}) {
  static int counter = 0;
  ++counter;
  auto m = std::make_shared<ChatMessage>("0:{private}", QStringLiteral("show-%1").arg(counter),
                                         ChatMessageType::regularMessage);
  m->senderGuid = QStringLiteral("0:{00000000-0000-0000-0000-0000000000aa}");
  // The send time is the same for all these messages; their order in the slideshow comes from the
  // list alone.
  m->sendDate = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000LL, true);
  m->chatMessageData = std::make_shared<ChatMessageData>(mime.startsWith(QLatin1String("video/"))
                                                             ? MessageContentType::albumVideo
                                                             : MessageContentType::albumImage);
  // Without a caption the content stays unset rather than becoming an empty text.
  if (!caption.isEmpty()) m->chatMessageData->content = caption.toUtf8();
  auto attachment = std::make_shared<Attachment>(QStringLiteral("show-att-%1").arg(counter));
  attachment->contentType = mime;
  m->chatMessageData->setAttachment(attachment);
  return m;
}

// A media list that a test fills through `messages` directly. Appending tells nobody: a test that
// adds a message while the slideshow is open has to notify through `notifier` itself.
class FakeMediaList final : public SlideshowMediaList {
 public:
  void setChat(std::shared_ptr<Chat> chat) override {
    chatSet = std::move(chat);
    ++setChats;
    // Setting a chat starts over as not loaded, so an opened slideshow waits until the test calls
    // finishLoading().
    loaded = false;
  }
  std::shared_ptr<Chat> chat() const override { return chatSet; }
  bool isLoaded() const override { return loaded; }
  bool isDirty() const override { return false; }
  int count() const override { return int(messages.size()); }
  std::shared_ptr<ChatMessage> messageAtIndex(int index, bool) override {
    // An index outside the list gives null. With two messages, 0 and 1 are valid, and -1 and 2 are
    // not.
    return index >= 0 && index < count() ? messages[std::size_t(index)] : nullptr;
  }
  int indexOfMessageGuid(const QString& guid) override {
    for (int i = 0; i < count(); ++i) {
      if (messages[std::size_t(i)]->guid() == guid) return i;
    }
    // A guid that is not in the list gives -1, as for a slideshow opened on a message the list
    // does not hold.
    return -1;
  }
  void prefetch(int index) override { prefetched << index; }
  ChangeSubscription subscribe(std::function<void()> listener) override {
    return ChangeSubscription(&notifier, std::move(listener));
  }
  void finishLoading() {
    // The flag is set before the notification, because listeners ask isLoaded() when they are
    // called.
    loaded = true;
    notifier.notifyListeners(QStringLiteral("loaded"));
  }

  std::vector<std::shared_ptr<ChatMessage>> messages;
  std::shared_ptr<Chat> chatSet;
  int setChats = 0;
  bool loaded = false;
  QList<int> prefetched;
  ChangeNotifier notifier;
};

// Serves the records a test registers under attachment guids and counts the calls. Records are
// shared, not copied, so a state set here shows in the test's own pointer and the other way round.
class FakeSlideshowFiles final : public SlideshowFiles {
 public:
  FakeSlideshowFiles() { slowGate.setSingleShot(true); }
  QCoro::Task<std::shared_ptr<FileData>> prepareFileInfo(
      std::shared_ptr<ChatMessage> message) override {
    // Counted before any waiting, so a held load is already included in `prepared`.
    ++prepared;
    const QString guid = message->attachment()->guid();
    if (slow.contains(guid)) {
      auto opened = qCoro(&slowGate, &QTimer::timeout);
      co_await opened;
    }
    // The record is looked up after the wait, so a held load returns what is registered at its
    // release. An unknown guid gives null.
    const auto found = records.find(guid);
    std::shared_ptr<FileData> record = found == records.end() ? nullptr : found->second;
    co_return record;
  }
  QCoro::Task<> fdChanged(std::shared_ptr<FileData> record, FileState state) override {
    // The new state is stored in the record and also logged, so a test can check the order of the
    // states as well as the last one.
    record->state = state;
    states << state;
    co_return;
  }
  QCoro::Task<std::shared_ptr<FileData>> decryptFile(std::shared_ptr<FileData> record) override {
    ++decrypts;
    // With a state set here the decryption ends in that state and gives no path. Otherwise the
    // record becomes idle and takes the path registered for its guid.
    if (decryptLeavesState) {
      record->state = *decryptLeavesState;
    } else {
      record->state = FileState::idle;
      record->decryptedPath = pathsAfterDecryption[record->guid()];
    }
    co_return record;
  }
  void releaseSlow() {
    // Clearing the set first lets later loads pass at once. The timer then fires from the event
    // loop, so held loads go on when events are next processed, not inside this call.
    slow.clear();
    slowGate.start(0);
  }

  std::map<QString, std::shared_ptr<FileData>> records;
  std::map<QString, QString> pathsAfterDecryption;
  QSet<QString> slow;
  QTimer slowGate;
  std::optional<FileState> decryptLeavesState;
  QList<FileState> states;
  int prepared = 0;
  int decrypts = 0;
};

// Answers a download with a newly built idle record. The record in FakeSlideshowFiles is left as
// it was, so a test that opens the slideshow again must set that one itself.
class FakeDownloads final : public SlideshowDownloads {
 public:
  explicit FakeDownloads() { gate.setSingleShot(true); }
  QCoro::Task<std::shared_ptr<FileData>> downloadAttachmentOfMessage(
      std::shared_ptr<ChatMessage> message) override {
    // The request counts even while it is held, which lets a test see a second request before the
    // first has finished.
    ++requests;
    if (hold) {
      auto opened = qCoro(&gate, &QTimer::timeout);
      co_await opened;
    }
    auto record = std::make_shared<FileData>(message->attachment()->guid());
    record->state = FileState::idle;
    record->mimeType = message->attachment()->contentType;
    record->name = QStringLiteral("downloaded");
    record->decryptedPath = pathsAfterDownload[record->guid()];
    co_return record;
  }
  void release() {
    // Later downloads no longer wait, and those already waiting resume once the event loop runs
    // the timer.
    hold = false;
    gate.start(0);
  }

  std::map<QString, QString> pathsAfterDownload;
  bool hold = false;
  int requests = 0;
  QTimer gate;
};

// The file controller's notification alone, for the image viewer.
class NotifyingLookups final : public MediaFileLookups {
 public:
  std::shared_ptr<FileData> getFileRecordSync(const QString&) override { return nullptr; }
  std::optional<FilePreview> getFilePreviewSync(const QString&) override { return std::nullopt; }
  QCoro::Task<std::shared_ptr<FileData>> getFileRecord(QString) override {
    co_return std::shared_ptr<FileData>();
  }
  ChangeSubscription subscribe(std::function<void()> listener) override {
    return ChangeSubscription(&notifier, std::move(listener));
  }
  ChangeNotifier notifier;
};

// Two 4 × 4 frames (red, then blue) that loop; each code is written with 3 bits and a clear
// code after every second pixel keeps the table from growing.
inline bool writeTwoFrameGif(const QString& path) {
  QByteArray gif("GIF89a");
  auto put16 = [&gif](int v) {
    gif.append(char(v & 0xFF));
    gif.append(char((v >> 8) & 0xFF));
  };
  put16(4);
  put16(4);
  gif.append(char(0x81));  // global colour table of 4 entries
  gif.append('\0');
  gif.append('\0');
  // Four entries of three bytes fill the table that the header announces. The pixels use entry 0,
  // red, and entry 1, blue.
  const unsigned char palette[] = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0};
  gif.append(reinterpret_cast<const char*>(palette), sizeof palette);
  const unsigned char loop[] = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                                'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
  gif.append(reinterpret_cast<const char*>(loop), sizeof loop);
  for (int colour : {0, 1}) {
    // The delay is counted in hundredths of a second: 10 keeps a frame for 100 ms.
    const unsigned char control[] = {0x21, 0xF9, 0x04, 0x00, 10, 0x00, 0x00, 0x00};
    gif.append(reinterpret_cast<const char*>(control), sizeof control);
    gif.append(char(0x2C));
    put16(0);
    put16(0);
    put16(4);
    put16(4);
    gif.append('\0');
    gif.append(char(2));  // minimum code size
    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    // Packs 3-bit codes from the low bit up, as GIF wants. For the blue frame the codes 4, 1, 1
    // give 4 + 8 + 64 = 76, so the first byte is 0x4C and one bit stays for the next.
    auto code = [&](int value) {
      bits |= quint32(value) << count;
      count += 3;
      while (count >= 8) {
        data.append(char(bits & 0xFF));
        bits >>= 8;
        count -= 8;
      }
    };
    for (int pixel = 0; pixel < 16; ++pixel) {
      // With a minimum code size of 2, code 4 clears the table and code 5 ends the data. Without
      // the clears the table would grow until codes needed 4 bits, and the fixed 3 would be
      // misread.
      if (pixel % 2 == 0) code(4);
      code(colour);
    }
    code(5);
    // 8 clears, 16 pixels and the end code are 25 codes or 75 bits: 9 full bytes and 3 bits left
    // over for a tenth. The 10 bytes fit one data block, whose length is a single byte.
    if (count > 0) data.append(char(bits & 0xFF));
    gif.append(char(data.size()));
    gif.append(data);
    // A block of length zero ends the frame's data.
    gif.append('\0');
  }
  gif.append(char(0x3B));
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(gif) == gif.size();
}

}  // namespace mervo::test
