// The control API for the desktop app, on loopback only. Every request must carry the token the app gave at
// start ("Authorization: Bearer"): any other local process, another user's included, could otherwise read
// the open invitation and pair its own phone, or widen a device's access. Without the token, GET /state
// tells only which process holds the port (so the app can recognise a companion it did not start) and every
// other request is refused with 401.
import { createHash, timingSafeEqual } from 'node:crypto';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Companion } from './companion.js';
import type { Access } from './devices.js';
import { ApiError, declare, fields, jsonObject, matchPath, patterned, queryFields, readBody, sendJson, sendRefusal, z } from './http.js';
import { COMPANION_FAULT } from './sentences.js';

export interface ControlOptions {
  host: string;
  port: number;
  token?: string;
}

export interface RunningControl {
  port: number;
  close(): Promise<void>;
}

const UUID = /^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$/;
const TOKEN_43 = /^[A-Za-z0-9_-]{43}$/;
const CONTROL_TOKEN = /^[a-f0-9]{64}$/;
const MAX_BODY = 64 * 1024;

const digest = (text: string) => createHash('sha256').update(text, 'utf8').digest();

function bearer(req: http.IncomingMessage): string | undefined {
  const header = req.headers.authorization;
  if (header === undefined || !header.startsWith('Bearer ')) return undefined;
  return header.slice('Bearer '.length);
}

const ACCESS: [Access, Access] = ['full', 'approvals'];
const INCOMPLETE = 'This pairing invitation is incomplete. Try again.';
/** The invitation the app opens: the access it grants, and the challenge and proof the phone must answer. */
const Invitation = declare('companion.control.Invitation', z.object({
  access: z.enum(ACCESS, { error: INCOMPLETE }),
  challengeId: patterned(INCOMPLETE, UUID),
  hostProof: patterned(INCOMPLETE, TOKEN_43),
}));
const AccessChange = declare('companion.control.AccessChange', z.object({ access: z.enum(ACCESS, { error: 'Choose full access or chats and approvals.' }) }), 'query');

export async function startControlServer(companion: Companion, options: ControlOptions): Promise<RunningControl> {
  const expected = options.token !== undefined && CONTROL_TOKEN.test(options.token) ? digest(options.token) : undefined;
  if (expected === undefined) console.log('[companion] no control token was given: control requests other than the bare state are refused');
  const authorised = (req: http.IncomingMessage) => {
    const presented = bearer(req);
    // Both sides are hashed first, so the comparison takes the same time whatever was sent.
    return expected !== undefined && presented !== undefined && timingSafeEqual(digest(presented), expected);
  };

  const handle = async (req: http.IncomingMessage, res: http.ServerResponse) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const segments = url.pathname.split('/');
    const method = req.method ?? 'GET';
    const ok = authorised(req);
    if (method === 'GET' && url.pathname === '/state') {
      req.resume();
      sendJson(res, 200, companion.state(ok));
      return;
    }
    if (!ok) {
      req.resume();
      sendJson(res, 401, { error: 'This request needs the control token of the app that started the companion.' });
      return;
    }
    const body = jsonObject(await readBody(req, MAX_BODY));
    if (url.pathname === '/pairing' && method === 'POST') {
      const { access, challengeId, hostProof } = fields(Invitation, body);
      companion.invitations.open(access, companion.identity.fingerprint, challengeId, hostProof);
      sendJson(res, 200, { ok: true });
      return;
    }
    if (url.pathname === '/pairing' && method === 'DELETE') {
      companion.invitations.close();
      sendJson(res, 200, { ok: true });
      return;
    }
    const device = matchPath(['', 'devices', ':id'], segments);
    if (device !== undefined && method === 'DELETE') {
      const removed = companion.devices.remove(device.id);
      if (removed.length === 0) throw ApiError.sentence(404, 'That device is not paired.');
      await companion.forget(removed);
      sendJson(res, 200, { ok: true });
      return;
    }
    const change = matchPath(['', 'devices', ':id', 'access'], segments);
    if (change !== undefined && method === 'PUT') {
      const { access } = queryFields(AccessChange, url.searchParams);
      const changed = companion.devices.setAccess(change.id, access);
      if (changed === undefined) throw ApiError.sentence(404, 'That access change is refused: the device is not paired, or a watch would get more access than its phone.');
      companion.endStreams(changed.map((d) => d.id));
      sendJson(res, 200, { ok: true });
      return;
    }
    sendJson(res, 404, { error: 'Not found.' });
  };

  const server = http.createServer((req, res) => {
    handle(req, res).catch((error: unknown) => {
      req.resume();
      if (error instanceof ApiError) sendRefusal(res, error);
      else {
        console.error(`[companion] control ${req.method} failed: ${(error as Error)?.message ?? error}`);
        sendJson(res, 500, { error: COMPANION_FAULT });
      }
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port, options.host, () => {
      server.off('error', reject);
      resolve();
    });
  });
  const port = (server.address() as AddressInfo).port;
  console.log(`[companion] control API on http://${options.host}:${port}`);
  return {
    port,
    close: () =>
      new Promise<void>((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}
