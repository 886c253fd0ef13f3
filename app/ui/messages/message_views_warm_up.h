// What the message views set up on the event loop's thread the first time a chat shows them: the
// text, code and emoji fonts' engines at the sizes the bubbles draw in, the Markdown reader with
// its code highlighter, and the link patterns. Done once, in small steps in idle time after the
// chat list's first frame, so that the first open and the first scroll find them ready.
#pragma once

#include <QFont>

#include <memory>
#include <vector>

class QWidget;

namespace mervo {
class Chat;
class ChatMessage;
}  // namespace mervo

namespace mervo::message_views_warm_up {

// The fonts the bubbles, their bylines, captions and date chips draw in, in the current text
// theme.
std::vector<QFont> streamFonts();

// Starts the steps (once per process; later calls do nothing). Each step runs on a turn of its
// own, after the events waiting then.
void start();

// Builds the views of the chat's newest messages (`newestFirst`, as its stream lists them) once,
// measured for `window`, and drops them, one a turn ahead of the steps still queued: their first
// build decodes the senders' pictures and the file-type images, reads the attachments' records
// and previews and sets up the date and size formats, which the chat's first open then finds
// ready. Only the first view of each kind and sender, and those with an attachment, are built.
// Nothing is marked read.
void rehearseFirstScreen(const QWidget* window, std::shared_ptr<Chat> chat,
                         std::vector<std::shared_ptr<ChatMessage>> newestFirst);

// A chat stream opens: the rehearsals not run yet are dropped, as it builds its own views.
void streamOpening();

// The steps still to run; 0 once all ran (or none started). For tests.
int pendingSteps();

}  // namespace mervo::message_views_warm_up
