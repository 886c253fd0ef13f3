#include "middleware/providers/list_model_services.h"

namespace mervo {
namespace {

ChatControllerSource* chatController = nullptr;
ChatItemListenerSource* chatItemListeners = nullptr;
FileRecordSource* fileRecords = nullptr;

}  // namespace

ChatControllerSource* ChatControllerSource::instance() {
  return chatController;
}

void ChatControllerSource::setInstance(ChatControllerSource* source) {
  chatController = source;
}

ChatItemListenerSource* ChatItemListenerSource::instance() {
  return chatItemListeners;
}

void ChatItemListenerSource::setInstance(ChatItemListenerSource* source) {
  chatItemListeners = source;
}

FileRecordSource* FileRecordSource::instance() {
  return fileRecords;
}

void FileRecordSource::setInstance(FileRecordSource* source) {
  fileRecords = source;
}

}  // namespace mervo
