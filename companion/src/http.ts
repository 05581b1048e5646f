// Small pieces shared by the device API and the control API: JSON replies, bounded bodies, requests read
// through declared shapes, path matching.
import type http from 'node:http';
import { z } from 'zod';

export { z };

export function sendJson(res: http.ServerResponse, status: number, body: unknown, headers: Record<string, string> = {}): void {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    ...headers,
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    'Cache-Control': 'no-store',
  });
  res.end(text);
}

/** A refusal answered with its status and `{error}` sentence. */
export class Refusal extends Error {
  constructor(
    readonly status: number,
    readonly sentence: string,
  ) {
    super(sentence);
  }
}

export const TOO_LARGE = 'That request is too large.';

export function readBody(req: http.IncomingMessage, limit: number): Promise<Buffer> {
  const announced = req.headers['content-length'];
  if (announced !== undefined && Number(announced) > limit) {
    req.resume();
    return Promise.reject(new Refusal(413, TOO_LARGE));
  }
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
        settle(new Refusal(413, TOO_LARGE));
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

/** The body as a JSON object; an empty body reads as `{}`. */
export function parseJsonObject(bytes: Buffer): Record<string, unknown> {
  if (bytes.length === 0) return {};
  let value: unknown;
  try {
    value = JSON.parse(bytes.toString('utf8'));
  } catch {
    throw new Refusal(400, 'The request body is not valid JSON.');
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new Refusal(400, 'The request body must be a JSON object.');
  }
  return value as Record<string, unknown>;
}

/**
 * What a request carries, as the shape reads it; the first wrong part, in the order the shape lists them, is
 * refused with the sentence its reader gives, and with the status the whole request is refused with.
 */
export function fields<S extends z.ZodType>(shape: S, value: unknown, status = 400): z.output<S> {
  const result = shape.safeParse(value);
  if (result.success) return result.data;
  throw new Refusal(status, result.error.issues[0].message);
}

/** Text of the given form, refused with the sentence when it is anything else. */
export const matching = (sentence: string, form: RegExp) => z.string({ error: sentence }).regex(form, { error: sentence });

/** The query string's first value of each name, for a shape to read. */
export function queryValues(query: URLSearchParams): Record<string, string> {
  const values: Record<string, string> = Object.create(null);
  for (const [name, value] of query) if (!(name in values)) values[name] = value;
  return values;
}

/**
 * Matches a path against a pattern of "/"-separated segments where ":name" takes one non-empty segment.
 * Parameters are decoded; one that decodes to a "/" or a dot segment never matches.
 */
export function matchPath(pattern: readonly string[], segments: readonly string[]): Record<string, string> | undefined {
  if (pattern.length !== segments.length) return undefined;
  const params: Record<string, string> = {};
  for (let i = 0; i < pattern.length; i++) {
    const part = pattern[i];
    if (part.startsWith(':')) {
      let value: string;
      try {
        value = decodeURIComponent(segments[i]);
      } catch {
        return undefined;
      }
      if (value === '' || value === '.' || value === '..' || value.includes('/')) return undefined;
      params[part.slice(1)] = value;
    } else if (part !== segments[i]) {
      return undefined;
    }
  }
  return params;
}
