// Requests read through declared shapes: the body, the query string and the headers alike. Each field reader
// carries the sentence the client is shown when the field is wrong, so a route declares what it takes and its
// refusals in one place; the first field that is wrong, in the order the shape lists them, is the one refused.
import type http from 'node:http';
import { z } from 'zod';
import { graphemeCount } from '../conversations/text.js';
import { ApiError } from './respond.js';

export { z };

/** The options of a check that refuses with this sentence (and this status, when it is not 400). */
export function refusal(sentence: string, status = 400): { error: string; params: { status: number } } {
  return { error: sentence, params: { status } };
}

/** The options of a check that refuses with a code the client words itself (the sign-in refusals). */
export function codeRefusal(code: string, status = 400): { error: string; params: { status: number; code: string } } {
  return { error: code, params: { status, code } };
}

/** Refuses the value a check is looking at with this sentence (and status), from inside the check. */
export function refuse(check: z.RefinementCtx, sentence: string, status = 400): void {
  check.addIssue({ code: 'custom', message: sentence, params: { status } });
}

/**
 * Any value, the key present or not: for readers that word a missing value themselves. A check added to it
 * runs on an absent key too, as `undefined` (one added to a bare optional schema would be skipped there).
 */
export const anything = () =>
  z
    .unknown()
    .optional()
    .transform((value) => value);

/**
 * Any value, read by one of the server's own readers; a `failure` it throws carries the sentence the client
 * is shown (and, a refusal of the server's own, its status). Anything else it throws is a fault of the
 * server's and goes on up.
 */
export function readBy<T>(read: (value: unknown) => T, failure: abstract new (...args: never[]) => Error, status = 400) {
  return anything().transform(reading(read, failure, status));
}

/** The transform of `readBy`, for a value an earlier reader has already narrowed. */
export function reading<In, T>(read: (value: In) => T, failure: abstract new (...args: never[]) => Error, status = 400) {
  return (value: In, check: z.RefinementCtx): T => {
    try {
      return read(value);
    } catch (error) {
      if (!(error instanceof failure)) throw error;
      refuse(check, error.message, error instanceof ApiError ? error.status : status);
      return z.NEVER;
    }
  };
}

/** A value the route must find (an id of something kept); anything else is refused with this sentence. */
export function known<T>(find: (value: unknown) => T | undefined, sentence: string, status = 400) {
  return anything().transform((value, check): T => {
    const found = find(value);
    if (found !== undefined) return found;
    refuse(check, sentence, status);
    return z.NEVER;
  });
}

/** Text, refused with the sentence when it is anything else. */
export const text = (sentence: string) => z.string({ error: sentence });

/**
 * An object of names the client chooses, as its list of entries: every name as sent, "__proto__" too (a
 * record schema would build a new object, where that name sets the prototype and drops out of the list).
 */
export const entries = (sentence: string) =>
  anything()
    .refine((value) => value !== null && typeof value === 'object' && !Array.isArray(value), refusal(sentence))
    .transform((value) => Object.entries(value as Record<string, unknown>));

/** Text of the given form, refused with the sentence when it is not. */
export const patterned = (sentence: string, form: RegExp) => text(sentence).regex(form, { error: sentence });

/** One of these words, refused with the sentence when it is anything else. */
export const oneOf = <const T extends readonly [string, ...string[]]>(sentence: string, words: T) => z.enum(words, { error: sentence });

/**
 * A whole number written as up to `digits` decimal digits, from `min` to `max`; refused with the sentence
 * when it is anything else (a sign, a fraction, spaces, an exponent).
 */
export const wholeNumber = (sentence: string, digits: number, min = 0, max = Infinity) =>
  patterned(sentence, new RegExp(`^[0-9]{1,${digits}}$`))
    .transform(Number)
    .refine((value) => value >= min && value <= max, refusal(sentence));

/** On or off, refused with the sentence when it is anything else. */
export const flag = (sentence: string) => z.boolean({ error: sentence });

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

/** The body's fields as the shape reads them; the first wrong field is refused with its own sentence. */
export function fields<S extends z.ZodType>(shape: S, body: unknown): z.output<S> {
  const result = shape.safeParse(body);
  if (result.success) return result.data;
  const issue = result.error.issues[0];
  const params = issue.code === 'custom' ? (issue.params as { status?: number; code?: string } | undefined) : undefined;
  if (params?.code !== undefined) throw ApiError.code(params.status ?? 400, params.code);
  throw ApiError.sentence(params?.status ?? 400, issue.message);
}

/**
 * The query string as the shape reads it: each name's first value, as text; a name not given reads as
 * absent. Refused like a body.
 */
export function queryFields<S extends z.ZodType>(shape: S, query: URLSearchParams): z.output<S> {
  // No prototype: a name such as "__proto__" or "constructor" is one more name, not a property of every object.
  const values: Record<string, string> = Object.create(null);
  for (const [name, value] of query) if (!(name in values)) values[name] = value;
  return fields(shape, values);
}

/**
 * The request's headers as the shape reads them, by their lower-case names: the first value of a header sent
 * more than once as a list, as text; a header not sent reads as absent. Refused like a body.
 */
export function headerFields<S extends z.ZodType>(shape: S, req: http.IncomingMessage): z.output<S> {
  const values: Record<string, string> = Object.create(null);
  for (const [name, value] of Object.entries(req.headers)) {
    const first = Array.isArray(value) ? value[0] : value;
    if (first !== undefined) values[name] = first;
  }
  return fields(shape, values);
}
