// Routes of the API: exact paths (no trailing-slash variants, never a redirect), path parameters as
// ":name" segments, the Origin check on every state-changing request, and the session where a route needs one.
import type http from 'node:http';
import { ApiError, sendJson } from './respond.js';
import { validPathParam } from './pathIds.js';
import { normaliseOrigin, readJsonObject } from './request.js';

export interface RouteContext<S> {
  req: http.IncomingMessage;
  res: http.ServerResponse;
  params: Record<string, string>;
  query: URLSearchParams;
  /** Present on routes that require a session. */
  session: S;
  body(): Promise<Record<string, unknown>>;
}

export interface Reply {
  status?: number;
  body: unknown;
  headers?: Record<string, string | string[]>;
}

/** Returned by a handler that wrote the whole response itself (the event stream). */
export const RESPONDED = Symbol('responded');

type Handler<S> = (ctx: RouteContext<S>) => Promise<Reply | typeof RESPONDED> | Reply | typeof RESPONDED;

interface Route<S> {
  method: string;
  segments: string[];
  handler: Handler<S | undefined> | Handler<S>;
  auth: boolean;
}

const STATE_CHANGING = new Set(['POST', 'PUT', 'PATCH', 'DELETE']);

export const ORIGIN_REFUSED = 'This request did not come from a Tarsel app or page on this server.';
export const SESSION_GONE = 'Your session has ended. Sign in again.';

export class Router<S> {
  private readonly routes: Route<S>[] = [];

  constructor(
    private readonly options: {
      /** Normalised origins this server accepts in "Origin". */
      allowedOrigins: () => Set<string>;
      /** The session named by the request's cookie, or undefined. */
      authenticate: (req: http.IncomingMessage) => S | undefined;
      /**
       * Sends a reply once the event-stream frames of the changes before it are out (the clients see a change
       * on their streams no later than the reply that caused it); at once when none are waiting.
       */
      afterFrames?: (send: () => void) => void;
    },
  ) {}

  /** A route open without a session (its handler sees the session when there is one). */
  open(method: string, pattern: string, handler: Handler<S | undefined>): void {
    this.routes.push({ method, segments: pattern.split('/'), handler, auth: false });
  }

  /** A route that answers 401 without a valid session. */
  authed(method: string, pattern: string, handler: Handler<S>): void {
    this.routes.push({ method, segments: pattern.split('/'), handler, auth: true });
  }

  /** Answers the request when its path belongs to a route; returns false when no route has that path. */
  async handle(req: http.IncomingMessage, res: http.ServerResponse, pathname: string, query: URLSearchParams): Promise<boolean> {
    const segments = pathname.split('/');
    let pathKnown = false;
    for (const route of this.routes) {
      const params = match(route.segments, segments);
      if (params === undefined) continue;
      pathKnown = true;
      if (route.method !== req.method) continue;
      await this.run(route, req, res, params, query);
      return true;
    }
    if (pathKnown) {
      req.resume();
      sendJson(res, 405, { error: 'This server does not accept that request here.' });
      return true;
    }
    return false;
  }

  private async run(
    route: Route<S>,
    req: http.IncomingMessage,
    res: http.ServerResponse,
    params: Record<string, string>,
    query: URLSearchParams,
  ): Promise<void> {
    try {
      if (STATE_CHANGING.has(req.method ?? '')) {
        const origin = req.headers.origin;
        const normalised = origin === undefined ? undefined : normaliseOrigin(origin);
        if (normalised === undefined || !this.options.allowedOrigins().has(normalised)) {
          throw ApiError.sentence(403, ORIGIN_REFUSED);
        }
      }
      const session = this.options.authenticate(req);
      if (route.auth && session === undefined) throw ApiError.sentence(401, SESSION_GONE);
      for (const [name, value] of Object.entries(params)) {
        if (!validPathParam(name, value)) throw ApiError.sentence(404, 'Not found.');
      }
      const ctx: RouteContext<S> = {
        req,
        res,
        params,
        query,
        session: session as S,
        body: () => readJsonObject(req),
      };
      const reply = await (route.handler as Handler<S>)(ctx);
      if (reply === RESPONDED) return;
      req.resume();
      this.send(() => sendJson(res, reply.status ?? 200, reply.body, reply.headers));
    } catch (error) {
      req.resume();
      if (error instanceof ApiError) {
        this.send(() => sendJson(res, error.status, error.body, error.headers));
      } else {
        console.error(`[server] ${req.method} ${route.segments.join('/')} failed: ${(error as Error)?.message ?? error}`);
        this.send(() => sendJson(res, 500, { error: 'The server ran into a problem. Try again.' }));
      }
    }
  }

  private send(reply: () => void): void {
    if (this.options.afterFrames === undefined) reply();
    else this.options.afterFrames(reply);
  }
}

function match(pattern: string[], segments: string[]): Record<string, string> | undefined {
  if (pattern.length !== segments.length) return undefined;
  const params: Record<string, string> = {};
  for (let i = 0; i < pattern.length; i++) {
    if (pattern[i].startsWith(':')) {
      if (segments[i] === '') return undefined;
      let value: string;
      try {
        value = decodeURIComponent(segments[i]);
      } catch {
        return undefined;
      }
      params[pattern[i].slice(1)] = value;
    } else if (pattern[i] !== segments[i]) {
      return undefined;
    }
  }
  return params;
}
