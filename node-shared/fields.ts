// Requests read through declared shapes: the body, the query string and the headers alike. Each field reader
// carries the sentence the client is shown when the field is wrong, so a route declares what it takes and its
// refusals in one place; the first field that is wrong, in the order the shape lists them, is the one refused.
//
// Every shape a reader takes is declared (`declare`, or `declareBuilt` for one built per request from what
// the route knows): the readers take nothing else, and the declarations are what a test walks with wrong
// input, so that no refusal goes out in the schema library's own words.
import type http from 'node:http';
import { z } from 'zod';
import { ApiError } from './replies.js';

export { z };

declare const DECLARED: unique symbol;
/** A shape that was declared as a request shape: the only kind the readers take. */
export type Declared<S extends z.ZodType> = S & { readonly [DECLARED]: true };

/**
 * What a shape reads: a JSON body (an object), any JSON value, a body's bytes, or the query string or the
 * headers (names with text values).
 */
export type RequestPart = 'body' | 'value' | 'bytes' | 'query' | 'headers';

export interface Declaration {
  reads: RequestPart;
  /** Undefined for a shape built per request that was not built yet; else the newest built. */
  shape?: z.ZodType;
}

const declarations = new Map<string, Declaration>();

function claim(name: string, reads: RequestPart): Declaration {
  if (declarations.has(name)) throw new Error(`two request shapes are declared as ${name}`);
  const declaration: Declaration = { reads };
  declarations.set(name, declaration);
  return declaration;
}

/** Declares a request shape under a name of its own (the module's and the shape's). */
export function declare<S extends z.ZodType>(name: string, shape: S, reads: RequestPart = 'body'): Declared<S> {
  claim(name, reads).shape = shape;
  return shape as Declared<S>;
}

/** Declares a request shape that is built per request, from what the route knows then. */
export function declareBuilt<A extends unknown[], S extends z.ZodType>(
  name: string,
  build: (...args: A) => S,
  reads: RequestPart = 'body',
): (...args: A) => Declared<S> {
  const declaration = claim(name, reads);
  return (...args: A) => {
    const shape = build(...args);
    declaration.shape = shape;
    return shape as Declared<S>;
  };
}

/** Every declared request shape by its name. */
export function declaredShapes(): ReadonlyMap<string, Readonly<Declaration>> {
  return declarations;
}

/** What a refusal says when its shape gave it no sentence: never the schema library's own words. */
export const UNWORDED = 'The request is missing something or holds a value of the wrong kind.';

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
 * Any value, read by one of the program's own readers; a `failure` it throws carries the sentence the client
 * is shown (and, a refusal of the program's own, its status). Anything else it throws is a fault of the
 * program's and goes on up.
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

/** Where an issue was found, as a path of names and places (for the log; never a value). */
const issuePath = (issue: z.core.$ZodIssue) => (issue.path.length === 0 ? '(the whole value)' : issue.path.map(String).join('.'));

/**
 * What the request carries, as the shape reads it; the first wrong part is refused with its own sentence, and
 * with the status its check gives or, without one, `status`.
 */
export function fields<S extends z.ZodType>(shape: Declared<S>, value: unknown, status = 400): z.output<S> {
  const result = shape.safeParse(value, { error: () => UNWORDED });
  if (result.success) return result.data;
  const issue = result.error.issues[0];
  if (issue.message === UNWORDED) console.error(`[requests] a request shape has no sentence for ${issuePath(issue)} (${issue.code})`);
  const params = issue.code === 'custom' ? (issue.params as { status?: number; code?: string } | undefined) : undefined;
  if (params?.code !== undefined) throw ApiError.code(params.status ?? status, params.code);
  throw ApiError.sentence(params?.status ?? status, issue.message);
}

/** The query string's first value of each name, as text; a name not given is absent. */
export function queryValues(query: URLSearchParams): Record<string, string> {
  // No prototype: a name such as "__proto__" or "constructor" is one more name, not a property of every object.
  const values: Record<string, string> = Object.create(null);
  for (const [name, value] of query) if (!(name in values)) values[name] = value;
  return values;
}

/** The query string as the shape reads it (`queryValues`). Refused like a body. */
export function queryFields<S extends z.ZodType>(shape: Declared<S>, query: URLSearchParams, status = 400): z.output<S> {
  return fields(shape, queryValues(query), status);
}

/**
 * The request's headers as the shape reads them, by their lower-case names: the first value of a header sent
 * more than once as a list, as text; a header not sent reads as absent. Refused like a body.
 */
export function headerFields<S extends z.ZodType>(shape: Declared<S>, req: http.IncomingMessage, status = 400): z.output<S> {
  const values: Record<string, string> = Object.create(null);
  for (const [name, value] of Object.entries(req.headers)) {
    const first = Array.isArray(value) ? value[0] : value;
    if (first !== undefined) values[name] = first;
  }
  return fields(shape, values, status);
}
