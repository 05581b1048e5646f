// Replies of the Node programs' HTTP APIs: every answer is JSON, never cached, never compressed, and a refusal
// is a status with a body the client shows (`{error}` with a sentence, or a sign-in code the client words).
import type http from 'node:http';

/** A refusal with the status and body the client is given. Thrown by handlers, answered where they are run. */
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

/** Answers a refusal with its own status and body. */
export function sendRefusal(res: http.ServerResponse, refusal: ApiError): void {
  sendJson(res, refusal.status, refusal.body, refusal.headers);
}
