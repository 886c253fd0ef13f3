/*
 * Writes a message list row's descriptor as JSON, with the row type by its name.
 */
#include "model/message_info.h"

namespace mervo {

Json MessageInfo::toJson() const {
  JsonWriter w;
  w.text("messageGuid", messageGuid)
      .text("chatGuid", chatGuid)
      .dateTime("sendDate", sendDate)
      .boolean("isReadByMe", isReadByMe)
      .enumValue("type", type)
      .boolean("isFromMe", isFromMe);
  return w.take();
}

}  // namespace mervo
