// Writes app/generated/emoji_forms.{h,cpp}: every written form of every emoji that the emoji
// matcher accepts, from the Unicode 15.1 data of the pinned npm package.
//   node scripts/gen_emoji.mjs <path of the installed @unicode/unicode-15.1.0> <output dir>
// scripts/gen_emoji.sh installs the package into a temporary folder and runs this.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [pkgDir, outDir] = process.argv.slice(2);
if (!pkgDir || !outDir) {
  console.error('usage: node gen_emoji.mjs <package dir> <output dir>');
  process.exit(2);
}
const PACKAGE = '@unicode/unicode-15.1.0';
const VERSION = '2.0.7';
const pkg = JSON.parse(readFileSync(join(pkgDir, 'package.json'), 'utf8'));
if (pkg.name !== PACKAGE || pkg.version !== VERSION) {
  throw new Error(`expected ${PACKAGE} ${VERSION}, found ${pkg.name} ${pkg.version}`);
}
const load = async (rel) => (await import(pathToFileURL(join(pkgDir, rel)).href)).default;

const emojiProperty = await load('Binary_Property/Emoji/code-points.mjs');
const basicEmoji = await load('Sequence_Property/Basic_Emoji/index.mjs');
const keycaps = await load('Sequence_Property/Emoji_Keycap_Sequence/index.mjs');
const flags = await load('Sequence_Property/RGI_Emoji_Flag_Sequence/index.mjs');
const tags = await load('Sequence_Property/RGI_Emoji_Tag_Sequence/index.mjs');
const modifierSequences = await load('Sequence_Property/RGI_Emoji_Modifier_Sequence/index.mjs');
const zwjSequences = await load('Sequence_Property/RGI_Emoji_ZWJ_Sequence/index.mjs');

const FE0F = '\uFE0F';
const hex = (cp) => cp.toString(16).toUpperCase().padStart(4, '0');
const codePoints = (s) => [...s].map((c) => c.codePointAt(0));
const die = (message) => {
  throw new Error(message);
};

// The characters after which a U+FE0F is accepted. The fixed list of the product: every
// text-default emoji plus 31 that default to emoji presentation but have a variation form.
const optionalSelectorRanges = [
  [0x00a9], [0x00ae], [0x203c], [0x2049], [0x2122], [0x2139], [0x2194, 0x2199],
  [0x21a9, 0x21aa], [0x231a, 0x231b], [0x2328], [0x23cf], [0x23ed, 0x23ef], [0x23f1, 0x23f2],
  [0x23f8, 0x23fa], [0x24c2], [0x25aa, 0x25ab], [0x25b6], [0x25c0], [0x25fb, 0x25fc], [0x25fe],
  [0x2600, 0x2604], [0x260e], [0x2611], [0x2614, 0x2615], [0x2618], [0x261d], [0x2620],
  [0x2622, 0x2623], [0x2626], [0x262a], [0x262e, 0x262f], [0x2638, 0x263a], [0x2640], [0x2642],
  [0x2648, 0x2653], [0x265f, 0x2660], [0x2663], [0x2665, 0x2666], [0x2668], [0x267b],
  [0x267e, 0x267f], [0x2692], [0x2694, 0x2697], [0x2699], [0x269b, 0x269c], [0x26a0], [0x26a7],
  [0x26aa], [0x26b0, 0x26b1], [0x26bd, 0x26be], [0x26c4], [0x26c8], [0x26cf], [0x26d1], [0x26d3],
  [0x26e9], [0x26f0, 0x26f5], [0x26f7, 0x26fa], [0x2702], [0x2708, 0x2709], [0x270c, 0x270d],
  [0x270f], [0x2712], [0x2714], [0x2716], [0x271d], [0x2721], [0x2733, 0x2734], [0x2744],
  [0x2747], [0x2757], [0x2763, 0x2764], [0x27a1], [0x2934, 0x2935], [0x2b05, 0x2b07],
  [0x2b1b, 0x2b1c], [0x2b55], [0x3030], [0x303d], [0x3297], [0x3299],
  [0x1f004], [0x1f170, 0x1f171], [0x1f17e, 0x1f17f], [0x1f202], [0x1f237], [0x1f321],
  [0x1f324, 0x1f32c], [0x1f336], [0x1f37d], [0x1f396, 0x1f397], [0x1f399, 0x1f39b],
  [0x1f39e, 0x1f39f], [0x1f3cb, 0x1f3ce], [0x1f3d4, 0x1f3df], [0x1f3f3], [0x1f3f5], [0x1f3f7],
  [0x1f43f], [0x1f441], [0x1f4fd], [0x1f549, 0x1f54a], [0x1f56f, 0x1f570], [0x1f573, 0x1f579],
  [0x1f587], [0x1f58a, 0x1f58d], [0x1f590], [0x1f5a5], [0x1f5a8], [0x1f5b1, 0x1f5b2], [0x1f5bc],
  [0x1f5c2, 0x1f5c4], [0x1f5d1, 0x1f5d3], [0x1f5dc, 0x1f5de], [0x1f5e1], [0x1f5e3], [0x1f5e8],
  [0x1f5ef], [0x1f5f3], [0x1f5fa], [0x1f6cb], [0x1f6cd, 0x1f6cf], [0x1f6e0, 0x1f6e5], [0x1f6e9],
  [0x1f6f0], [0x1f6f3],
];
const optionalSelector = new Set();
for (const [first, last = first] of optionalSelectorRanges) {
  for (let cp = first; cp <= last; ++cp) optionalSelector.add(cp);
}

const isKeycapBase = (cp) => (cp >= 0x30 && cp <= 0x39) || cp === 0x23 || cp === 0x2a;
const isRegionalIndicator = (cp) => cp >= 0x1f1e6 && cp <= 0x1f1ff;
const singles = emojiProperty.filter((cp) => !isKeycapBase(cp) && !isRegionalIndicator(cp));
const singleSet = new Set(singles);

for (const cp of optionalSelector) {
  if (!singleSet.has(cp)) die(`U+${hex(cp)} takes U+FE0F but is no single emoji`);
}
for (const s of basicEmoji) {
  const cps = codePoints(s);
  if (cps.length === 2 && cps[1] === 0xfe0f && !optionalSelector.has(cps[0])) {
    die(`U+${hex(cps[0])} has an emoji variation form but no optional U+FE0F`);
  }
}

// Every form with each U+FE0F of the sequence either kept or dropped.
function selectorVariants(sequence) {
  let forms = [''];
  for (const ch of sequence) {
    if (ch === FE0F) {
      forms = forms.flatMap((f) => [f + FE0F, f]);
    } else {
      forms = forms.map((f) => f + ch);
    }
  }
  return forms;
}

const kinds = [
  ['single', singles.map((cp) => String.fromCodePoint(cp)),
   (s) => (optionalSelector.has(s.codePointAt(0)) ? [s + FE0F, s] : [s])],
  ['keycap', keycaps, selectorVariants],
  ['flag', flags, (s) => [s]],
  ['subdivisionFlag', tags, (s) => [s]],
  ['modifierSequence', modifierSequences, (s) => [s]],
  ['zwjSequence', zwjSequences, selectorVariants],
];

const forms = [];
const seen = new Map();
const counts = {};
let sequenceIndex = 0;
for (const [kind, sequences, expand] of kinds) {
  counts[kind] = sequences.length;
  for (const sequence of sequences) {
    for (const form of expand(sequence)) {
      if (seen.has(form)) die(`form ${codePoints(form).map(hex)} occurs twice`);
      seen.set(form, kind);
      forms.push({ kind, sequence: sequenceIndex, form });
    }
    ++sequenceIndex;
  }
}

const zwjSelectors = zwjSequences.map((s) => [...s].filter((c) => c === FE0F).length);
const summary = {
  ...counts,
  sequences: sequenceIndex,
  forms: forms.length,
  longest: Math.max(...forms.map((f) => f.form.length)),
  optionalSelectorCharacters: optionalSelector.size,
  zwjWithOneSelector: zwjSelectors.filter((n) => n === 1).length,
  zwjWithTwoSelectors: zwjSelectors.filter((n) => n === 2).length,
  modifierBases: new Set(modifierSequences.map((s) => s.codePointAt(0))).size,
};
if (zwjSelectors.some((n) => n > 2)) die('a ZWJ sequence carries more than two U+FE0F');

const literal = (s) =>
  'u"' +
  codePoints(s)
    .map((cp) => (cp > 0xffff ? `\\U${hex(cp).padStart(8, '0')}` : `\\u${hex(cp)}`))
    .join('') +
  '"';

const header = `// Generated by scripts/gen_emoji.sh from ${PACKAGE} ${VERSION}. Do not edit.
// Every written form of every emoji that the emoji matcher accepts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mervo::generated {

enum class EmojiKind : std::uint8_t {
  single,
  keycap,
  flag,
  subdivisionFlag,
  modifierSequence,
  zwjSequence,
};

struct EmojiForm {
  EmojiKind kind;
  std::uint16_t sequence;  // forms of one sequence differ only in optional U+FE0F
  std::uint8_t length;     // UTF-16 code units
  const char16_t* units;
};

extern const EmojiForm kEmojiForms[];
inline constexpr std::size_t kEmojiFormCount = ${forms.length};
inline constexpr std::size_t kEmojiSequenceCount = ${sequenceIndex};
inline constexpr std::size_t kEmojiLongestForm = ${summary.longest};

}  // namespace mervo::generated
`;

const body = forms
  .map((f) => `    {K::${f.kind}, ${f.sequence}, ${f.form.length}, ${literal(f.form)}},`)
  .join('\n');
const source = `// Generated by scripts/gen_emoji.sh from ${PACKAGE} ${VERSION}. Do not edit.
${Object.entries(summary).map(([k, v]) => `// ${k}: ${v}`).join('\n')}
#include "generated/emoji_forms.h"

// clang-format off

namespace mervo::generated {

using K = EmojiKind;

const EmojiForm kEmojiForms[] = {
${body}
};

static_assert(sizeof(kEmojiForms) / sizeof(kEmojiForms[0]) == kEmojiFormCount);

}  // namespace mervo::generated
`;

writeFileSync(join(outDir, 'emoji_forms.h'), header);
writeFileSync(join(outDir, 'emoji_forms.cpp'), source);
console.log(JSON.stringify(summary));
