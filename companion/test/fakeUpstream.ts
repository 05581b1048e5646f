// A stand-in account server that records what the companion sends it and answers as each test says.
import http from 'node:http';
import https from 'node:https';
import type { AddressInfo } from 'node:net';
import { randomUUID } from 'node:crypto';
import type { TestCompanion, TestDevice } from './helpers.js';
import { pairBody, token43 } from './helpers.js';

export interface Seen {
  method: string;
  url: string;
  headers: http.IncomingHttpHeaders;
  body: string;
}

export type FakeHandler = (req: Seen, res: http.ServerResponse) => void;

export function json(res: http.ServerResponse, status: number, body: unknown, headers: Record<string, string> = {}): void {
  const text = JSON.stringify(body);
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': Buffer.byteLength(text), ...headers });
  res.end(text);
}

export class FakeUpstream {
  readonly seen: Seen[] = [];
  /** The account the desktop's cookie belongs to (get-session) and the one proofs are verified for. */
  account = 'account-1';
  routes = new Map<string, FakeHandler>();
  private server!: http.Server;
  origin = '';

  static async start(tls?: { key: string; cert: string }): Promise<FakeUpstream> {
    const fake = new FakeUpstream();
    const handler = (req: http.IncomingMessage, res: http.ServerResponse) => {
      let body = '';
      req.setEncoding('utf8');
      req.on('data', (d) => (body += d));
      req.on('end', () => {
        const seen = { method: req.method ?? '', url: req.url ?? '', headers: req.headers, body };
        fake.seen.push(seen);
        const path = seen.url.split('?')[0];
        const own = fake.routes.get(`${seen.method} ${path}`);
        if (own !== undefined) return own(seen, res);
        if (path === '/api/auth/get-session') return json(res, 200, { session: { id: 's' }, user: { id: fake.account } });
        if (path === '/api/companion/pairing-proofs/verify') return json(res, 200, { accountId: fake.account });
        json(res, 200, { echoed: true });
      });
    };
    fake.server = tls ? https.createServer(tls, handler) : http.createServer(handler);
    await new Promise<void>((resolve) => fake.server.listen(0, '127.0.0.1', resolve));
    const port = (fake.server.address() as AddressInfo).port;
    fake.origin = `${tls ? 'https' : 'http'}://${tls ? 'localhost' : '127.0.0.1'}:${port}`;
    return fake;
  }

  on(method: string, path: string, handler: FakeHandler): void {
    this.routes.set(`${method} ${path}`, handler);
  }

  last(path: string): Seen | undefined {
    return [...this.seen].reverse().find((s) => s.url.split('?')[0] === path);
  }

  close(): Promise<void> {
    return new Promise((resolve) => {
      this.server.closeAllConnections();
      this.server.close(() => resolve());
    });
  }
}

/** Pairs a phone with a companion whose account server is a stand-in that accepts every proof. */
export async function pairWithFake(companion: TestCompanion, access: 'full' | 'approvals' = 'full'): Promise<TestDevice> {
  const opened = await companion.control.request('POST', '/pairing', { access, challengeId: randomUUID(), hostProof: token43() });
  if (opened.status !== 200) throw new Error(opened.text);
  const pairing = (await companion.control.state()).pairing;
  const phone = companion.device();
  const reply = await phone.request('POST', '/api/pair', { body: pairBody(pairing, companion.running.fingerprint) });
  if (reply.status !== 200) throw new Error(`pairing answered ${reply.status}: ${reply.text}`);
  phone.token = reply.json.token;
  (phone as any).id = reply.json.device.id;
  return phone;
}
