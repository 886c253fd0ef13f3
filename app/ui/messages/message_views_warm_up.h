// What the message views set up on the event loop's thread the first time a chat shows them: the
// text, code and emoji fonts' engines at the sizes the bubbles draw in, the Markdown reader with
// its code highlighter, and the link patterns. Done once, in small steps in idle time after the
// chat list's first frame, so that the first open and the first scroll find them ready.
#pragma once

#include <QFont>

#include <vector>

namespace mervo::message_views_warm_up {

// The fonts the bubbles, their bylines, captions and date chips draw in, in the current text
// theme.
std::vector<QFont> streamFonts();

// Starts the steps (once per process; later calls do nothing). Each step runs on a turn of its
// own, after the events waiting then.
void start();

// The steps still to run; 0 once all ran (or none started). For tests.
int pendingSteps();

}  // namespace mervo::message_views_warm_up
