// The record of the persistent job queue.
#pragma once

#include "functions/enum_names.h"
#include "model/orvobject.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

enum class JobState { none, idle, running, ok, error, journalingFailed };
enum class JobCategory { none, oneShot, volatile_, journaled };
enum class JobType {
  none,
  requestAuthToken,
  startBackendMessageServices,
  processIncomingMessages,
  triggerMessageAttachmentDownload,
  processOutgoingMessages,
  throttleMessageServices,
  refreshBlockedUserList,
  updateConfiguration,
  localizeFileTypeDescriptions,
  any,
};

template <>
struct EnumInfo<JobState> {
  static constexpr std::string_view typeName = "JobState";
  static constexpr auto entries = std::to_array<std::pair<JobState, std::string_view>>({
      {JobState::none, "none"},
      {JobState::idle, "idle"},
      {JobState::running, "running"},
      {JobState::ok, "ok"},
      {JobState::error, "error"},
      {JobState::journalingFailed, "journalingFailed"},
  });
};

template <>
struct EnumInfo<JobCategory> {
  static constexpr std::string_view typeName = "JobCategory";
  static constexpr auto entries = std::to_array<std::pair<JobCategory, std::string_view>>({
      {JobCategory::none, "none"},
      {JobCategory::oneShot, "oneShot"},
      {JobCategory::volatile_, "volatile"},
      {JobCategory::journaled, "journaled"},
  });
};

template <>
struct EnumInfo<JobType> {
  static constexpr std::string_view typeName = "JobType";
  static constexpr auto entries = std::to_array<std::pair<JobType, std::string_view>>({
      {JobType::none, "none"},
      {JobType::requestAuthToken, "requestAuthToken"},
      {JobType::startBackendMessageServices, "startBackendMessageServices"},
      {JobType::processIncomingMessages, "processIncomingMessages"},
      {JobType::triggerMessageAttachmentDownload, "triggerMessageAttachmentDownload"},
      {JobType::processOutgoingMessages, "processOutgoingMessages"},
      {JobType::throttleMessageServices, "throttleMessageServices"},
      {JobType::refreshBlockedUserList, "refreshBlockedUserList"},
      {JobType::updateConfiguration, "updateConfiguration"},
      {JobType::localizeFileTypeDescriptions, "localizeFileTypeDescriptions"},
      {JobType::any, "any"},
  });
};

class Job : public OrvObject {
 public:
  // Every construction, the JSON reader's included, stamps creationDate with the current time.
  explicit Job(QString guid);

  qint64 creationDate;  // milliseconds since the epoch
  JobCategory category = JobCategory::none;
  JobType type = JobType::none;
  qint64 retryCounter = 0;
  qint64 dueDate = 0;  // milliseconds since the epoch
  JobState state = JobState::idle;
  std::optional<QString> stateMessage;
  std::optional<Json> data;  // an object: the job's parameters

  // For the runner's log lines; the job table stores its columns and "data".
  Json toJson() const override;
  // Reads a row's columns with the decrypted data object under "data".
  static std::shared_ptr<Job> fromJson(const Json& json);

  // Hands the job to the job table; false when a job of its type is already queued.
  QCoro::Task<bool> toQueue() const;

  static QString stateToString(JobState state) { return enumName(state); }
  static QString typeToString(JobType type) { return enumName(type); }
  static QString categoryToString(JobCategory category) { return enumName(category); }
};

// "1000:{" + a version-4 UUID + "}".
QString newJobGuid();

}  // namespace mervo
