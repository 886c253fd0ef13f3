// The file controller and the attachment manager behind the ports of the model, the message
// service and the engine.
#pragma once

#include <memory>

namespace mervo {

class AttachmentUploader;

// The model's file-record controller and attachment service, and the temporary file names of
// the picture functions.
void installFileServices();
// The processors' and the engine's attachment ports.
void installAttachmentPorts();
// The message service's uploader.
std::shared_ptr<AttachmentUploader> attachmentUploader();

}  // namespace mervo
