// The device API: which routes exist, who may call them and with which access. A route is answered by the
// companion itself, forwarded to the account server unchanged, or translated into account-server calls.
// Everything but the health check and pairing needs a paired device's bearer token; the role of a caller
// comes from its device record, never from the header a device sends about itself.
import type http from 'node:http';
import type { Companion } from './companion.js';
import type { Caller } from './devices.js';
import { ApiError, matchPath, sendJson, sendRefusal } from './http.js';
import { events, forward, forwardWithEmptyBody, respondTranslation, roomSend, teammateSend, Passthrough } from './forward.js';
import { acknowledgeMigration, acknowledgeWatch, health, pair, revokeSelf, stageMigration, storageReceipt, watchChild } from './ownRoutes.js';
import { COMPANION_FAULT, LIMITED_ACCESS, NOT_FOUND, NOT_PAIRED, TOO_MANY_REQUESTS } from './sentences.js';

export interface DeviceContext {
  companion: Companion;
  req: http.IncomingMessage;
  res: http.ServerResponse;
  params: Record<string, string>;
  query: URLSearchParams;
  /** Path and query exactly as the device sent them. */
  target: string;
  caller: Caller;
}

type Handler = (ctx: DeviceContext) => Promise<void> | void;

interface Route {
  method: string;
  segments: string[];
  handler: Handler;
  /** Sends requests on to the account server (the event stream has limits of its own). */
  forwards: boolean;
  /** Needs no token. */
  open?: boolean;
  /** Also allowed for a device limited to chats and approvals. */
  approvals: boolean;
}

const routes: Route[] = [];
function route(method: string, pattern: string, handler: Handler, approvals: boolean, open = false): void {
  const forwards = handler === forward || handler === forwardWithEmptyBody || handler === teammateSend || handler === roomSend || handler === respondTranslation;
  routes.push({ method, segments: pattern.split('/'), handler, approvals, open, forwards });
}

// Own answers.
route('GET', '/api/health', health, true, true);
route('POST', '/api/pair', pair, true, true);
route('GET', '/api/workspace/companion/status', storageReceipt, true);
route('POST', '/api/devices/watch-child', watchChild, true);
route('POST', '/api/devices/watch-child/ack', acknowledgeWatch, true);
route('POST', '/api/devices/migrations', stageMigration, true);
route('POST', '/api/devices/migrations/:id/phone-ack', (ctx) => acknowledgeMigration(ctx, 'phone'), true);
route('POST', '/api/devices/migrations/:id/watch-ack', (ctx) => acknowledgeMigration(ctx, 'watch'), true);
route('DELETE', '/api/devices/self', revokeSelf, true);

// Reads and the event stream.
route('GET', '/api/bots', forward, true);
route('GET', '/api/threads/:threadId/messages', forward, true);
route('GET', '/api/v0/threads/:threadId/cards', forward, true);
route('GET', '/api/search', forward, true);
route('GET', '/api/threads/:threadId/export', forward, false);
route('GET', '/api/threads/:threadId/messages/:messageId/image', forward, true);
route('GET', '/api/instances', forward, true);
route('GET', '/api/config', forward, true);
route('GET', '/api/events', events, true);
route('GET', '/api/workspace/google/status', forward, true);
route('GET', '/api/workspace/snapshots/policy', forward, true);

// Conversations: sends, reactions, edits and branches, read marks, answers.
route('POST', '/api/bots/:botId/messages', teammateSend, true);
route('POST', '/api/groups/:roomId/messages', roomSend, true);
route('POST', '/api/threads/:threadId/messages/:messageId/reactions', forward, true);
route('POST', '/api/bots/:botId/messages/:messageId/edit', forward, true);
route('POST', '/api/bots/:botId/active-branch', forward, true);
route('POST', '/api/bots/:botId/read', forward, true);
route('POST', '/api/groups/:roomId/read', forward, true);
route('POST', '/api/bots/:botId/always-allow', forward, true);
route('POST', '/api/threads/:threadId/respond', respondTranslation, true);
route('POST', '/api/bots/:botId/cards/:cardId/answer', forward, true);
route('GET', '/api/bots/:botId/cards/:cardId/answer', forward, true);
route('POST', '/api/bots/:botId/cards/:cardId/answer/start', forward, true);

// Full access only: teammates, tasks and the board, interrupting, the teammate's computer, calls and calendar.
route('POST', '/api/bots', forwardWithEmptyBody, false);
route('POST', '/api/bots/:botId/tasks', forward, false);
route('POST', '/api/bots/:botId/tasks/:threadId', forward, false);
route('PATCH', '/api/bots/:botId/tasks/:threadId', forward, false);
route('DELETE', '/api/bots/:botId/tasks/:threadId', forward, false);
route('POST', '/api/board-tasks', forward, false);
route('POST', '/api/bots/:botId/interrupt', forwardWithEmptyBody, false);
route('POST', '/api/bots/:botId/computer/join', forward, false);
route('POST', '/api/bots/:botId/calls', forward, false);
route('GET', '/api/bots/:botId/calls/:callId', forward, false);
for (const step of ['accept', 'messages', 'end', 'calendar-enrollment', 'calendar-enrollment-status', 'calendar-enrollment-cancel', 'prepare-calendar']) {
  route('POST', `/api/bots/:botId/calls/:callId/${step}`, forward, false);
}

/** Whether a device limited to chats and approvals may use this method and path (undefined: no such route). */
export function allowedForApprovals(method: string, pathname: string): boolean | undefined {
  const segments = pathname.split('/');
  const found = routes.find((r) => r.method === method && matchPath(r.segments, segments) !== undefined);
  return found?.approvals;
}

/** Runs a forwarded request within the limits of its device and its address; past either it is refused at once. */
async function throttled(companion: Companion, req: http.IncomingMessage, caller: Caller, work: () => Promise<void> | void): Promise<void> {
  const device = caller.device.id;
  const address = req.socket.remoteAddress ?? '';
  if (!companion.forwardsByDevice.tryEnter(device)) throw ApiError.sentence(429, TOO_MANY_REQUESTS);
  if (!companion.forwardsByAddress.tryEnter(address)) {
    companion.forwardsByDevice.leave(device);
    throw ApiError.sentence(429, TOO_MANY_REQUESTS);
  }
  try {
    await work();
  } finally {
    companion.forwardsByDevice.leave(device);
    companion.forwardsByAddress.leave(address);
  }
}

function bearerToken(req: http.IncomingMessage): string | undefined {
  const header = req.headers.authorization;
  if (header === undefined || !header.startsWith('Bearer ')) return undefined;
  return header.slice('Bearer '.length);
}

export async function handleDeviceRequest(companion: Companion, req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
  const target = req.url ?? '/';
  const q = target.indexOf('?');
  const pathname = q < 0 ? target : target.slice(0, q);
  const segments = pathname.split('/');
  let found: Route | undefined;
  let params: Record<string, string> | undefined;
  for (const r of routes) {
    if (r.method !== req.method) continue;
    params = matchPath(r.segments, segments);
    if (params !== undefined) {
      found = r;
      break;
    }
  }
  try {
    if (found === undefined || params === undefined) throw ApiError.sentence(404, NOT_FOUND);
    let caller: Caller | undefined;
    if (!found.open) {
      const token = bearerToken(req);
      caller = token === undefined ? undefined : companion.devices.authenticate(token);
      if (caller === undefined) throw ApiError.sentence(401, NOT_PAIRED);
      companion.devices.touch(caller.device, companion.now());
      if (caller.device.access !== 'full' && !found.approvals) throw ApiError.sentence(403, LIMITED_ACCESS);
    }
    const query = new URLSearchParams(q < 0 ? '' : target.slice(q + 1));
    const context = { companion, req, res, params, query, target, caller: caller! };
    if (found.forwards) await throttled(companion, req, caller!, () => found.handler(context));
    else await found.handler(context);
  } catch (error) {
    req.resume();
    // A fault of the companion's own is answered in a fixed sentence; what went wrong goes only to the log.
    const fault = !(error instanceof ApiError) && !(error instanceof Passthrough);
    if (fault) console.error(`[companion] ${req.method} ${found?.segments.join('/') ?? pathname} failed: ${(error as Error)?.message ?? error}`);
    if (res.headersSent) {
      res.destroy();
      return;
    }
    if (error instanceof ApiError) sendRefusal(res, error);
    else if (error instanceof Passthrough) error.send(res);
    else sendJson(res, 500, { error: COMPANION_FAULT });
  }
}
