#!/usr/bin/env bash
# Regenerates app/generated/emoji_short_codes.inc from the gemoji package pinned in the root
# package.json (installed by `npm ci`); the build never runs this.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
node "$here/gen_emoji_short_codes.mjs" "${1:-$root/node_modules/gemoji}" \
  "$root/app/generated/emoji_short_codes.inc"
