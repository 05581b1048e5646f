// Replies: every API answer is JSON, never cached, never compressed.
import type http from 'node:http';

/** A refusal with the status and body the client is given. Thrown by handlers, answered by the router. */
export class ApiError extends Error {
  constructor(
    readonly status: number,
    readonly body: Record<string, unknown>,
    readonly headers: Record<string, string> = {},
  ) {
    super(typeof body.error === 'string' ? body.error : String(body.code ?? status));
  }

  /** The ordinary refusal: a complete sentence the client shows as it is. */
  static sentence(status: number, sentence: string, headers: Record<string, string> = {}): ApiError {
    return new ApiError(status, { error: sentence }, headers);
  }

  /** A sign-in refusal the client words itself from the code. */
  static code(status: number, code: string, extra: Record<string, unknown> = {}): ApiError {
    return new ApiError(status, { code, ...extra });
  }
}

export function sendJson(
  res: http.ServerResponse,
  status: number,
  body: unknown,
  headers: Record<string, string | string[]> = {},
): void {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    ...headers,
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    'Cache-Control': 'no-store',
  });
  res.end(text);
}
