// Request bodies: their bytes under a size limit, and a JSON body as the value it holds. What cannot be read
// (too large, not Unicode, nested too deep, not JSON) is refused here, in these words, for every program.
import type http from 'node:http';
import { declare, fields, refuse, z } from './fields.js';
import { ApiError } from './replies.js';

export const TOO_LARGE = 'That request is too large.';

export function readBody(req: http.IncomingMessage, limit: number): Promise<Buffer> {
  const announced = req.headers['content-length'];
  if (announced !== undefined && Number(announced) > limit) {
    req.resume();
    return Promise.reject(ApiError.sentence(413, TOO_LARGE));
  }
  // Plain stream events: an async iterator over the request cost more than the rest of a small send.
  return new Promise<Buffer>((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    let settled = false;
    const settle = (error?: unknown) => {
      if (settled) return;
      settled = true;
      req.off('data', onData);
      if (error === undefined) resolve(Buffer.concat(chunks, size));
      else reject(error);
    };
    const onData = (chunk: Buffer) => {
      size += chunk.length;
      if (size > limit) {
        settle(ApiError.sentence(413, TOO_LARGE));
        req.resume();
        return;
      }
      chunks.push(chunk);
    };
    req.on('data', onData);
    req.once('end', () => settle());
    req.once('error', (error) => settle(error));
    req.once('close', () => settle(new Error('the request ended before its body did')));
  });
}

/** How deep objects and arrays may nest in a body: no route takes more than a few levels. */
export const MAX_JSON_DEPTH = 64;
export const TOO_DEEP = `The request body nests objects or lists more than ${MAX_JSON_DEPTH} levels deep.`;
export const NOT_JSON = 'The request body is not valid JSON.';
export const NOT_AN_OBJECT = 'The request body must be a JSON object.';
export const BROKEN_TEXT = 'The text holds a character that is not valid Unicode. Remove it and try again.';

/**
 * Whether a JSON text nests deeper than the bound, read from the text alone (brackets inside strings do not
 * count), so that nothing that walks a parsed value, ours or a handler's, can run out of stack on one.
 */
export function nestsTooDeep(text: string): boolean {
  // A text can nest no deeper than it has brackets that open: most bodies, however long, have few.
  let openers = 0;
  for (const bracket of ['[', '{']) {
    for (let at = text.indexOf(bracket); at >= 0 && openers <= MAX_JSON_DEPTH; at = text.indexOf(bracket, at + 1)) openers++;
  }
  if (openers <= MAX_JSON_DEPTH) return false;
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 0x22 /* " */) {
      // To the quote that ends the string: one not escaped by an odd number of backslashes.
      for (;;) {
        const end = text.indexOf('"', i + 1);
        if (end < 0) return false;
        let slashes = 0;
        while (text.charCodeAt(end - 1 - slashes) === 0x5c) slashes++;
        i = end;
        if (slashes % 2 === 0) break;
      }
    } else if (c === 0x7b /* { */ || c === 0x5b /* [ */) {
      if (++depth > MAX_JSON_DEPTH) return true;
    } else if (c === 0x7d /* } */ || c === 0x5d /* ] */) depth--;
  }
  return false;
}

// A BOM is kept, so that a body starting with one stays unreadable JSON as it always was.
const strictUtf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
/** Half of a surrogate pair without its other half. */
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

/** Whether any key or text of a parsed JSON value holds a lone surrogate. */
function holdsLoneSurrogate(value: unknown): boolean {
  if (typeof value === 'string') return LONE_SURROGATE.test(value);
  if (value === null || typeof value !== 'object') return false;
  if (Array.isArray(value)) return value.some(holdsLoneSurrogate);
  return Object.entries(value).some(([key, item]) => LONE_SURROGATE.test(key) || holdsLoneSurrogate(item));
}

const isObject = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);

/**
 * The JSON value a body's bytes hold; with `objectOnly`, only an object. Text that is not Unicode (bytes that
 * are not UTF-8, or a "\uD800" escape without its pair) is refused: a database would store it changed without
 * a word, and the clients' strict JSON readers refuse a reply that carries it, a whole list for one name.
 */
const decoded = (objectOnly: boolean) =>
  z.instanceof(Uint8Array, { error: NOT_JSON }).transform((bytes, check): unknown => {
    const refused = (sentence: string) => {
      refuse(check, sentence);
      return z.NEVER;
    };
    let text: string;
    try {
      text = strictUtf8.decode(bytes);
    } catch {
      return refused(BROKEN_TEXT);
    }
    if (nestsTooDeep(text)) return refused(TOO_DEEP);
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      return refused(NOT_JSON);
    }
    if (objectOnly && !isObject(value)) return refused(NOT_AN_OBJECT);
    // Only an escape can make a lone surrogate (the decoder refuses their bytes): most bodies skip the walk.
    if (/\\u[dD][89a-fA-F]/.test(text) && holdsLoneSurrogate(value)) return refused(BROKEN_TEXT);
    return value;
  });

const JsonDocument = declare('bodies.JsonDocument', decoded(false), 'bytes');
const JsonObject = declare('bodies.JsonObject', decoded(true), 'bytes');

/** Any JSON value the bytes hold, for a shape that words what it takes itself. */
export function jsonDocument(bytes: Uint8Array): unknown {
  return fields(JsonDocument, bytes);
}

/** The JSON object the bytes hold; no bytes at all read as `{}` (some clients send no body on acknowledgments). */
export function jsonObject(bytes: Uint8Array): Record<string, unknown> {
  if (bytes.length === 0) return {};
  return fields(JsonObject, bytes) as Record<string, unknown>;
}

/** The request's body as a JSON object, read under the limit (`jsonObject`). */
export async function readJsonObject(req: http.IncomingMessage, limit: number): Promise<Record<string, unknown>> {
  return jsonObject(await readBody(req, limit));
}
