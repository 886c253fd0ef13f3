/*
 * Decides for each edit whether a field takes the new value, keeps the old one or gets an adjusted
 * one. applyFormatters chains the formatters, and the character-set kinds share one test in
 * accepts.
 */
#include "ui/widgets/input_formatters.h"

#include <algorithm>

namespace mervo {

// Gives the form that is tested, not the one that is shown: a formatter that accepts capitals by
// lowering them here still returns the text as typed.
QString CharacterSetFormatter::checked(const QString& text) const {
  switch (_case) {
    case Case::lower:
      return text.toLower();
    case Case::upper:
      return text.toUpper();
    case Case::asTyped:
      break;
  }
  return text;
}

bool CharacterSetFormatter::accepts(const QString& text) const {
  const QString value = checked(text);
  // The limit counts the converted text, so "ß" in upper case counts as the two letters "SS". A
  // negative limit means none.
  if (_maxLength >= 0 && value.size() > _maxLength) return false;
  // Empty text passes, so a field can be cleared.
  return std::all_of(value.begin(), value.end(), [this](QChar c) { return _allowed.contains(c); });
}

TextEditingValue CharacterSetFormatter::formatEditUpdate(const TextEditingValue& oldValue,
                                                         const TextEditingValue& newValue) const {
  return accepts(newValue.text) ? newValue : oldValue;
}

TextEditingValue AccountIDFormatter::formatEditUpdate(const TextEditingValue& oldValue,
                                                      const TextEditingValue& newValue) const {
  if (!accepts(newValue.text)) return oldValue;
  TextEditingValue out = newValue;
  out.text = newValue.text.toUpper();
  // The converted text no longer matches what the input method was composing.
  out.composingStart = out.composingEnd = -1;
  return out;
}

TextEditingValue CouplingTanFormatter::formatEditUpdate(const TextEditingValue& oldValue,
                                                        const TextEditingValue& newValue) const {
  return newValue.text.size() < 4 ? newValue : oldValue;
}

TextEditingValue LengthLimitingFormatter::formatEditUpdate(const TextEditingValue& oldValue,
                                                           const TextEditingValue& newValue) const {
  if (_maxLength < 0 || newValue.text.size() <= _maxLength) return newValue;
  if (oldValue.text.size() == _maxLength) return oldValue;
  TextEditingValue out = newValue;
  out.text = newValue.text.left(_maxLength);
  // With a limit of 5, going from "abc" to "abcdefg" with the caret at 7 gives "abcde" with the
  // caret at 5.
  out.selectionBase = std::min(out.selectionBase, _maxLength);
  out.selectionExtent = std::min(out.selectionExtent, _maxLength);
  out.composingStart = out.composingEnd = -1;
  return out;
}

TextEditingValue applyFormatters(const std::vector<std::shared_ptr<InputFormatter>>& formatters,
                                 const TextEditingValue& oldValue,
                                 const TextEditingValue& newValue) {
  TextEditingValue value = newValue;
  for (const auto& formatter : formatters) {
    // Each formatter compares against the value from before the edit, so a late refusal also
    // discards what earlier ones changed.
    if (formatter) value = formatter->formatEditUpdate(oldValue, value);
  }
  return value;
}

}  // namespace mervo
