// The eleven bubble outlines and the insets that go with them. Every outline is built afresh from
// its own constants for the box it is asked for; the outline value's numbers do not enter it.
#pragma once

#include "types/chat_bubble.h"

#include <QMargins>
#include <QPainterPath>
#include <QSizeF>

namespace mervo {

inline constexpr int kChatBubbleShapeCount = 11;

// The closed outline of the shape for a box of `size`, origin at its top-left corner, filled
// with the non-zero rule. Nothing is clamped: a box smaller than a shape's constants gives an
// outline that crosses itself. A clipper number that names no shape gives the plain box.
QPainterPath bubbleOutline(const ChatBubbleOutline& outline, QSizeF size);

// The inner padding a bubble of that shape and side gets when it is given none.
QMargins defaultPadding(const ChatBubbleOutline& outline);

// The padding of the content box inside a bubble whose own padding is zero, by bubble type
// number and side.
QMargins contentInset(int bubbleType, BubbleType side);

// The padding of the forwarded or edited mark in the top-right corner of a bubble's content.
QMargins markerInset(int bubbleType, BubbleType side);

}  // namespace mervo
