#!/usr/bin/env bash
# Regenerates app/generated/emoji_forms.{h,cpp} from the pinned Unicode 15.1 data package.
# The package is installed into a temporary folder that is removed afterwards; the build
# never runs this.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && npm install --silent --no-save --no-package-lock --ignore-scripts \
  "@unicode/unicode-15.1.0@2.0.7" >/dev/null)
node "$here/gen_emoji.mjs" "$tmp/node_modules/@unicode/unicode-15.1.0" "$root/app/generated"
