#include "ui/composer/send_key_rule.h"

#include <Qt>

namespace mervo::send_key_rule {

Action actionFor(int key, bool shift, bool release, bool autoRepeat, bool shiftKeySends) {
  if (shiftKeySends != shift) return Action::toField;
  if (key != Qt::Key_Return) return Action::toField;
  // Press and repeats are consumed so that the field inserts no line break.
  return release && !autoRepeat ? Action::send : Action::consume;
}

}  // namespace mervo::send_key_rule
