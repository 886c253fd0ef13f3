// What the look check finds in today's screenshots that a later change of the screen is to
// mend: one line per finding (the grabs, the finding's start, the screens that own it, and what
// was measured), so that the list shrinks as the screens are done. A finding of a grab that is
// not listed here fails its test; a line whose finding is gone may simply be deleted.
#include "support/ui/grab_check.h"

namespace mervo::test {

const QList<KnownLookFinding>& knownLookFindings() {
  // clang-format off
  static const QList<KnownLookFinding> known{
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
