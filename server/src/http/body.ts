// Requests read through declared shapes (the readers all the Node programs share), and the server's own
// readers of text as a person counts it.
import { graphemeCount } from '../conversations/text.js';
import { anything, refusal, text } from '../shared/fields.js';

export {
  anything,
  codeRefusal,
  declare,
  declareBuilt,
  entries,
  fields,
  flag,
  headerFields,
  known,
  oneOf,
  patterned,
  queryFields,
  readBy,
  reading,
  refusal,
  refuse,
  text,
  wholeNumber,
  z,
  type Declared,
} from '../shared/fields.js';

/** Text of at most `max` characters as a person counts them. */
export const boundedText = (notText: string, max: number, tooLong: string) =>
  text(notText).refine((value) => graphemeCount(value) <= max, refusal(tooLong));

/**
 * Text with its outer spaces removed that must not then be empty, of at most `max` characters and, where
 * given, `maxBytes` bytes (what is not text reads as empty).
 */
export const filledText = (empty: string, max: number, tooLong: string, maxBytes = Infinity) =>
  anything()
    .transform((value) => (typeof value === 'string' ? value.trim() : ''))
    .refine((value) => value !== '', { ...refusal(empty), abort: true })
    .refine((value) => graphemeCount(value) <= max && Buffer.byteLength(value) <= maxBytes, refusal(tooLong));
