// The router on its own: exact paths, path parameters, the method check, the Origin check on state changes
// and the session check, in front of a tiny server.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { Router } from '../src/http/router.js';
import { ApiError, sendJson } from '../src/http/respond.js';

let server: http.Server;
/** Replies held back as if event-stream frames were still waiting to be written; undefined lets them through. */
let gate: (() => void)[] | undefined;
let base = '';
const ORIGIN = 'http://127.0.0.1:8799';

before(async () => {
  const router = new Router<{ user: string }>({
    allowedOrigins: () => new Set([ORIGIN, 'http://localhost:8799']),
    authenticate: (req) => (req.headers.cookie === 'session=ok' ? { user: 'u1' } : undefined),
    afterFrames: (send) => (gate === undefined ? send() : gate.push(send)),
  });
  router.open('GET', '/api/open', (ctx) => ({ body: { session: ctx.session?.user ?? null } }));
  router.authed('GET', '/api/things/:id', (ctx) => ({ body: { id: ctx.params.id, q: ctx.query.get('q') } }));
  router.authed('POST', '/api/things/:id', async (ctx) => ({ body: { id: ctx.params.id, got: await ctx.body() } }));
  router.authed('DELETE', '/api/fail', () => {
    throw new Error('boom with a secret sk-123');
  });
  router.authed('PUT', '/api/refuse', () => {
    throw ApiError.sentence(409, 'No.');
  });
  server = http.createServer((req, res) => {
    const [pathname, query = ''] = (req.url ?? '').split('?');
    router.handle(req, res, pathname, new URLSearchParams(query)).then((handled) => {
      if (!handled) sendJson(res, 404, { error: 'Not found.' });
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
after(() => new Promise<void>((resolve) => server.close(() => resolve())));

async function call(method: string, path: string, headers: Record<string, string> = {}, body?: string) {
  const res = await fetch(base + path, { method, headers: { cookie: 'session=ok', ...headers }, body });
  return { status: res.status, json: await res.json() };
}

test('paths match exactly; every path id passes the id rule; another method on a known path is 405, an unknown path 404', async () => {
  const cases: [string, string, number, unknown?][] = [
    ['GET', '/api/things/a-b_9?q=x+y', 200, { id: 'a-b_9', q: 'x y' }],
    ['GET', '/api/things/a%20b', 404],
    ['GET', '/api/things/a/', 404],
    ['GET', '/api/things/', 404],
    ['GET', '/api/things/%E0%A4%A', 404],
    ['GET', '/api/things', 404],
    ['PATCH', '/api/things/a', 405],
    ['GET', '/api/open/', 404],
    ['GET', '/api/things/a.b', 404],
    ['GET', '/api/things/a%2Fb', 404],
    ['GET', `/api/things/${'x'.repeat(129)}`, 404],
    ['GET', `/api/things/${'x'.repeat(128)}`, 200],
  ];
  for (const [method, path, status, body] of cases) {
    const reply = await call(method, path, { origin: ORIGIN });
    assert.equal(reply.status, status, `${method} ${path}`);
    if (body !== undefined) assert.deepEqual(reply.json, body);
  }
});

test('state changes need one of the server’s origins in any of its spellings; reads need none', async () => {
  const post = (origin?: string) => call('POST', '/api/things/x', origin === undefined ? {} : { origin }, '{}');
  for (const origin of [ORIGIN, `${ORIGIN}/`, 'HTTP://127.0.0.1:8799', 'http://LOCALHOST:8799/']) {
    assert.equal((await post(origin)).status, 200, origin);
  }
  for (const origin of [undefined, 'http://127.0.0.1:8800', 'https://127.0.0.1:8799', 'http://127.0.0.1:8799/app', 'null']) {
    const reply = await post(origin);
    assert.equal(reply.status, 403, String(origin));
    assert.deepEqual(reply.json, { error: 'This request did not come from a Tarsel app or page on this server.' });
  }
  assert.equal((await call('GET', '/api/things/x')).status, 200);
});

test('sessions, refusals and failures: 401 without a session, the refusal as given, a plain sentence for a crash', async () => {
  assert.equal((await call('GET', '/api/things/x', { cookie: '' })).status, 401);
  assert.deepEqual((await call('GET', '/api/open', { cookie: '' })).json, { session: null });
  assert.deepEqual((await call('GET', '/api/open')).json, { session: 'u1' });
  assert.deepEqual(await call('PUT', '/api/refuse', { origin: ORIGIN }), { status: 409, json: { error: 'No.' } });
  const crash = await call('DELETE', '/api/fail', { origin: ORIGIN });
  assert.deepEqual(crash, { status: 500, json: { error: 'The server ran into a problem. Try again.' } });
  assert.equal((await call('POST', '/api/things/x', { origin: ORIGIN }, '[1]')).status, 400);
});

test('a reply, a refusal included, goes out only once the frames before it are written', async () => {
  gate = [];
  try {
    const arrived: string[] = [];
    const replies = [
      call('POST', '/api/things/a', { origin: ORIGIN, 'content-type': 'application/json' }, '{"x":1}').then((r) => (arrived.push('post'), r)),
      call('PUT', '/api/refuse', { origin: ORIGIN }).then((r) => (arrived.push('put'), r)),
    ];
    while (gate.length < 2) await new Promise((resolve) => setTimeout(resolve, 5));
    await new Promise((resolve) => setTimeout(resolve, 20));
    assert.deepEqual(arrived, [], 'both were answered but neither reply was sent');
    for (const send of gate.splice(0)) send();
    const [post, put] = await Promise.all(replies);
    assert.deepEqual([post.status, post.json], [200, { id: 'a', got: { x: 1 } }]);
    assert.deepEqual([put.status, put.json.error], [409, 'No.']);
  } finally {
    gate = undefined;
  }
});
