// The send key of the composer and of the send-attachments dialog: the main Return key sends on
// its release unless the Shift state says otherwise (kUseShiftKeyToSendMessage swaps the two);
// every other key, and the keypad's Enter, goes to the field.
#pragma once

namespace mervo::send_key_rule {

enum class Action { toField, consume, send };

Action actionFor(int key, bool shift, bool release, bool autoRepeat, bool shiftKeySends);

}  // namespace mervo::send_key_rule
