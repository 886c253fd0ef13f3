// What the look check finds in today's screenshots that a later change of the screen is to
// mend: one line per finding (the grabs, the finding's start, the screens that own it, and what
// was measured), so that the list shrinks as the screens are done. A finding of a grab that is
// not listed here fails its test; a line whose finding is gone may simply be deleted.
#include "support/ui/grab_check.h"

namespace mervo::test {

const QList<KnownLookFinding>& knownLookFindings() {
  // clang-format off
  static const QList<KnownLookFinding> known{
      {"pdf_viewer_dark", "band qt_scrollarea_viewport:", "media"},  // light region of 0xFFFFFF at 8,56 612x664
      {"chat_stream/starred_filter_dark", "contrast citationText:", "messages"},  // 0xF4F5F7 on 0x009BAF is 3.05:1, needs 4.5:1 (a quote in the own bubble)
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
