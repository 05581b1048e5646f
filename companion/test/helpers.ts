// Test stand-ins for the companion's callers: the desktop app on the control API (with its token), and a phone
// that talks to the device API over HTTPS and accepts the companion's certificate only by its pinned SHA-256,
// as a phone does. Plus the real local server, started in this process, as the account server.
import { createHash, randomBytes, randomUUID } from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import type { TLSSocket } from 'node:tls';
import { startCompanion, type CompanionOptions, type RunningCompanion } from '../src/companion.js';
import type { UpstreamSettings } from '../src/upstream.js';
import { Client, uniqueEmail } from '../../server/test/helpers.js';
import { startInProcess, type InProcessServer } from '../../server/test/inProcess.js';

// Every folder a test makes goes when its test process ends, so repeated runs do not fill the disk.
const madeFolders: string[] = [];
process.on('exit', () => {
  for (const folder of madeFolders) {
    try {
      fs.rmSync(folder, { recursive: true, force: true });
    } catch {
      // A folder still held by a child that outlived the test stays behind; nothing else can be done here.
    }
  }
});

export function tempDir(prefix = 'tarsel-companion-'): string {
  const folder = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), prefix)));
  madeFolders.push(folder);
  return folder;
}

export const newControlToken = () => randomBytes(32).toString('hex');

export interface Reply {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  text: string;
  json: any;
}

function parse(text: string): any {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** The desktop app's side of the control API. */
export class ControlClient {
  constructor(
    readonly base: string,
    readonly token: string | undefined,
  ) {}

  /** `token` null sends no Authorization header; undefined sends the app's token. */
  async request(method: string, pathname: string, body?: unknown, token?: string | null): Promise<Reply> {
    if (token === undefined) token = this.token ?? null;
    const headers: Record<string, string> = {};
    if (token !== null) headers.Authorization = `Bearer ${token}`;
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const res = await fetch(this.base + pathname, { method, headers, body: body === undefined ? undefined : JSON.stringify(body), redirect: 'manual' });
    const text = await res.text();
    return { status: res.status, headers: Object.fromEntries(res.headers), text, json: parse(text) };
  }

  async state(): Promise<any> {
    return (await this.request('GET', '/state')).json;
  }
}

export interface DeviceRequest {
  body?: unknown;
  headers?: Record<string, string>;
  token?: string | null;
}

/** A paired (or pairing) phone, watch or board: pinned HTTPS, its device header and bearer token. */
export class TestDevice {
  token?: string;
  kind = 'ios';

  constructor(
    readonly port: number,
    readonly pin: string,
    /** The loopback address the device's requests come from (127.0.0.1 unless given). */
    readonly from?: string,
  ) {}

  private open(method: string, pathname: string, options: DeviceRequest, onResponse: (res: import('node:http').IncomingMessage) => void): Promise<import('node:http').ClientRequest> {
    const headers: Record<string, string> = { 'X-Tarsel-Device': this.kind, ...options.headers };
    const token = options.token === undefined ? this.token : options.token;
    if (token !== undefined && token !== null) headers.Authorization = `Bearer ${token}`;
    let body: string | undefined;
    if (options.body !== undefined) {
      headers['Content-Type'] = 'application/json';
      body = typeof options.body === 'string' ? options.body : JSON.stringify(options.body);
    }
    return new Promise((resolve, reject) => {
      // No certificate authority vouches for the companion: the pin alone decides, checked before anything is sent.
      const req = https.request({ host: '127.0.0.1', port: this.port, method, path: pathname, headers, rejectUnauthorized: false, agent: false, ...(this.from ? { localAddress: this.from } : {}) }, onResponse);
      req.once('error', reject);
      req.once('socket', (socket) => {
        socket.once('secureConnect', () => {
          const der = (socket as TLSSocket).getPeerCertificate().raw;
          const seen = createHash('sha256').update(der).digest('hex');
          if (seen !== this.pin) {
            req.destroy(new Error(`certificate pin mismatch: ${seen}`));
            return;
          }
          req.end(body);
          resolve(req);
        });
      });
    });
  }

  request(method: string, pathname: string, options: DeviceRequest = {}): Promise<Reply> {
    return new Promise((resolve, reject) => {
      this.open(method, pathname, options, (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (d) => (text += d));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, headers: res.headers, text, json: parse(text) }));
        res.on('error', reject);
      })
        // A connection the companion drops before its answer fails the request.
        .then((req) => req.on('error', reject))
        .catch(reject);
    });
  }

  /** Opens the event stream; frames and comment lines are collected as they come. */
  events(query: string, options: DeviceRequest = {}): Promise<DeviceStream> {
    return new Promise((resolve, reject) => {
      const stream = new DeviceStream();
      this.open('GET', `/api/events${query}`, { headers: { Accept: 'text/event-stream' }, ...options }, (res) => {
        stream.status = res.statusCode ?? 0;
        res.setEncoding('utf8');
        res.on('data', (chunk: string) => stream.take(chunk));
        res.on('end', () => (stream.ended = true));
        res.on('close', () => (stream.ended = true));
        res.on('error', () => (stream.ended = true));
        resolve(stream);
      })
        .then((req) => (stream.req = req))
        .catch(reject);
    });
  }
}

export class DeviceStream {
  status = 0;
  frames: any[] = [];
  comments = 0;
  raw = '';
  ended = false;
  req?: import('node:http').ClientRequest;
  private pending = '';

  take(chunk: string): void {
    this.raw += chunk;
    this.pending += chunk;
    let end: number;
    while ((end = this.pending.indexOf('\n\n')) >= 0) {
      const block = this.pending.slice(0, end);
      this.pending = this.pending.slice(end + 2);
      const data = block.split('\n').filter((l) => l.startsWith('data:')).map((l) => l.slice(l.startsWith('data: ') ? 6 : 5));
      if (data.length > 0) this.frames.push(JSON.parse(data.join('\n')));
      else if (block.startsWith(':')) this.comments++;
    }
  }

  close(): void {
    this.req?.destroy();
  }
}

export async function until(check: () => boolean, what: string, timeoutMs = 5000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

export interface TestCompanion {
  running: RunningCompanion;
  control: ControlClient;
  dir: string;
  /** A device whose requests come from `from` (a loopback address), 127.0.0.1 unless given. */
  device(from?: string): TestDevice;
  close(): Promise<void>;
}

export async function startTestCompanion(upstream: UpstreamSettings, extra: Partial<CompanionOptions> = {}): Promise<TestCompanion> {
  const dir = extra.dir ?? path.join(tempDir(), 'companion');
  const token = newControlToken();
  const running = await startCompanion({
    dir,
    devicePort: 0,
    deviceHost: '127.0.0.1',
    controlPort: 0,
    controlToken: token,
    upstream,
    serverName: 'Test computer',
    reachability: () => ({ addresses: ['192.168.1.20'], lan: '192.168.1.20' }),
    ...extra,
  });
  return {
    running,
    control: new ControlClient(`http://127.0.0.1:${running.controlPort}`, token),
    dir,
    device: (from?: string) => new TestDevice(running.devicePort, running.fingerprint, from),
    close: () => running.close(),
  };
}

export interface LocalAccount {
  server: InProcessServer;
  client: Client;
  email: string;
}

export async function startLocalServer(): Promise<InProcessServer> {
  return startInProcess({});
}

export async function signUp(base: string, label: string): Promise<Client> {
  const client = new Client(base);
  const reply = await client.signUp(uniqueEmail(label));
  if (reply.status !== 200) throw new Error(`sign-up answered ${reply.status}`);
  return client;
}

/** Everything the desktop does to open an invitation: a host proof from the account server, then POST /pairing. */
export async function openInvitation(companion: TestCompanion, account: Client, access: 'full' | 'approvals' = 'full'): Promise<any> {
  const challengeId = randomUUID();
  const proof = await account.request('POST', '/api/companion/pairing-proofs/host', {
    body: { hostId: companion.running.fingerprint, challengeId, deviceKind: 'ios', access },
  });
  if (proof.status !== 200) throw new Error(`host proof answered ${proof.status}: ${proof.text}`);
  const opened = await companion.control.request('POST', '/pairing', { access, challengeId, hostProof: proof.json.proof });
  if (opened.status !== 200) throw new Error(`POST /pairing answered ${opened.status}: ${opened.text}`);
  return (await companion.control.state()).pairing;
}

export const token43 = () => randomBytes(32).toString('base64url');

/** The body a phone sends to pair with an invitation. */
export function pairBody(pairing: any, fingerprint: string, overrides: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    credential: pairing.token,
    deviceName: 'Test phone',
    hostId: fingerprint,
    challengeId: pairing.challengeId,
    hostProof: pairing.hostProof,
    deviceProof: token43(),
    receiptId: token43(),
    deviceId: `phone-${randomUUID()}`,
    access: pairing.access,
    ...overrides,
  };
}

/** Opens an invitation and pairs a new phone with it; the phone keeps its token. */
export async function pairPhone(companion: TestCompanion, account: Client, access: 'full' | 'approvals' = 'full', name = 'Test phone'): Promise<{ phone: TestDevice; reply: Reply }> {
  const pairing = await openInvitation(companion, account, access);
  const phone = companion.device();
  const reply = await phone.request('POST', '/api/pair', { body: pairBody(pairing, companion.running.fingerprint, { deviceName: name }) });
  if (reply.status !== 200) throw new Error(`pairing answered ${reply.status}: ${reply.text}`);
  phone.token = reply.json.token;
  return { phone, reply };
}
