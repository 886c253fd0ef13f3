// What the look check finds in today's screenshots that a later change of the screen is to
// mend: one line per finding (the grabs, the finding's start, the screens that own it, and what
// was measured), so that the list shrinks as the screens are done. A finding of a grab that is
// not listed here fails its test; a line whose finding is gone may simply be deleted.
#include "support/ui/grab_check.h"

namespace mervo::test {

const QList<KnownLookFinding>& knownLookFindings() {
  // clang-format off
  static const QList<KnownLookFinding> known{
      {"chat_actions/forward_picker_dark", "contrast contactListEntrySubtitle:", "contacts"},  // 0x6B6E73 on 0x000000 is 4.10:1, needs 4.5:1
      {"pdf_viewer_dark", "band qt_scrollarea_viewport:", "media"},  // light region of 0xFFFFFF at 8,56 612x664
      {"chat_stream/offline_*", "contrast descriptionLine:", "messages"},  // 0x80CDD7 on 0x009BAF is 1.84:1, needs 4.5:1 (a sent file's name and size)
      {"chat_stream/read_only_light", "contrast authorName:", "messages"},  // 0x439BAD on 0xE6E8EB is 2.62:1, needs 3.0:1
      {"bubbles_*", "contrast QLabel in avatarRow:", "messages"},  // 0xFFFFFF on 0x607D8B is 4.37:1, needs 4.5:1
      {"message_views/location_contact_*", "band location:", "messages"},  // light region of 0x6A6A6C at 588,260 288x300
      {"message_views/location_contact_*", "contrast contactLabel:", "messages"},  // 0x99D7DF on 0x009BAF is 2.08:1, needs 3.0:1
      {"message_views/media_caption_file_*", "contrast descriptionLine:", "messages"},  // 0x9C9EA0 on 0x393C40 is 4.12:1, needs 4.5:1
      {"message_views/media_states_*", "contrast audioLabel:", "messages"},  // 0x99D7DF on 0x009BAF is 2.08:1, needs 3.0:1
      {"chat_stream/starred_filter_dark", "contrast citationText:", "messages"},  // 0xF4F5F7 on 0x009BAF is 3.05:1, needs 4.5:1 (a quote in the own bubble)
      {"message_views/text_rendering_*", "contrast citationAuthor:", "messages"},  // 0x8C53A1 on 0x009BAF is 1.63:1, needs 3.0:1 (the quoted author in the contact-initial colour on the own bubble)
      {"message_views/status_and_fallbacks_*", "contrast bylineTime:", "messages"},  // 0xEEF3F5 on 0x009BAF is 2.98:1, needs 4.5:1
      {"pickers/duration_picker_*", "contrast choiceRow_0:", "pickers"},  // 0x393C40 on 0x393C40 is 1.00:1, needs 4.5:1
      {"pickers/duration_picker_*", "contrast choiceRow_1:", "pickers"},  // 0x393C40 on 0x393C40 is 1.00:1, needs 4.5:1
      {"pickers/duration_picker_*", "contrast choiceRow_2:", "pickers"},  // 0x393C40 on 0x393C40 is 1.00:1, needs 4.5:1
      {"pickers/duration_picker_*", "contrast choiceRow_3:", "pickers"},  // 0x393C40 on 0x393C40 is 1.00:1, needs 4.5:1
      {"pickers/duration_picker_*", "contrast choiceRow_4:", "pickers"},  // 0x393C40 on 0x393C40 is 1.00:1, needs 4.5:1
      {"pickers/duration_picker_*", "contrast choiceRow_5:", "pickers"},  // 0x393C40 on 0x393C40 is 1.00:1, needs 4.5:1
      {"pickers/duration_picker_*", "contrast choiceRow_6:", "pickers"},  // 0x393C40 on 0x393C40 is 1.00:1, needs 4.5:1
      {"pickers/language_picker_*", "contrast choiceRow_0:", "pickers"},  // 0x393C40 on 0x393C40 is 1.00:1, needs 4.5:1
      {"pickers/pfp_cropper_*", "band imageCropArea:", "pickers"},  // light region of 0xFFFFFF at 440,316 124x124
      {"settings/appearance_image_light", "contrast bylineTime:", "settings"},  // 0x000000 on 0x517982 is 4.41:1, needs 4.5:1
      {"settings/appearance_light", "contrast bylineTime:", "settings"},  // 0x000000 on 0x517982 is 4.41:1, needs 4.5:1
      {"settings/chat_appearance_light", "contrast bylineTime:", "settings"},  // 0x000000 on 0x517982 is 4.41:1, needs 4.5:1
  };
  // clang-format on
  return known;
}

}  // namespace mervo::test
