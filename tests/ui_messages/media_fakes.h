// A file controller for the media views: records and previews by GUID, loads that wait until
// the test lets them end, and its own change notification.
#pragma once

#include "model/attachment.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/model_services.h"
#include "support/fake_model_services.h"
#include "ui/messages/media_lookup.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <map>

namespace mervo::test {

// Supplies messages, picture bytes and file lookups to media tests without real files or
// downloads. A test stores records and previews by GUID, builds a message whose attachment carries
// a GUID, and lets the view look it up. An asynchronous load suspends on a timer that stays idle
// until the test releases it, so the waiting state can be observed for as long as needed. Storing
// does not announce itself: listeners hear of a change only when the test calls for it.
inline QByteArray pngBytes(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The catalogue words of the media kinds over the given services.
inline void installMediaCatalogue(ModelServices services) {
  // Replaces the whole catalogue, so words set in an earlier one are gone; the other services pass
  // through as given.
  auto catalogue = std::make_shared<FakeCatalogue>();
  catalogue->texts[QStringLiteral("image")] = QStringLiteral("Image");
  catalogue->texts[QStringLiteral("video")] = QStringLiteral("Video");
  catalogue->texts[QStringLiteral("audio")] = QStringLiteral("Audio");
  services.texts = catalogue;
  setModelServices(std::move(services));
}

// Each call in the process gets a new number, shared by the message and its attachment: the first
// yields media-1 and att-1. A message from the user is marked by leaving the sender unset.
inline std::shared_ptr<ChatMessage> mediaMessage(MessageContentType type, const QString& mime,
                                                 bool fromMe = false,
                                                 const QString& description = {}) {
  static int counter = 0;
  ++counter;
  auto m = std::make_shared<ChatMessage>("0:{chat}", QStringLiteral("media-%1").arg(counter),
                                         ChatMessageType::regularMessage);
  if (!fromMe) m->senderGuid = QStringLiteral("0:{00000000-0000-0000-0000-0000000000aa}");
  m->chatMessageData = std::make_shared<ChatMessageData>(type);
  if (!description.isEmpty()) m->chatMessageData->content = description.toUtf8();
  auto attachment = std::make_shared<Attachment>(QStringLiteral("att-%1").arg(counter));
  attachment->contentType = mime;
  m->chatMessageData->setAttachment(attachment);
  return m;
}

class FakeMediaLookups final : public MediaFileLookups {
 public:
  std::shared_ptr<FileData> getFileRecordSync(const QString& guid) override {
    // Counted before the search, so misses count too and a test can tell whether a view asks
    // repeatedly.
    ++syncLookups;
    const auto found = records.find(guid);
    return found == records.end() ? nullptr : found->second;
  }
  std::optional<FilePreview> getFilePreviewSync(const QString& guid) override {
    const auto found = previews.find(guid);
    if (found == previews.end()) return std::nullopt;
    return found->second;
  }
  // The record is searched for only after the wait, so one stored in the meantime is still
  // returned. The GUID is taken by value because the coroutine outlives the call that started it.
  QCoro::Task<std::shared_ptr<FileData>> getFileRecord(QString guid) override {
    ++loads;
    ++inFlight;
    // All waiting loads listen to the same timer, so one timeout releases them together.
    auto released = qCoro(&release, &QTimer::timeout);
    co_await released;
    --inFlight;
    if (storeOnLoad) store(guid, loadedSize.width(), loadedSize.height());
    const auto found = records.find(guid);
    std::shared_ptr<FileData> record = found == records.end() ? nullptr : found->second;
    co_return record;
  }
  ChangeSubscription subscribe(std::function<void()> listener) override {
    return ChangeSubscription(&notifier, std::move(listener));
  }

  // A record (its state given) and a preview of that size.
  std::shared_ptr<FileData> store(const QString& guid, int width, int height,
                                  FileState state = FileState::shouldDownload,
                                  QColor colour = QColor(0x4F, 0x8A, 0xC9)) {
    // An existing record is updated in place, so views already holding it see the new state, while
    // the preview is replaced.
    auto& record = records[guid];
    if (!record) record = std::make_shared<FileData>(guid);
    record->state = state;
    FilePreview preview;
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    preview.image = image;
    preview.width = width;
    preview.height = height;
    previews[guid] = preview;
    return record;
  }
  // Lets the waiting loads end; false when they did not within the bound.
  bool finishLoads() {
    // Fires once from the event loop and wakes the loads waiting by then; a load started later
    // needs another call.
    release.start(0);
    QElapsedTimer bound;
    bound.start();
    while (inFlight > 0 && bound.elapsed() < 2000) QCoreApplication::processEvents();
    // One more turn, so that work queued by the resumed callers can also run before the test goes
    // on.
    QCoreApplication::processEvents();
    return inFlight == 0;
  }
  void notify() { notifier.notifyListeners(QStringLiteral("test")); }
  bool hasListeners() const { return notifier.hasListeners(); }

  std::map<QString, std::shared_ptr<FileData>> records;
  std::map<QString, FilePreview> previews;
  // While this is off, a load returns whatever the test stored, or null.
  bool storeOnLoad = false;
  QSize loadedSize{160, 120};  // the preview a load stores
  int syncLookups = 0;
  int loads = 0;
  int inFlight = 0;
  QTimer release;
  ChangeNotifier notifier;

  // A repeating timer would go on firing and release later loads before the test asked for it.
  FakeMediaLookups() { release.setSingleShot(true); }
};

}  // namespace mervo::test
