// Forwarding device requests to the account server, the requests the companion translates, and the event
// stream. The account server sees the session of the account the device paired with: the desktop's when it
// follows a hosted server, the phone's own when it follows the local server. An upstream 401 is never passed
// on (a phone would drop its pairing); it becomes a 502 with a sentence about this computer's sign-in.
import { randomUUID } from 'node:crypto';
import type http from 'node:http';
import type { DeviceContext } from './deviceApi.js';
import { ApiError, declare, fields, jsonObject, readBody, sendJson, z } from './http.js';
import {
  ANSWER_UNCONFIRMED,
  CONVERSATION_CHANGED,
  CONVERSATION_GONE,
  OTHER_ACCOUNT,
  ROOM_GONE,
  SEND_UNCONFIRMED,
  SIGNED_OUT,
  TEAMMATE_GONE,
  UNREACHABLE,
} from './sentences.js';
import { UpstreamUnreachable, type UpstreamReply } from './upstream.js';

export const MAX_BODY = 1_048_576;

/** Request headers a device's request keeps on its way upstream; its token, device header and cookies stay behind. */
const KEPT_HEADERS = ['content-type', 'accept', 'cache-control', 'x-tarsel-call-token', 'x-tarsel-calendar-token'];
/** Reply headers passed back to the device. */
const REPLY_HEADERS = ['content-type', 'content-disposition', 'cache-control'];

/** An upstream reply handed to the device as it came. */
export class Passthrough extends Error {
  constructor(readonly reply: UpstreamReply) {
    super(`upstream ${reply.status}`);
  }

  send(res: http.ServerResponse): void {
    const headers: Record<string, string> = { 'Content-Length': String(this.reply.body.length) };
    for (const name of REPLY_HEADERS) {
      const value = this.reply.headers[name];
      if (typeof value === 'string') headers[name] = value;
    }
    res.writeHead(this.reply.status, headers);
    res.end(this.reply.body);
  }
}

/** The cookie to send upstream for this device, or the refusal that says why there is none. */
async function sessionCookie(ctx: DeviceContext): Promise<string> {
  const { companion, caller } = ctx;
  const upstream = companion.upstream;
  const phone = companion.devices.phoneOf(caller.device);
  if (upstream.settings.kind === 'local') {
    if (phone === undefined || phone.accountOrigin !== upstream.key || phone.session === undefined) throw ApiError.sentence(502, OTHER_ACCOUNT);
    return `${phone.session.cookieName}=${phone.session.cookieValue}`;
  }
  const cookie = upstream.hostedCookie;
  if (cookie === undefined) throw ApiError.sentence(502, SIGNED_OUT);
  let account: string | undefined;
  try {
    account = await upstream.hostedAccount();
  } catch {
    throw ApiError.sentence(502, UNREACHABLE);
  }
  if (account === undefined) throw ApiError.sentence(502, SIGNED_OUT);
  if (caller.device.accountOrigin !== upstream.key || caller.device.accountId !== account) throw ApiError.sentence(502, OTHER_ACCOUNT);
  return cookie;
}

/** What a non-success upstream reply becomes for the device. */
function failure(ctx: DeviceContext, reply: UpstreamReply): Error {
  if (reply.status === 401) {
    const { companion, caller } = ctx;
    if (companion.upstream.settings.kind === 'local') {
      const phone = companion.devices.phoneOf(caller.device);
      if (phone !== undefined) companion.devices.markRequiresRePair(phone);
    }
    return ApiError.sentence(502, SIGNED_OUT);
  }
  if (reply.status >= 300 && reply.status < 400) return ApiError.sentence(502, UNREACHABLE);
  return new Passthrough(reply);
}

async function send(ctx: DeviceContext, method: string, target: string, body: Buffer | undefined, headers: Record<string, string>): Promise<UpstreamReply> {
  const cookie = await sessionCookie(ctx);
  try {
    return await ctx.companion.upstream.request({ method, path: target, headers, body, cookie });
  } catch (error) {
    if (error instanceof UpstreamUnreachable) throw ApiError.sentence(502, UNREACHABLE);
    throw error;
  }
}

/** A successful upstream reply's body as JSON (undefined when it is not JSON); any other reply is thrown as the device's answer. */
function successJson(ctx: DeviceContext, reply: UpstreamReply): any {
  if (reply.status < 200 || reply.status > 299) throw failure(ctx, reply);
  try {
    return JSON.parse(reply.body.toString('utf8'));
  } catch {
    return undefined;
  }
}

async function callJson(ctx: DeviceContext, method: string, target: string, body?: unknown): Promise<{ json: any; reply: UpstreamReply }> {
  const reply = await send(ctx, method, target, body === undefined ? undefined : Buffer.from(JSON.stringify(body)), body === undefined ? {} : { 'Content-Type': 'application/json' });
  return { json: successJson(ctx, reply), reply };
}

function keptHeaders(req: http.IncomingMessage): Record<string, string> {
  const headers: Record<string, string> = {};
  for (const name of KEPT_HEADERS) {
    const value = req.headers[name];
    if (typeof value === 'string') headers[name] = value;
  }
  return headers;
}

async function relay(ctx: DeviceContext, body: Buffer | undefined, headers: Record<string, string>): Promise<void> {
  const reply = await send(ctx, ctx.req.method!, ctx.target, body, headers);
  if (reply.status < 200 || reply.status > 299) throw failure(ctx, reply);
  new Passthrough(reply).send(ctx.res);
}

export async function forward(ctx: DeviceContext): Promise<void> {
  const method = ctx.req.method!;
  const body = method === 'GET' ? undefined : await readBody(ctx.req, MAX_BODY);
  if (method === 'GET') ctx.req.resume();
  await relay(ctx, body !== undefined && body.length === 0 && ctx.req.headers['content-type'] === undefined ? undefined : body, keptHeaders(ctx.req));
}

export async function forwardWithEmptyBody(ctx: DeviceContext): Promise<void> {
  await readBody(ctx.req, MAX_BODY);
  await relay(ctx, Buffer.from('{}'), { ...keptHeaders(ctx.req), 'content-type': 'application/json' });
}

async function jsonBody(ctx: DeviceContext): Promise<Record<string, unknown>> {
  return jsonObject(await readBody(ctx.req, MAX_BODY));
}

// The blanks the composer trims from a message: U+0009–000D, U+0020, U+00A0, U+1680, U+2000–200A, U+2028,
// U+2029, U+202F, U+205F, U+3000 and U+FEFF; not U+0085 or U+200B.
const BLANKS = '\\u0009-\\u000D\\u0020\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000\\uFEFF';
const LEADING = new RegExp(`^[${BLANKS}]+`);
const TRAILING = new RegExp(`[${BLANKS}]+$`);
export function trimBlanks(text: string): string {
  return text.replace(LEADING, '').replace(TRAILING, '');
}

/** A teammate send: its text, and the conversation it was written in when the device confirms its sends. */
const TeammateSend = declare('companion.forward.TeammateSend', z.object({
  text: z.string({ error: 'Write a message first.' }).transform(trimBlanks),
  expectedThreadId: z.string({ error: 'This send names no conversation.' }).optional(),
}));

async function fleet(ctx: DeviceContext): Promise<{ bots: any[]; groups: any[] }> {
  const { json } = await callJson(ctx, 'GET', '/api/bots?messages=0');
  return { bots: Array.isArray(json?.bots) ? json.bots : [], groups: Array.isArray(json?.groups) ? json.groups : [] };
}

/**
 * A teammate send. A plain one ({text}) is sent with a new send id and answered {ok: true}. A confirmed one
 * ({text, expectedThreadId}) is sent only while the teammate still talks in that thread, and answered 202
 * with the account server's receipt and the text as sent.
 */
export async function teammateSend(ctx: DeviceContext): Promise<void> {
  const { text, expectedThreadId } = fields(TeammateSend, await jsonBody(ctx));
  const botId = ctx.params.botId;
  const path = `/api/bots/${encodeURIComponent(botId)}/messages`;
  if (expectedThreadId === undefined) {
    await callJson(ctx, 'POST', path, { text, clientIntentId: randomUUID() });
    sendJson(ctx.res, 200, { ok: true });
    return;
  }
  const bot = (await fleet(ctx)).bots.find((b) => b?.id === botId);
  if (bot === undefined) throw ApiError.sentence(404, TEAMMATE_GONE);
  if (bot.threadId !== expectedThreadId) throw ApiError.sentence(409, CONVERSATION_CHANGED);
  const { json } = await callJson(ctx, 'POST', path, { text, clientIntentId: randomUUID() });
  const intent = json?.intent;
  if (typeof intent?.threadId !== 'string' || typeof intent?.messageId !== 'string') throw ApiError.sentence(502, SEND_UNCONFIRMED);
  const reply = {
    ok: true,
    threadId: intent.threadId,
    messageId: intent.messageId,
    ...(intent.state === 'queued' ? { queued: true } : {}),
    message: { id: intent.messageId, role: 'user', kind: 'text', text },
  };
  sendJson(ctx.res, 202, reply);
}

/** A room send; the account server confirms room sends against the room's thread, taken from the room when the device named none. */
export async function roomSend(ctx: DeviceContext): Promise<void> {
  const body = await jsonBody(ctx);
  if (body.expectedThreadId === undefined) {
    const room = (await fleet(ctx)).groups.find((g) => g?.id === ctx.params.roomId);
    if (room === undefined) throw ApiError.sentence(404, ROOM_GONE);
    body.expectedThreadId = room.threadId;
  }
  await relay(ctx, Buffer.from(JSON.stringify(body)), { 'content-type': 'application/json' });
}

/**
 * An answer to a teammate's question or approval, named by thread: sent to the teammate whose conversation or
 * task thread that is, and confirmed only when the account server says it took it.
 */
export async function respondTranslation(ctx: DeviceContext): Promise<void> {
  const bytes = await readBody(ctx.req, MAX_BODY);
  const threadId = ctx.params.threadId;
  const bot = (await fleet(ctx)).bots.find(
    (b) => b?.threadId === threadId || (Array.isArray(b?.tasks) && b.tasks.some((t: any) => t?.threadId === threadId)),
  );
  if (bot === undefined) throw ApiError.sentence(404, CONVERSATION_GONE);
  const reply = await send(ctx, 'POST', `/api/bots/${encodeURIComponent(bot.id)}/respond`, bytes, { 'content-type': 'application/json' });
  const json = successJson(ctx, reply);
  if (json?.ok !== true || json.outcome === undefined || json.outcome === null) throw ApiError.sentence(502, ANSWER_UNCONFIRMED);
  sendJson(ctx.res, 200, { ok: true, outcome: json.outcome });
}

/**
 * The event stream: one upstream stream per device stream, resumed from the device's cursor. Frames pass
 * unchanged, except screenshots for a device that asked for none; a comment line keeps an idle stream open.
 * The device's stream ends with the upstream one, and when the device is unpaired or its access changes.
 */
export async function events(ctx: DeviceContext): Promise<void> {
  ctx.req.resume();
  const { companion, caller, res } = ctx;
  const screens = ctx.query.get('screens') !== 'off';
  const since = ctx.query.get('since');
  const cookie = await sessionCookie(ctx);
  const headers: Record<string, string> = { Accept: 'text/event-stream' };
  if (since !== null && since !== '') headers['Last-Event-ID'] = since;
  const opened = companion.upstream.stream({ method: 'GET', path: '/api/events', headers, cookie });
  // Ending the device's stream before the upstream one answered abandons the upstream request too.
  const forgetEarly = companion.addStream(caller.device.id, () => opened.abort());
  res.once('close', () => opened.abort());
  let upstream: http.IncomingMessage;
  try {
    upstream = await opened.response;
  } catch {
    forgetEarly();
    throw ApiError.sentence(502, UNREACHABLE);
  }
  forgetEarly();
  if (upstream.statusCode !== 200) {
    const chunks: Buffer[] = [];
    for await (const chunk of upstream) chunks.push(chunk as Buffer);
    const reply = { status: upstream.statusCode ?? 502, headers: upstream.headers, body: Buffer.concat(chunks) };
    throw failure(ctx, reply);
  }
  res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store', Connection: 'keep-alive' });
  res.flushHeaders();
  let ended = false;
  const end = () => {
    if (ended) return;
    ended = true;
    clearInterval(keepAlive);
    forget();
    opened.abort();
    res.end();
  };
  const forget = companion.addStream(caller.device.id, end);
  const keepAlive = setInterval(() => res.write(': keep-alive\n\n'), companion.keepAliveMs);
  res.once('close', end);
  upstream.once('end', end);
  upstream.once('error', end);
  upstream.once('close', end);
  if (screens) {
    upstream.on('data', (chunk: Buffer) => res.write(chunk));
    return;
  }
  // Without screenshots the stream is cut into events (a blank line ends one) and "screen" frames are left out.
  let pending = '';
  upstream.setEncoding('utf8');
  upstream.on('data', (chunk: string) => {
    pending += chunk;
    let out = '';
    for (;;) {
      const boundary = pending.search(/\r?\n\r?\n/);
      if (boundary < 0) break;
      const match = /\r?\n\r?\n/.exec(pending.slice(boundary))!;
      const event = pending.slice(0, boundary + match[0].length);
      pending = pending.slice(boundary + match[0].length);
      if (!isScreenFrame(event)) out += event;
    }
    if (out !== '') res.write(out);
  });
}

function isScreenFrame(event: string): boolean {
  if (!event.includes('screen')) return false;
  const data = event
    .split(/\r?\n/)
    .filter((line) => line.startsWith('data:'))
    .map((line) => line.slice(line.startsWith('data: ') ? 6 : 5))
    .join('\n');
  try {
    return JSON.parse(data)?.kind === 'screen';
  } catch {
    return false;
  }
}
