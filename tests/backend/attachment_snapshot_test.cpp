// The backend's attachment store (chunked downloads, resumed uploads, scripted refusals) and its
// snapshot file, from which a restart on the same port carries on.
#include "api/grpc/attachment_service_client.h"
#include "backend/backend_client_fixture.h"

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace mervo::attachment_snapshot_test {
namespace {

using namespace std::chrono_literals;
using test::BackendClientTest;
using test::ClientDevice;
using test::runTask;

// Each upload declares this size in its start element, and the download test takes it as the upper
// bound of one data element. It is decimal, so a first element of 4'000'016 bytes still fits below
// gRPC's default receive limit of 4 MiB (4'194'304 bytes).
constexpr std::size_t kChunk = 4'000'000;

// Repeatable bytes that show where they came from. The i / 7 term keeps the pattern from repeating
// after 256 bytes; it repeats after 1792. The byte at 0 is 0 while the byte at 4'000'000 is 36, so
// data sent from the wrong offset fails the comparison instead of matching by chance.
std::string content(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 7) & 0xff);
  return bytes;
}

// One upload stream: the start, each data element, the finish only when `finish`.
QCoro::Task<GrpcResult<pb::UploadAttachmentResponse>> upload(GrpcChannel* channel,
                                                             GrpcCallHook hook, std::string id,
                                                             std::uint32_t startIndex,
                                                             std::vector<std::string> chunks,
                                                             bool finish) {
  // The client is a temporary that is gone after this statement, while the stream is used across
  // the awaits below. The id and the chunks are parameters by value, so the coroutine frame holds
  // them for that whole time.
  auto stream = AttachmentServiceClient(*channel).uploadAttachment(hook);
  pb::UploadAttachmentRequest start;
  start.mutable_start_upload_attachment()->set_transfer_id(id);
  start.mutable_start_upload_attachment()->set_start_index(startIndex);
  start.mutable_start_upload_attachment()->set_chunk_size(kChunk);
  auto first = stream.write(start);
  co_await std::move(first);
  // Counts from the start index, because the finish element declares the size of the whole
  // attachment and not of this stream's part. An upload resumed at 1000 with 2000 more bytes
  // declares 3000.
  std::uint32_t total = startIndex;
  for (const auto& chunk : chunks) {
    pb::UploadAttachmentRequest element;
    element.set_data(chunk);
    total += static_cast<std::uint32_t>(chunk.size());
    auto write = stream.write(element);
    co_await std::move(write);
  }
  // Without this element the stream still ends in order below, but the backend never hears that
  // the content is complete. That is how a test plays an upload that broke off.
  if (finish) {
    pb::UploadAttachmentRequest end;
    end.mutable_finish_upload_attachment()->set_transfer_id(id);
    end.mutable_finish_upload_attachment()->set_total_size(total);
    auto write = stream.write(end);
    co_await std::move(write);
  }
  auto done = stream.finish();
  co_return co_await std::move(done);
}

// Reads until the stream yields no more elements and returns them in order, the start and finish
// elements included. The final gRPC status is not passed on, so callers judge a download by its
// elements alone.
QCoro::Task<std::vector<pb::DownloadAttachmentResponse>> download(GrpcChannel* channel,
                                                                  GrpcCallHook hook, std::string id,
                                                                  std::uint32_t startIndex) {
  pb::DownloadAttachmentRequest request;
  request.set_attachment_guid(id);
  request.set_start_index(startIndex);
  auto stream = AttachmentServiceClient(*channel).downloadAttachment(request, hook);
  std::vector<pb::DownloadAttachmentResponse> elements;
  while (true) {
    auto read = stream.read();
    auto element = co_await std::move(read);
    if (!element) break;
    elements.push_back(std::move(*element));
  }
  co_return elements;
}

using AttachmentTest = BackendClientTest;

TEST_F(AttachmentTest, ADownloadSendsTheContentFromItsStartInLegacyChunks) {
  const ClientDevice a = registerAccount();
  const std::string id = newGuid("6");
  // A group file: the IV in front of the first chunk read from the file.
  const std::string bytes = content(kChunk + 16 + 1000);
  const auto uploaded =
      runTask(upload(channel.get(), as(a), id, 0,
                     {bytes.substr(0, kChunk + 16), bytes.substr(kChunk + 16)}, true));
  ASSERT_TRUE(uploaded && uploaded->ok()) << uploaded->status.error_message();
  ASSERT_EQ(uploaded->response.response_status(), pb::RESPONSE_STATUS_OK);
  EXPECT_EQ(server->attachment(id), bytes);

  // The second start lies inside the first uploaded element, 16 bytes before its end. The backend
  // therefore has to cut by byte offset and not by the elements it received: from 4'000'000, the
  // 1016 bytes left of 4'001'016 are expected.
  for (const std::uint32_t from : {0u, static_cast<std::uint32_t>(kChunk)}) {
    SCOPED_TRACE(from);
    const auto elements = *runTask(download(channel.get(), as(a), id, from));
    // A start, at least one data element and a finish. This has to stop the test before front()
    // and back() are used, and it makes sure that the loop below has data to look at.
    ASSERT_GE(elements.size(), 3u);
    ASSERT_TRUE(elements.front().has_start_download());
    // The total is that of the whole attachment even when the download starts further in, so it is
    // not compared with the number of bytes received.
    EXPECT_EQ(elements.front().start_download().total_size(), bytes.size());
    ASSERT_TRUE(elements.back().has_finish_download());
    std::string received;
    for (std::size_t i = 1; i + 1 < elements.size(); ++i) {
      ASSERT_TRUE(elements[i].has_legacy_data());
      EXPECT_LE(elements[i].legacy_data().size(), kChunk);
      received += elements[i].legacy_data();
    }
    EXPECT_EQ(received, bytes.substr(from));
  }
}

TEST_F(AttachmentTest, AnUploadThatBrokeOffIsKeptAndResumesFromItsStartIndex) {
  const ClientDevice a = registerAccount();
  const std::string id = newGuid("6");
  const std::string bytes = content(3000);
  // Sends 1000 of the 3000 bytes and no finish element. The answer is then not OK, yet the bytes
  // that arrived must stay stored, or there would be nothing to resume.
  const auto partial = runTask(upload(channel.get(), as(a), id, 0, {bytes.substr(0, 1000)}, false));
  ASSERT_TRUE(partial);
  EXPECT_NE(partial->response.response_status(), pb::RESPONSE_STATUS_OK);
  EXPECT_EQ(server->attachment(id), bytes.substr(0, 1000));

  // A start beyond what is stored would leave a gap.
  const auto gap = runTask(upload(channel.get(), as(a), id, 2000, {bytes.substr(2000)}, true));
  // Only 1000 bytes are stored, so a start at 2000 is refused. The comparison after the resumed
  // upload also shows that the refused stream left nothing behind.
  EXPECT_EQ(gap->response.response_status(), pb::RESPONSE_STATUS_BAD_REQUEST);
  const auto resumed = runTask(upload(channel.get(), as(a), id, 1000, {bytes.substr(1000)}, true));
  ASSERT_EQ(resumed->response.response_status(), pb::RESPONSE_STATUS_OK);
  EXPECT_EQ(server->attachment(id), bytes);
}

TEST_F(AttachmentTest, ARefusedDownloadAnswersItsStatusInsteadOfTheContent) {
  const ClientDevice a = registerAccount();
  const std::string id = newGuid("6");
  ASSERT_TRUE(runTask(upload(channel.get(), as(a), id, 0, {"content"}, true))->ok());
  // The refusal is set per attachment, and the second status replaces the first without a reset
  // between them. A refused download is a single element that carries the status, with no start or
  // finish around it.
  for (const auto status : {pb::RESPONSE_STATUS_TOO_EARLY, pb::RESPONSE_STATUS_GONE}) {
    server->refuseAttachment(id, status);
    const auto elements = *runTask(download(channel.get(), as(a), id, 0));
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].response_status(), status);
  }
  // Setting OK lifts the refusal, and the content is still there: start, one data element for the
  // 7 bytes, finish.
  server->refuseAttachment(id, pb::RESPONSE_STATUS_OK);
  EXPECT_EQ(runTask(download(channel.get(), as(a), id, 0))->size(), 3u);
  const auto unknown = *runTask(download(channel.get(), as(a), newGuid("6"), 0));
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].response_status(), pb::RESPONSE_STATUS_NOT_FOUND);
}

class SnapshotTest : public BackendClientTest {
 protected:
  // Adds the snapshot file to the base options, so the 5 second poll hold stays. SetUp runs after
  // construction, which is why the first start already comes through this override and finds the
  // path set.
  backend::BackendOptions backendOptions() const override {
    backend::BackendOptions options = BackendClientTest::backendOptions();
    options.snapshotFile = file;
    return options;
  }

  // Must stay declared before the path below, whose initializer asks it for a file name; members
  // are initialized in the order of their declaration.
  QTemporaryDir directory;
  std::string file = directory.filePath(QStringLiteral("backend.snapshot")).toStdString();
};

TEST_F(SnapshotTest, ARestartOnTheSamePortKeepsTheStateAndTheCertificates) {
  const ClientDevice a = registerAccount();
  const ClientDevice b = registerAccount("+41791234567");
  // Kept in a variable because message() makes a new GUID on each call. The send after the restart
  // has to repeat this very message to be recognized.
  const pb::ChatMessage sent = message(a, b.account);
  const std::string guid = sendOk(a, sent);
  const std::string attachmentId = newGuid("6");
  ASSERT_TRUE(runTask(upload(channel.get(), as(a), attachmentId, 0, {"bytes"}, true))->ok());
  // These values are read now because startBackend destroys this server before it makes the next
  // one.
  const std::string ca = server->caCertificatePem();
  const int port = server->port();
  const auto accountId = server->accountId(b.account);
  const auto code = server->confirmationCode(b.account);

  backend::BackendOptions options = backendOptions();
  options.port = port;
  // Also replaces the channel, so the calls below go to the new backend, while the devices keep
  // the tokens they got from the old one.
  startBackend(options);
  EXPECT_EQ(server->port(), port);
  EXPECT_EQ(server->caCertificatePem(), ca);
  EXPECT_EQ(server->accountId(b.account), accountId);
  EXPECT_EQ(server->confirmationCode(b.account), code);
  EXPECT_EQ(server->attachment(attachmentId), "bytes");
  // The old token still signs the device in, and its mail waits.
  ASSERT_TRUE(server->tokenOwner(b.token));
  const auto got = take(b);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].guid(), guid);
  // A send repeated after the restart is still known.
  EXPECT_EQ(sendOk(a, sent), guid);
  // take() has already confirmed the message. Had the repeated send been delivered as a new one,
  // it would wait here again.
  EXPECT_EQ(server->mailboxSize(b.account, b.device), 0u);
}

TEST_F(SnapshotTest, AChangeReachesTheFileWithoutAStopSoThatAKilledBackendKeepsIt) {
  const ClientDevice a = registerAccount();
  const ClientDevice b = registerAccount();
  sendOk(a, message(a, b.account));
  // What a restart after SIGKILL would read: the file as it is while the backend runs.
  const std::string copy = directory.filePath(QStringLiteral("copy.snapshot")).toStdString();
  std::size_t waiting = 0;
  // Tries again for up to 5 seconds, since the snapshot may be written some time after the send
  // was answered.
  ASSERT_TRUE(test::waitUntil(
      [&] {
        std::error_code error;
        // The error code overload does not throw when the copy fails, so an early attempt simply
        // counts as not there yet. Each attempt needs overwrite_existing to replace the copy of
        // the one before.
        std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing,
                                   error);
        // Fresh options with just the copy's path: the second backend is not given the running
        // one's port and does not touch its file.
        backend::BackendOptions options;
        options.snapshotFile = copy;
        backend::LocalBackend restarted(options);
        // A start that fails counts as an empty mailbox and leads to another attempt. The backend
        // is destroyed at the end of each attempt, so the next one begins from a new copy.
        waiting = restarted.start() ? restarted.mailboxSize(b.account, b.device) : 0;
        return waiting == 1;
      },
      5s));
}

TEST_F(SnapshotTest, ADamagedSnapshotStopsTheStartInsteadOfStartingEmpty) {
  registerAccount();
  server->stop();
  // Cuts the last 3 bytes after the stop, when the backend no longer runs on the file. Both
  // filesystem calls throw if there is no file, so a snapshot that was never written fails the
  // test here.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) - 3);
  backend::LocalBackend restarted(backendOptions());
  EXPECT_FALSE(restarted.start());
  // The damaged file is left for a look, not replaced.
  std::ofstream(file, std::ios::app) << "garbage";
  // The stream above is a temporary, closed at the end of its statement, so the added bytes are in
  // the file before this start reads it. The file is now 4 bytes longer than the intact one (3
  // cut, 7 added) and must still be refused.
  EXPECT_FALSE(restarted.start());
}

}  // namespace
}  // namespace mervo::attachment_snapshot_test
