// The contact pages draw their body anew on each refresh; the new body keeps the place the user
// had scrolled to, so a poll or a toggle does not jump back to the top.
#pragma once

class QScrollArea;
class QVBoxLayout;

namespace mervo {

// Puts `next` where `current` was (appended with `stretch` the first time) and scrolls it to the
// old position once its content is as high again.
void replaceContactPageBody(QVBoxLayout* layout, QScrollArea*& current, QScrollArea* next,
                            int stretch = 1);

}  // namespace mervo
