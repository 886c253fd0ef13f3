// The attachment transfer against the local backend: the upload's request stream and its effect
// on the attachment, and the download's element handling.
#include "api/file_service.h"

#include "api/service_fixture.h"
#include "net/mervo/pb/attachment_service.pb.h"

#include <QFile>

#include <stdexcept>

namespace mervo::file_service_test {
namespace {

namespace pb = ::net::mervo::pb;
using backend::Answer;
using backend::MessagePtr;

const std::string kUpload = "/net.mervo.pb.AttachmentService/UploadAttachment";
const std::string kDownload = "/net.mervo.pb.AttachmentService/DownloadAttachment";
const QString kGuid = QStringLiteral("6:{77777777-7777-4777-8777-777777777777}");

// Byte i is i * 7 + i / 251, cut to eight bits. The first term alone repeats after 256 bytes, and
// 4,000,000 is a multiple of 256, so full chunks would hold the same bytes and a swapped or
// repeated chunk would go unnoticed in a content check. The second term breaks that: byte 0 is 0,
// while byte 4,000,000 is 15936 mod 256 = 64.
QByteArray pattern(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i) bytes[i] = char(i * 7 + i / 251);
  return bytes;
}

// "start total/index/chunk", "data N", "finish total" for each request element.
QStringList elements(const backend::JournalEntry& call) {
  QStringList out;
  for (std::size_t i = 0; i < call.requests.size(); ++i) {
    const auto* request = call.request<pb::UploadAttachmentRequest>(i);
    // A request of another type gives null and leaves no entry, and so does one with none of the
    // three parts below. Either shows up only as an entry missing from the list that the test
    // compares.
    if (!request) continue;
    if (request->has_start_upload_attachment()) {
      const auto& start = request->start_upload_attachment();
      // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
      // compile in a function that returns a list. A wrong id is reported and the listing goes on.
      EXPECT_EQ(start.transfer_id(), kGuid.toStdString());
      out << QStringLiteral("start %1/%2/%3")
                 .arg(start.total_size())
                 .arg(start.start_index())
                 .arg(start.chunk_size());
    } else if (request->has_data()) {
      out << QStringLiteral("data %1").arg(request->data().size());
    } else if (request->has_finish_upload_attachment()) {
      EXPECT_EQ(request->finish_upload_attachment().transfer_id(), kGuid.toStdString());
      out << QStringLiteral("finish %1").arg(request->finish_upload_attachment().total_size());
    }
  }
  return out;
}

class FileServiceTest : public test::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    attachment = std::make_shared<Attachment>(kGuid);
    attachment->requiresUpload = true;
    // This OK stands for each upload until the scripts are cleared. An answer given with
    // scriptOnce goes ahead of it for a single call.
    server->script(kUpload, Answer::responseStatus(kUpload, pb::RESPONSE_STATUS_OK));
  }

  // An empty result of runTask is folded into false. A test that expects false therefore needs a
  // second check, such as the request list or the attachment's state, to tell a refused upload
  // from one that did not finish.
  bool upload(OutgoingAttachmentInfo info) {
    return test::runTask(uploadFile(attachment, std::move(info)), std::chrono::seconds(60))
        .value_or(false);
  }
  // The journal keeps earlier calls of the same test, so the latest one is taken. With no call at
  // all the list is empty, not an error.
  QStringList uploaded() {
    const auto calls = server->journal(kUpload);
    return calls.empty() ? QStringList() : elements(calls.back());
  }
  // ivPrefix follows from whether an IV is given, so the two fields can't disagree. Without an IV
  // the bytes go out as they are.
  static OutgoingAttachmentInfo inMemory(QByteArray bytes, std::optional<QByteArray> iv = {}) {
    OutgoingAttachmentInfo info;
    info.bytes = std::move(bytes);
    info.iv = iv;
    info.ivPrefix = iv.has_value();
    return info;
  }
  // The file is closed, and its buffer flushed, when the local QFile goes out of scope, so the
  // content is on disk before the upload opens it by path. A second call in the same test
  // overwrites the same file.
  OutgoingAttachmentInfo inFile(const QByteArray& bytes, std::optional<QByteArray> iv = {}) {
    const QString path = root.filePath(QStringLiteral("upload.bin"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    OutgoingAttachmentInfo info;
    info.path = path;
    info.inFile = true;
    info.iv = iv;
    info.ivPrefix = iv.has_value();
    return info;
  }

  std::shared_ptr<Attachment> attachment;
  const QByteArray iv = QByteArray(16, 'V');
};

TEST_F(FileServiceTest, UploadChunkTables) {
  const QByteArray tenMillion = pattern(10'000'000);
  EXPECT_TRUE(upload(inMemory(tenMillion)));
  EXPECT_EQ(uploaded(), (QStringList{"start 10000000/0/4000000", "data 4000000", "data 4000000",
                                     "data 2000000", "finish 10000000"}));
  EXPECT_FALSE(attachment->requiresUpload);
  EXPECT_EQ(attachment->transferSize, 10'000'000);
  EXPECT_EQ(attachment->transferId, kGuid);
  // Request 0 is the start element, so index 1 is the first data element.
  const auto* first = server->journal(kUpload).back().request<pb::UploadAttachmentRequest>(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(QByteArray::fromStdString(first->data()), tenMillion.left(4'000'000));

  struct Case {
    const char* name;
    bool fromFile;
    QStringList expected;
  };
  const QByteArray five = pattern(5'000'000);
  // Both cases announce 5,000,000 + 16 bytes but cut them differently. In memory the IV counts
  // towards the first chunk: 16 + 3,999,984 = 4,000,000, which leaves 1,000,016. From a file the
  // IV is put in front of a full 4,000,000 byte read, so the first chunk is 4,000,016 and
  // 1,000,000 remain.
  for (const Case& c :
       {Case{"group in memory",
             false,
             {"start 5000016/0/4000000", "data 4000000", "data 1000016", "finish 5000016"}},
        Case{"group from a file",
             true,
             {"start 5000016/0/4000000", "data 4000016", "data 1000000", "finish 5000016"}}}) {
    SCOPED_TRACE(c.name);
    // The upload before this one set transferSize, which the next would take as its resume
    // position. A new attachment makes each case start at index 0.
    attachment = std::make_shared<Attachment>(kGuid);
    EXPECT_TRUE(upload(c.fromFile ? inFile(five, iv) : inMemory(five, iv)));
    EXPECT_EQ(uploaded(), c.expected);
    const auto* chunk = server->journal(kUpload).back().request<pb::UploadAttachmentRequest>(1);
    ASSERT_TRUE(chunk);
    // The first 32 bytes are the 16 of the IV and the first 16 of the content, so both the prefix
    // and the seam behind it are checked.
    EXPECT_EQ(QByteArray::fromStdString(chunk->data()).left(32), iv + five.left(16));
  }
}

// Two kinds of failure are tried: an error status inside a completed answer, then a failed call.
// Both must leave transferSize at the resume position, since the next attempt starts from it. Of
// 6,000,000 bytes with 4,000,000 already sent, one chunk of 2,000,000 remains.
TEST_F(FileServiceTest, AFailedUploadKeepsTheAttachmentToUpload) {
  attachment->transferSize = 4'000'000;  // resumed
  const QByteArray content = pattern(6'000'000);
  server->scriptOnce(kUpload, Answer::responseStatus(kUpload, pb::RESPONSE_STATUS_INTERNAL_ERROR));
  EXPECT_FALSE(upload(inMemory(content)));
  EXPECT_EQ(uploaded(),
            (QStringList{"start 6000000/4000000/4000000", "data 2000000", "finish 6000000"}));
  EXPECT_TRUE(attachment->requiresUpload);
  EXPECT_EQ(attachment->transferSize, 4'000'000);
  server->scriptOnce(kUpload, Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_FALSE(upload(inMemory(content)));
  EXPECT_TRUE(attachment->requiresUpload);
  EXPECT_EQ(attachment->transferSize, 4'000'000);
  // The retry goes through.
  EXPECT_TRUE(upload(inMemory(content)));
  EXPECT_FALSE(attachment->requiresUpload);
  // By now both one-time answers are used up and the standing OK from SetUp applies. The size
  // becomes the whole 6,000,000, not just the part sent in this attempt.
  EXPECT_EQ(attachment->transferSize, 6'000'000);
}

TEST_F(FileServiceTest, UploadEdges) {
  {
    SCOPED_TRACE("missing source file");
    OutgoingAttachmentInfo info;
    info.inFile = true;
    info.path = root.filePath(QStringLiteral("missing.bin"));
    // A source that does not exist is handled as one of zero bytes: start and finish go out with a
    // total of 0, no data element lies between them, and the upload reports success.
    EXPECT_TRUE(upload(info));
    EXPECT_EQ(uploaded(), (QStringList{"start 0/0/4000000", "finish 0"}));
  }
  {
    SCOPED_TRACE("resumed at the end");
    attachment = std::make_shared<Attachment>(kGuid);
    // The start index equals the total, so there is nothing left to send. The start and finish
    // elements still go out, and the server's answer still decides the result.
    attachment->transferSize = 3'000'000;
    EXPECT_TRUE(upload(inMemory(pattern(3'000'000))));
    EXPECT_EQ(uploaded(), (QStringList{"start 3000000/3000000/4000000", "finish 3000000"}));
  }
  {
    SCOPED_TRACE("no backend access");
    services.complete = false;
    // The blocks above left calls in the journal. Without clearing it, the check that nothing was
    // sent would fail.
    server->clearJournal();
    EXPECT_FALSE(upload(inMemory(pattern(10))));
    EXPECT_TRUE(server->journal(kUpload).empty());
    services.complete = true;
  }
}

// --- download ---

MessagePtr startRecord(std::uint32_t total) {
  auto element = std::make_shared<pb::DownloadAttachmentResponse>();
  element->mutable_start_download()->set_attachment_guid(kGuid.toStdString());
  element->mutable_start_download()->set_total_size(total);
  element->mutable_start_download()->set_chunk_size(4'000'000);
  return element;
}
MessagePtr legacyData(const QByteArray& bytes) {
  auto element = std::make_shared<pb::DownloadAttachmentResponse>();
  element->set_legacy_data(bytes.toStdString());
  return element;
}
// Fills the data field where legacyData fills legacy_data. The download passes on only the latter.
MessagePtr plainData(const QByteArray& bytes) {
  auto element = std::make_shared<pb::DownloadAttachmentResponse>();
  element->set_data(bytes.toStdString());
  return element;
}
MessagePtr finishRecord() {
  auto element = std::make_shared<pb::DownloadAttachmentResponse>();
  element->mutable_finish_download()->set_attachment_guid(kGuid.toStdString());
  return element;
}
MessagePtr statusRecord(pb::ResponseStatus status) {
  auto element = std::make_shared<pb::DownloadAttachmentResponse>();
  element->set_response_status(status);
  return element;
}
// The elements go out in order and the status closes the stream, so a cut connection is written as
// some elements followed by a status other than OK.
Answer stream(std::vector<MessagePtr> elements, grpc::Status status = grpc::Status::OK) {
  Answer answer;
  answer.responses = std::move(elements);
  answer.status = std::move(status);
  return answer;
}

struct Received {
  QStringList chunks;  // "total:bytes"
  QByteArray content;
  // A list rather than a single value, so that an IV handed over twice would show.
  QList<QByteArray> ivs;
};

class DownloadTest : public FileServiceTest {
 protected:
  DownloadFileResponse download(bool isGroup, qint64 startIndex = 0, bool throwing = false) {
    // Each download starts from a blank record; otherwise a test that downloads several times
    // would see the chunks of all of them added up.
    received = {};
    auto onChunk = [this, throwing](QString guid, qint64 total, QByteArray bytes) -> QCoro::Task<> {
      EXPECT_EQ(guid, kGuid);
      // Thrown before anything is recorded, from within the coroutine, so the exception reaches
      // the download when it awaits the handler.
      if (throwing) throw std::runtime_error("disk full");
      received.chunks << QStringLiteral("%1:%2").arg(total).arg(bytes.size());
      received.content += bytes;
      co_return;
    };
    auto onIv = [this](QByteArray bytes) { received.ivs << bytes; };
    return test::runTask(downloadFile(kGuid, isGroup, onChunk, onIv, startIndex))
        .value_or(DownloadFileResponse::error);
  }
  Received received;
};

TEST_F(DownloadTest, LegacyDataOnlyAndTheGroupIv) {
  const QByteArray content = pattern(40);
  server->script(kDownload,
                 stream({startRecord(40), plainData("skipped"), legacyData(content.left(25)),
                         legacyData(content.mid(25)), finishRecord()}));
  EXPECT_EQ(download(false), DownloadFileResponse::ok);
  EXPECT_EQ(received.chunks, (QStringList{"40:25", "40:15"}));
  EXPECT_EQ(received.content, content);
  EXPECT_TRUE(received.ivs.isEmpty());
  const auto* request = server->journal(kDownload).back().request<pb::DownloadAttachmentRequest>();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->attachment_guid(), kGuid.toStdString());
  EXPECT_EQ(request->start_index(), 0u);

  // A group from the start: the first 16 bytes are the IV, once.
  EXPECT_EQ(download(true), DownloadFileResponse::ok);
  // The stream is the same 40 bytes as before. The IV takes 16 from the first element, so the
  // chunks are 25 - 16 = 9 and 15, and the total given to the handler drops to 40 - 16 = 24.
  ASSERT_EQ(received.ivs.size(), 1);
  EXPECT_EQ(received.ivs[0], content.left(16));
  EXPECT_EQ(received.chunks, (QStringList{"24:9", "24:15"}));
  EXPECT_EQ(received.content, content.mid(16));
  // Resumed: no IV.
  EXPECT_EQ(download(true, 4'000'000), DownloadFileResponse::ok);
  EXPECT_TRUE(received.ivs.isEmpty());
  EXPECT_EQ(received.content, content);
  EXPECT_EQ(
      server->journal(kDownload).back().request<pb::DownloadAttachmentRequest>()->start_index(),
      4'000'000u);
}

TEST_F(DownloadTest, Failures) {
  struct Case {
    const char* name;
    Answer answer;
    DownloadFileResponse expected;
    int chunks;
  };
  // The count is of chunks handed over before the end: data that came after a start record has
  // already reached the handler when the failure is noticed. The last two cases differ only in the
  // closing status: OK without a finish record is serverError, a failed stream is grpcError.
  const std::vector<Case> cases = {
      {"TOO_EARLY", stream({startRecord(10), statusRecord(pb::RESPONSE_STATUS_TOO_EARLY)}),
       DownloadFileResponse::requiresConversion, 0},
      {"GONE", stream({statusRecord(pb::RESPONSE_STATUS_GONE)}), DownloadFileResponse::gone, 0},
      {"NOT_FOUND", stream({statusRecord(pb::RESPONSE_STATUS_NOT_FOUND)}),
       DownloadFileResponse::error, 0},
      {"data before the start record", stream({legacyData("x"), startRecord(1)}),
       DownloadFileResponse::error, 0},
      {"no finish record", stream({startRecord(4), legacyData("abcd")}),
       DownloadFileResponse::serverError, 1},
      {"stream cut before finish",
       stream({startRecord(8), legacyData("abcd")},
              grpc::Status(grpc::StatusCode::UNAVAILABLE, "Socket closed")),
       DownloadFileResponse::grpcError, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->scriptOnce(kDownload, c.answer);
    EXPECT_EQ(download(false), c.expected);
    EXPECT_EQ(received.chunks.size(), c.chunks);
  }
  // The stream itself is complete here, so the grpcError comes from the handler's exception alone.
  server->scriptOnce(kDownload, stream({startRecord(4), legacyData("abcd"), finishRecord()}));
  EXPECT_EQ(download(false, 0, true), DownloadFileResponse::grpcError);
  services.complete = false;
  EXPECT_EQ(download(false), DownloadFileResponse::noBackendAccess);
  services.complete = true;
}

}  // namespace
}  // namespace mervo::file_service_test

namespace mervo::file_service_test {
namespace {

// Through the backend's own attachment store: what goes up comes down.
class TransferRoundTripTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    // The base SetUp scripts an OK for uploads, and a scripted answer goes before the backend's
    // handler. Left in place, nothing would be stored and the download would have no content to
    // return.
    server->clearScripts();
    signIn();
  }
};

TEST_F(TransferRoundTripTest, UploadedContentDownloadsInChunks) {
  const QByteArray content = pattern(9'000'000);
  EXPECT_TRUE(upload(inMemory(content, iv)));
  EXPECT_EQ(download(true), DownloadFileResponse::ok);
  EXPECT_EQ(received.ivs, QList<QByteArray>{iv});
  EXPECT_EQ(received.content, content);
  // The stored 9,000,016 bytes come as 4,000,000, 4,000,000 and 1,000,016. The IV is cut from the
  // first, leaving 3,999,984, and from the total, which reads 9,000,000.
  EXPECT_EQ(received.chunks,
            (QStringList{"9000000:3999984", "9000000:4000000", "9000000:1000016"}));
  // Resumed at a multiple of the chunk size.
  EXPECT_EQ(download(true, 8'000'000), DownloadFileResponse::ok);
  // The start index counts stored bytes, IV included, so 8,000,000 is byte 7,999,984 of the
  // content.
  EXPECT_EQ(received.content, (iv + content).mid(8'000'000));
  // An unknown attachment: the server's status ends it.
  EXPECT_EQ(test::runTask(downloadFile(QStringLiteral("6:{unknown}"), false, {}, {}, 0)),
            DownloadFileResponse::error);
}

TEST_F(TransferRoundTripTest, ACutConnection) {
  server->scriptOnce(kDownload, Answer::dropped());
  EXPECT_EQ(download(false), DownloadFileResponse::grpcError);
  server->scriptOnce(kUpload, Answer::dropped());
  EXPECT_FALSE(upload(inMemory(pattern(100))));
  // The dropped call leaves the attachment marked, so it can be uploaded again.
  EXPECT_TRUE(attachment->requiresUpload);
}

}  // namespace
}  // namespace mervo::file_service_test
