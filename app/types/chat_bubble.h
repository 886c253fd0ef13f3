// Which of the eleven bubble outlines a message is drawn with, and with which numbers: the
// appearance settings choose it, the message rendering draws it.
#pragma once

#include <vector>

namespace mervo {

// The side of the bubble's tail.
enum class BubbleType { sendBubble, receiverBubble };

struct ChatBubbleOutline {
  int clipper = 9;  // ChatBubbleClipper0 .. ChatBubbleClipper10
  BubbleType bubbleType = BubbleType::sendBubble;
  std::vector<double> numbers;  // in the outline constructor's order

  friend bool operator==(const ChatBubbleOutline&, const ChatBubbleOutline&) = default;
};

}  // namespace mervo
