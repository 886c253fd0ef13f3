#!/usr/bin/env bash
# Regenerates app/generated/emoji_picker_data.{h,cpp} (the emoji picker's categories, English
# names and skin-tone variants) from the pinned emojibase data package, limited to the forms of
# app/generated/emoji_forms.cpp. The package is installed into a temporary folder that is removed
# afterwards; the build never runs this.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && npm install --silent --no-save --no-package-lock --ignore-scripts \
  "emojibase-data@15.3.2" >/dev/null)
node "$here/gen_emoji_picker.mjs" "$tmp/node_modules/emojibase-data" \
  "$root/app/generated/emoji_forms.cpp" "$root/app/generated"
