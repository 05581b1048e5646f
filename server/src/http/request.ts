// Reading requests: the JSON body under a size limit, the cookies, and the origin the client names.
import type http from 'node:http';
import { ApiError } from './respond.js';

/** Room sends may carry up to 1,000,000 bytes; every JSON route takes the same limit. */
export const MAX_JSON_BODY_BYTES = 1_048_576;

export function readBody(req: http.IncomingMessage, limit: number): Promise<Buffer> {
  const announced = req.headers['content-length'];
  if (announced !== undefined && Number(announced) > limit) {
    req.resume();
    return Promise.reject(ApiError.sentence(413, 'That request is too large.'));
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
        settle(ApiError.sentence(413, 'That request is too large.'));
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

export const BROKEN_TEXT = 'The text holds a character that is not valid Unicode. Remove it and try again.';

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

/**
 * The body as a JSON object; an empty body reads as `{}` (some clients send no body on acknowledgments).
 * Text that is not Unicode (bytes that are not UTF-8, or a "\uD800" escape without its pair) is refused: the
 * database would store it changed without a word, and the clients' strict JSON readers refuse a reply that
 * carries it, a whole list for one name.
 */
export async function readJsonObject(req: http.IncomingMessage): Promise<Record<string, unknown>> {
  const bytes = await readBody(req, MAX_JSON_BODY_BYTES);
  if (bytes.length === 0) return {};
  let text: string;
  try {
    text = strictUtf8.decode(bytes);
  } catch {
    throw ApiError.sentence(400, BROKEN_TEXT);
  }
  if (nestsTooDeep(text)) throw ApiError.sentence(400, TOO_DEEP);
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw ApiError.sentence(400, 'The request body is not valid JSON.');
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw ApiError.sentence(400, 'The request body must be a JSON object.');
  }
  // Only an escape can make a lone surrogate (the decoder refuses their bytes): most bodies skip the walk.
  if (/\\u[dD][89a-fA-F]/.test(text) && holdsLoneSurrogate(value)) throw ApiError.sentence(400, BROKEN_TEXT);
  return value as Record<string, unknown>;
}

/** The value of the first cookie of that name in the "Cookie" header, as sent (nothing decoded). */
export function cookieValue(req: http.IncomingMessage, name: string): string | undefined {
  const header = req.headers.cookie;
  if (header === undefined) return undefined;
  for (const part of header.split(';')) {
    const eq = part.indexOf('=');
    if (eq < 0) continue;
    if (part.slice(0, eq).trim() === name) return part.slice(eq + 1).trim();
  }
  return undefined;
}

/**
 * The origin in comparable form: scheme and host in lower case, one trailing "/" removed, the default port
 * dropped. Anything that is not scheme://host[:port] gives undefined.
 */
export function normaliseOrigin(text: string): string | undefined {
  const trimmed = text.endsWith('/') ? text.slice(0, -1) : text;
  const match = /^([A-Za-z][A-Za-z0-9+.-]*):\/\/(\[[0-9A-Fa-f:.]+\]|[^/?#@:[\]\s]+)(?::([0-9]{1,5}))?$/.exec(trimmed);
  if (match === null) return undefined;
  const scheme = match[1].toLowerCase();
  const host = match[2].toLowerCase();
  let port: string | undefined = match[3];
  if (port !== undefined) {
    const value = Number(port);
    if (value > 65535) return undefined;
    port = String(value);
    if ((scheme === 'http' && value === 80) || (scheme === 'https' && value === 443)) port = undefined;
  }
  return port === undefined ? `${scheme}://${host}` : `${scheme}://${host}:${port}`;
}
