// The transport of the attachment streams against the local backend: elements arrive as sent,
// in order, above gRPC's default message limit, and a dropped or closed stream is cancelled.
#include "api/backend_fixture.h"
#include "api/grpc/attachment_service_client.h"
#include "support/task_helpers.h"

#include <chrono>

namespace mervo::grpc_stream_test {
namespace {

using namespace std::chrono_literals;
using test::BackendTest;

// Scripts and journal entries of the backend are looked up by this full method path, so the same
// constant serves both sides of a test.
const std::string kUpload = "/net.mervo.pb.AttachmentService/UploadAttachment";
const std::string kDownload = "/net.mervo.pb.AttachmentService/DownloadAttachment";
// Just under gRPC's 4 MiB default (4'194'304 bytes), and an exact divisor of the 8'000'000 bytes
// used below, which gives two full chunks and no remainder.
constexpr std::uint32_t kChunk = 4'000'000;

// A pattern that shows misplaced data. i * 7 alone would repeat every 256 bytes; i / 4096 shifts
// it by one per 4096 bytes. Byte 0 is 0, while byte 4'000'000, the first of the second chunk, is
// 976 & 0xff = 208, so swapped or repeated chunks compare unequal.
std::string content(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4096) & 0xff);
  return bytes;
}

// A minimal producer: start, the content in chunks, finish.
QCoro::Task<GrpcResult<pb::UploadAttachmentResponse>> upload(AttachmentServiceClient* client,
                                                             std::string guid, std::string data,
                                                             std::uint32_t chunk) {
  // The strings are parameters by value and live in the coroutine frame across every co_await. The
  // client is a plain pointer and has to outlive the task.
  auto stream = client->uploadAttachment();
  pb::UploadAttachmentRequest start;
  auto* startStep = start.mutable_start_upload_attachment();
  startStep->set_transfer_id(guid);
  startStep->set_total_size(static_cast<std::uint32_t>(data.size()));
  startStep->set_start_index(0);
  startStep->set_chunk_size(kChunk);
  bool sent = co_await stream.write(std::move(start));
  // A write that gives false ends the sending. 8'000'000 bytes in chunks of 4'000'000 give
  // positions 0 and 4'000'000; empty data gives no data element. A chunk of 0 would never advance.
  for (std::size_t position = 0; sent && position < data.size(); position += chunk) {
    pb::UploadAttachmentRequest element;
    // substr shortens the last piece by itself when less than a chunk is left.
    element.set_data(data.substr(position, chunk));
    sent = co_await stream.write(std::move(element));
  }
  if (sent) {
    pb::UploadAttachmentRequest finish;
    finish.mutable_finish_upload_attachment()->set_transfer_id(guid);
    finish.mutable_finish_upload_attachment()->set_total_size(
        static_cast<std::uint32_t>(data.size()));
    co_await stream.write(std::move(finish));
  }
  // Awaited even after a failed write, because the status that explains the failure comes from
  // here.
  co_return co_await stream.finish();
}

// Collects until read() gives an empty optional. That marks the end for a good and a failed stream
// alike, so the caller keeps the stream and asks its status() afterwards.
QCoro::Task<std::vector<pb::DownloadAttachmentResponse>> readAll(
    GrpcServerStream<pb::DownloadAttachmentResponse>* stream) {
  std::vector<pb::DownloadAttachmentResponse> elements;
  while (auto element = co_await stream->read()) elements.push_back(std::move(*element));
  co_return elements;
}

using StreamTest = BackendTest;

TEST_F(StreamTest, An8MBUploadArrivesAsStartTwoChunksAndFinish) {
  backend.script(kUpload, backend::Answer::responseStatus(kUpload, pb::RESPONSE_STATUS_OK));
  AttachmentServiceClient client(*channel);
  const auto data = content(8'000'000);
  auto result = test::runTask(upload(&client, "guid-1", data, kChunk), 60s);
  // Two layers: first whether runTask delivered a result, then whether the call itself succeeded.
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->ok()) << result->status.error_message();
  EXPECT_EQ(result->response.response_status(), pb::RESPONSE_STATUS_OK);

  const auto calls = backend.journal(kUpload);
  ASSERT_EQ(calls.size(), 1u);
  const auto& call = calls[0];
  ASSERT_EQ(call.requests.size(), 4u);
  const auto* start = call.request<pb::UploadAttachmentRequest>(0);
  ASSERT_TRUE(start && start->has_start_upload_attachment());
  EXPECT_EQ(start->start_upload_attachment().transfer_id(), "guid-1");
  EXPECT_EQ(start->start_upload_attachment().total_size(), 8'000'000u);
  EXPECT_EQ(start->start_upload_attachment().chunk_size(), kChunk);
  // Request 0 is the start and 3 the finish, so data element i begins at (i - 1) * kChunk: 0 and
  // 4'000'000.
  for (std::size_t i : {1u, 2u}) {
    const auto* element = call.request<pb::UploadAttachmentRequest>(i);
    ASSERT_TRUE(element && element->has_data());
    ASSERT_EQ(element->data().size(), kChunk);
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both 4 MB strings on a mismatch.
    EXPECT_TRUE(element->data() == data.substr((i - 1) * kChunk, kChunk)) << "chunk " << i;
  }
  const auto* finish = call.request<pb::UploadAttachmentRequest>(3);
  ASSERT_TRUE(finish && finish->has_finish_upload_attachment());
  EXPECT_EQ(finish->finish_upload_attachment().total_size(), 8'000'000u);
}

TEST_F(StreamTest, ADownloadIsReadToItsEnd) {
  auto element = [](auto fill) {
    auto response = std::make_shared<pb::DownloadAttachmentResponse>();
    fill(*response);
    return response;
  };
  backend::Answer answer;
  // The announced 5 bytes come as 3 + 2, so the order of the pieces shows in the joined text.
  answer.responses = {
      element([](auto& r) { r.mutable_start_download()->set_total_size(5); }),
      element([](auto& r) { r.set_legacy_data("abc"); }),
      element([](auto& r) { r.set_legacy_data("de"); }),
      element([](auto& r) { r.mutable_finish_download()->set_download_size(5); }),
  };
  backend.script(kDownload, answer);
  AttachmentServiceClient client(*channel);
  pb::DownloadAttachmentRequest request;
  request.set_attachment_guid("guid-2");
  auto stream = client.downloadAttachment(request);
  auto elements = test::runTask(readAll(&stream));
  ASSERT_TRUE(elements);
  EXPECT_TRUE(stream.status().ok());
  ASSERT_EQ(elements->size(), 4u);
  EXPECT_EQ((*elements)[0].start_download().total_size(), 5u);
  EXPECT_EQ((*elements)[1].legacy_data() + (*elements)[2].legacy_data(), "abcde");
  EXPECT_TRUE((*elements)[3].has_finish_download());
  // Reading past the end stays at the end.
  auto again = test::runTask(stream.read());
  ASSERT_TRUE(again);
  // The outer optional belongs to runTask; the inner, empty one is the end of the stream.
  EXPECT_FALSE(*again);

  const auto calls = backend.journal(kDownload);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].request<pb::DownloadAttachmentRequest>()->attachment_guid(), "guid-2");
}

TEST_F(StreamTest, ADownloadThatFailsMidwayGivesItsElementsThenTheStatus) {
  auto response = std::make_shared<pb::DownloadAttachmentResponse>();
  response->mutable_start_download()->set_total_size(9);
  backend::Answer answer = backend::Answer::failure(grpc::StatusCode::UNAVAILABLE, "gone away");
  // The failing answer carries an element as well, which has to reach the reader before the error
  // status does.
  answer.responses = {response};
  backend.script(kDownload, answer);
  // The client is a temporary that is gone after this statement, so the stream has to work without
  // it.
  auto stream = AttachmentServiceClient(*channel).downloadAttachment({});
  auto elements = test::runTask(readAll(&stream));
  ASSERT_TRUE(elements);
  EXPECT_EQ(elements->size(), 1u);
  EXPECT_EQ(stream.status().error_code(), grpc::StatusCode::UNAVAILABLE);
}

// gRPC's default limit is 4 MiB; both sides allow more.
TEST_F(StreamTest, ElementsAboveTheDefaultLimitPassBothWays) {
  const auto big = content(5'000'000);
  backend.script(kUpload, backend::Answer::responseStatus(kUpload, pb::RESPONSE_STATUS_OK));
  auto response = std::make_shared<pb::DownloadAttachmentResponse>();
  response->set_legacy_data(big);
  backend::Answer answer;
  answer.responses = {response};
  backend.script(kDownload, answer);

  AttachmentServiceClient client(*channel);
  // The chunk is as large as the content, so all 5'000'000 bytes travel in a single element.
  auto uploaded = test::runTask(upload(&client, "guid-3", big, 5'000'000), 60s);
  ASSERT_TRUE(uploaded);
  EXPECT_TRUE(uploaded->ok()) << uploaded->status.error_message();
  auto stream = client.downloadAttachment({});
  auto elements = test::runTask(readAll(&stream), 60s);
  ASSERT_TRUE(elements);
  EXPECT_TRUE(stream.status().ok()) << stream.status().error_message();
  ASSERT_EQ(elements->size(), 1u);
  EXPECT_TRUE((*elements)[0].legacy_data() == big);
}

// Sends the first element and leaves the upload open, which the two cancellation tests need.
QCoro::Task<bool> writeStart(
    GrpcClientStream<pb::UploadAttachmentRequest, pb::UploadAttachmentResponse>* stream) {
  pb::UploadAttachmentRequest start;
  start.mutable_start_upload_attachment()->set_transfer_id("guid-4");
  co_return co_await stream->write(std::move(start));
}

TEST_F(StreamTest, ClosingTheChannelCancelsAnOpenUpload) {
  AttachmentServiceClient client(*channel);
  auto stream = client.uploadAttachment();
  auto written = test::runTask(writeStart(&stream));
  ASSERT_TRUE(written);
  EXPECT_TRUE(*written);
  // Shows that the call is really open before the close; otherwise the CANCELLED below would prove
  // little.
  EXPECT_EQ(channel->inFlightCount(), 1u);
  channel->close();
  auto result = test::runTask(stream.finish());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status.error_code(), grpc::StatusCode::CANCELLED);
  // A write after the close completes with false; it neither throws nor waits for a peer.
  auto late = test::runTask(writeStart(&stream));
  ASSERT_TRUE(late);
  EXPECT_FALSE(*late);
}

TEST_F(StreamTest, DroppedStreamsAreCancelled) {
  AttachmentServiceClient client(*channel);
  {
    // The inner scope ends both streams by their destructors, without finish() or a read to the
    // end.
    auto upload = client.uploadAttachment();
    auto written = test::runTask(writeStart(&upload));
    ASSERT_TRUE(written && *written);
    // Counts as in flight from its opening, although nothing has been read from it.
    auto download = client.downloadAttachment({});
    EXPECT_EQ(channel->inFlightCount(), 2u);
  }
  // Polled, because the count need not have reached 0 at the moment the destructors return.
  EXPECT_TRUE(test::waitUntil([&] { return channel->inFlightCount() == 0; }));
}

}  // namespace
}  // namespace mervo::grpc_stream_test
