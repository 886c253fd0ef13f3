// What the look check finds in today's screenshots that a later change of the screen is to
// mend: one line per finding (the grabs, the finding's start, the screens that own it, and what
// was measured), so that the list shrinks as the screens are done. A finding of a grab that is
// not listed here fails its test; a line whose finding is gone may simply be deleted.
#include "support/ui/grab_check.h"

namespace mervo::test {

const QList<KnownLookFinding>& knownLookFindings() {
  // clang-format off
  static const QList<KnownLookFinding> known{
      {"chat_list/chat_list_end_pane_dark", "contrast slideableActionLabel:", "chat list"},  // 0xF4F5F7 on 0xFF9800 is 1.98:1, needs 4.5:1
      {"chat_list/chat_list_start_pane_dark", "contrast slideableActionLabel:", "chat list"},  // 0xF4F5F7 on 0x4CAF50 is 2.55:1, needs 4.5:1
      {"chat_actions/forward_picker_light", "contrast segment0:", "conversation"},  // 0x129177 on 0xC2E1DC is 2.83:1, needs 3.0:1
      {"chat_stream/invitation_group_1600_light", "contrast groupInviter:", "conversation"},  // 0x6CC68D on 0xF9FAFB is 1.99:1, needs 4.5:1
      {"chat_stream/invitation_group_749_light", "contrast groupInviter:", "conversation"},  // 0x6CC68D on 0xF9FAFB is 1.99:1, needs 4.5:1
      {"pdf_viewer_dark", "band qt_scrollarea_viewport:", "media"},  // light region of 0xFFFFFF at 8,56 612x664
      {"message_views/status_and_fallbacks_*", "contrast bylineTime:", "messages"},  // 0xF9FDFD on 0x009BAF is 3.25:1, needs 4.5:1 (the small white time on the own bubble colour: white itself reads 3.33:1 there)
      {"pickers/duration_picker_*", "contrast choiceRow_0:", "pickers"},  // 0x393C40 on 0x393C40 is 1.00:1, needs 4.5:1
      {"pickers/duration_picker_*", "contrast choiceRow_1:", "pickers"},  // 0x393C40 on 0x393C40 is 1.00:1, needs 4.5:1
      {"pickers/duration_picker_*", "contrast choiceRow_2:", "pickers"},  // 0x393C40 on 0x393C40 is 1.00:1, needs 4.5:1
      {"pickers/duration_picker_*", "contrast choiceRow_3:", "pickers"},  // 0x393C40 on 0x393C40 is 1.00:1, needs 4.5:1
      {"pickers/duration_picker_*", "contrast choiceRow_4:", "pickers"},  // 0x393C40 on 0x393C40 is 1.00:1, needs 4.5:1
      {"pickers/duration_picker_*", "contrast choiceRow_5:", "pickers"},  // 0x393C40 on 0x393C40 is 1.00:1, needs 4.5:1
      {"pickers/duration_picker_*", "contrast choiceRow_6:", "pickers"},  // 0x393C40 on 0x393C40 is 1.00:1, needs 4.5:1
      {"pickers/language_picker_*", "contrast choiceRow_0:", "pickers"},  // 0x393C40 on 0x393C40 is 1.00:1, needs 4.5:1
      {"pickers/pfp_cropper_*", "band imageCropArea:", "pickers"},  // light region of 0xFFFFFF at 440,316 124x124
  };
  // clang-format on
  return known;
}

}  // namespace mervo::test
