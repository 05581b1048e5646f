// Reading requests: the JSON body under the server's size limit, the cookies, and the origin the client names.
import type http from 'node:http';
import { readJsonObject as readShared } from '../shared/bodies.js';

/** Room sends may carry up to 1,000,000 bytes; every JSON route takes the same limit. */
export const MAX_JSON_BODY_BYTES = 1_048_576;

export { BROKEN_TEXT, MAX_JSON_DEPTH, nestsTooDeep, readBody, TOO_DEEP } from '../shared/bodies.js';

/** The body as a JSON object under the limit of every JSON route; an empty body reads as `{}`. */
export function readJsonObject(req: http.IncomingMessage): Promise<Record<string, unknown>> {
  return readShared(req, MAX_JSON_BODY_BYTES);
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
