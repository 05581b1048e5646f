// Text rules shared by the teammate and room routes.
const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

export function graphemeCount(text: string): number {
  let count = 0;
  for (const _ of segmenter.segment(text)) count++;
  return count;
}

// The blanks the desktop composer trims from a message: U+0009–000D, U+0020, U+00A0, U+1680, U+2000–200A,
// U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF; not U+0085 or U+200B.
const BLANKS = '\\u0009-\\u000D\\u0020\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000\\uFEFF';
const LEADING = new RegExp(`^[${BLANKS}]+`);
const TRAILING = new RegExp(`[${BLANKS}]+$`);

/** The message text as the composer normalises it, so the echo matches what the client expects. */
export function trimBlanks(text: string): string {
  return text.replace(LEADING, '').replace(TRAILING, '');
}
