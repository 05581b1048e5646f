// The account server the companion forwards to: the hosted one the desktop is signed in to (with the desktop's
// session cookie), or the local server on this computer (with each phone's own session). Requests keep their
// connections open between calls; a reply that cannot be had in time counts as unreachable.
import http from 'node:http';
import https from 'node:https';

export interface UpstreamSettings {
  kind: 'hosted' | 'local';
  /** scheme://host[:port], no path. */
  origin: string;
  /** The desktop's session (hosted only), read once from standard input. */
  cookie?: { name: string; value: string };
}

export interface UpstreamReply {
  status: number;
  headers: http.IncomingHttpHeaders;
  body: Buffer;
}

export class UpstreamUnreachable extends Error {}

export interface UpstreamRequest {
  method: string;
  /** Path and query, as sent upstream. */
  path: string;
  headers?: Record<string, string>;
  body?: Buffer;
  /** "name=value", or none. */
  cookie?: string;
}

const REQUEST_TIMEOUT_MS = 19_000;

export class Upstream {
  readonly url: URL;
  private readonly agent: http.Agent;
  private accountLookup: Promise<string | undefined> | undefined;

  constructor(readonly settings: UpstreamSettings) {
    this.url = new URL(settings.origin);
    this.agent = this.url.protocol === 'https:' ? new https.Agent({ keepAlive: true }) : new http.Agent({ keepAlive: true });
  }

  /** "local" for the local server, else the hosted origin: what a device record names as its account server. */
  get key(): string {
    return this.settings.kind === 'local' ? 'local' : this.settings.origin;
  }

  get hostedCookie(): string | undefined {
    const c = this.settings.cookie;
    return c === undefined ? undefined : `${c.name}=${c.value}`;
  }

  private open(request: UpstreamRequest, timeoutMs: number | undefined): Promise<http.IncomingMessage> & { abort?: () => void } {
    const headers: Record<string, string> = { ...request.headers, Origin: this.settings.origin };
    if (request.cookie !== undefined) headers.Cookie = request.cookie;
    if (request.body !== undefined) headers['Content-Length'] = String(request.body.length);
    const transport = this.url.protocol === 'https:' ? https : http;
    let req: http.ClientRequest;
    const promise = new Promise<http.IncomingMessage>((resolve, reject) => {
      req = transport.request(
        {
          protocol: this.url.protocol,
          hostname: this.url.hostname.replace(/^\[|\]$/g, ''),
          port: this.url.port === '' ? undefined : Number(this.url.port),
          method: request.method,
          path: request.path,
          headers,
          agent: this.agent,
        },
        resolve,
      );
      req.once('error', (error) => reject(new UpstreamUnreachable(error.message)));
      if (timeoutMs !== undefined) req.setTimeout(timeoutMs, () => req.destroy(new Error('timed out')));
      req.end(request.body);
    });
    return Object.assign(promise, { abort: () => req?.destroy() });
  }

  /** One request with its whole reply; a network failure or time-out throws UpstreamUnreachable. */
  async request(request: UpstreamRequest): Promise<UpstreamReply> {
    const res = await this.open(request, REQUEST_TIMEOUT_MS);
    const chunks: Buffer[] = [];
    try {
      for await (const chunk of res) chunks.push(chunk as Buffer);
    } catch (error) {
      throw new UpstreamUnreachable((error as Error).message);
    }
    return { status: res.statusCode ?? 502, headers: res.headers, body: Buffer.concat(chunks) };
  }

  /** A long-lived request (the event stream): the reply's head, its body left to the caller. */
  stream(request: UpstreamRequest): { response: Promise<http.IncomingMessage>; abort: () => void } {
    const opened = this.open(request, undefined);
    return { response: opened, abort: () => opened.abort?.() };
  }

  async json(method: string, path: string, body: unknown, cookie: string | undefined): Promise<{ status: number; json: any; reply: UpstreamReply }> {
    const reply = await this.request({
      method,
      path,
      cookie,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : Buffer.from(JSON.stringify(body)),
    });
    let json: any;
    try {
      json = JSON.parse(reply.body.toString('utf8'));
    } catch {
      json = undefined;
    }
    return { status: reply.status, json, reply };
  }

  /**
   * The hosted account the desktop's cookie belongs to (its user id), or undefined when the cookie is no
   * longer signed in. Asked once; a failure to ask is not kept.
   */
  hostedAccount(): Promise<string | undefined> {
    const cookie = this.hostedCookie;
    if (cookie === undefined) return Promise.resolve(undefined);
    this.accountLookup ??= (async () => {
      const { status, json } = await this.json('GET', '/api/auth/get-session', undefined, cookie);
      if (status === 401 || (status === 200 && json === null)) return undefined;
      const id = json?.user?.id;
      if (status !== 200 || typeof id !== 'string' || id === '') throw new UpstreamUnreachable(`get-session answered ${status}`);
      return id;
    })();
    const lookup = this.accountLookup;
    lookup.catch(() => {
      if (this.accountLookup === lookup) this.accountLookup = undefined;
    });
    return lookup;
  }

  close(): void {
    this.agent.destroy();
  }
}
