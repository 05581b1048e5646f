// Sign-up, sign-in, the session cookie, get-session, the signed-in sessions, and the request guards,
// against the built server as the desktop client speaks to it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { Client, startServer, uniqueEmail, type TestServer } from './helpers.js';

let server: TestServer;
const secrets: string[] = [];

before(async () => {
  server = await startServer();
});
after(async () => {
  await server?.stop();
});

async function signedUp(label: string, password = 'correct horse battery'): Promise<{ client: Client; email: string; userId: string }> {
  const client = new Client(server.base);
  const email = uniqueEmail(label);
  const reply = await client.signUp(email, password);
  assert.equal(reply.status, 200, reply.text);
  secrets.push(password, client.cookie!);
  return { client, email, userId: reply.json.user.id };
}

test('capabilities: password sign-in on, no e-mail codes without a mail transport, no browser providers', async () => {
  const client = new Client(server.base);
  const reply = await client.request('GET', '/api/auth-capabilities', { origin: null, headers: { 'User-Agent': 'tarsel-mac' } });
  assert.equal(reply.status, 200);
  assert.deepEqual(reply.json, { socialProviders: [], appleSignIn: false, emailOtp: false, emailOtpDegraded: false, passwordSignIn: true });
  const send = await client.request('POST', '/api/auth/email-otp/send-verification-otp', { body: { email: uniqueEmail('otp'), type: 'sign-in' } });
  assert.equal(send.status, 404);
  assert.equal(typeof send.json.error, 'string');
});

test('sign-up sets the session cookie the client adopts, and get-session proves it', async () => {
  const client = new Client(server.base);
  const email = uniqueEmail('signup');
  const reply = await client.signUp(email);
  assert.equal(reply.status, 200);
  const [setCookie, ...more] = reply.headers.getSetCookie();
  assert.equal(more.length, 0);
  const attributes = setCookie.split(';').map((a) => a.trim());
  assert.match(attributes[0], /^better-auth\.session_token=[A-Za-z0-9_-]{43}$/);
  assert.ok(attributes.includes('Path=/') && attributes.includes('HttpOnly') && attributes.includes('SameSite=Lax'), setCookie);
  assert.ok(!attributes.some((a) => /^(Secure|Domain=)/i.test(a)), setCookie);
  secrets.push(client.cookie!);

  const session = await client.request('GET', '/api/auth/get-session');
  assert.equal(session.status, 200);
  assert.equal(session.json.session.userId, session.json.user.id);
  assert.equal(session.json.user.id, reply.json.user.id);
  assert.match(session.json.user.id, /^[A-Za-z0-9_-]+$/);
  assert.equal(session.json.user.email, email);

  // Signed out, or a cookie that names no session: the JSON literal null.
  for (const cookie of [null, 'not-a-session', '']) {
    const none = await client.request('GET', '/api/auth/get-session', { cookie });
    assert.equal(none.status, 200, String(cookie));
    assert.equal(none.text, 'null', String(cookie));
  }
});

test('sign-up refusals: the codes and sentences the client shows, and no cookie', async () => {
  const { email } = await signedUp('taken');
  const client = new Client(server.base);
  const cases: [unknown, number, object][] = [
    [{ email: 'not-an-address', password: 'long enough pw', name: 'x' }, 400, { code: 'INVALID_EMAIL' }],
    [{ password: 'long enough pw' }, 400, { code: 'INVALID_EMAIL' }],
    [{ email: uniqueEmail('short'), password: 'seven77' }, 400, { error: 'Use a password of 8 to 128 characters.' }],
    [{ email: uniqueEmail('long'), password: 'x'.repeat(129) }, 400, { error: 'Use a password of 8 to 128 characters.' }],
    [{ email: uniqueEmail('nopw') }, 400, { error: 'Enter your password.' }],
    [{ email: ` ${email.toUpperCase()} `, password: 'another password' }, 409, { error: 'An account with this email already exists. Sign in instead.' }],
  ];
  for (const [body, status, expected] of cases) {
    const reply = await client.request('POST', '/api/auth/sign-up/email', { body });
    assert.equal(reply.status, status, JSON.stringify(body));
    assert.deepEqual(reply.json, expected, JSON.stringify(body));
    assert.equal(reply.headers.getSetCookie().length, 0);
  }
});

test('sign-in: the right password opens a new session; a wrong one or an unknown address answers 401', async () => {
  const { email, userId } = await signedUp('signin', 'first password 1');
  const client = new Client(server.base);
  for (const [address, password] of [
    [email, 'first password 2'],
    [uniqueEmail('nobody'), 'first password 1'],
  ]) {
    const refused = await client.signIn(address, password);
    assert.equal(refused.status, 401);
    assert.equal(refused.json.error, 'Email or password is incorrect.');
    assert.equal(refused.headers.getSetCookie().length, 0);
  }
  // The client trims the address; letter case does not matter.
  const ok = await client.signIn(`  ${email.toUpperCase()}\n`, 'first password 1');
  assert.equal(ok.status, 200);
  secrets.push(client.cookie!);
  const session = await client.request('GET', '/api/auth/get-session');
  assert.equal(session.json.user.id, userId);
  assert.equal(session.json.session.userAgent, 'tarsel-mac');
});

test('repeated failed sign-ins are slowed down, for the right password too; other accounts are not', async () => {
  const { email } = await signedUp('throttle', 'the right password');
  const client = new Client(server.base);
  for (let i = 0; i < 5; i++) assert.equal((await client.signIn(email, `wrong ${i}`)).status, 401);
  const held = await client.signIn(email, 'the right password');
  assert.equal(held.status, 429);
  assert.match(held.json.error, /^Too many sign-in attempts\. Wait \d+ seconds and try again\.$/);
  const wait = Number(held.headers.get('retry-after'));
  assert.ok(wait >= 1 && wait <= 2, `waits ${wait} s`);
  // Another address is not held up.
  const other = await signedUp('throttle-other', 'the other password');
  assert.equal((await new Client(server.base).signIn(other.email, 'the other password')).status, 200);
});

test('wrong passwords sent all at once: no more than five reach the password check', async () => {
  const { email } = await signedUp('parallel', 'the right password');
  const replies = await Promise.all(Array.from({ length: 40 }, (_, i) => new Client(server.base).signIn(email, `wrong ${i}`)));
  const statuses = replies.map((r) => r.status);
  // Five are free; on a slow machine the 1 s and 2 s waits after them may pass while the others arrive.
  const checked = statuses.filter((s) => s === 401).length;
  assert.ok(checked >= 5 && checked <= 7, `${checked} reached the password check`);
  assert.equal(statuses.filter((s) => s === 429).length, 40 - checked);
  const bystander = await signedUp('parallel-bystander', 'the bystander password');
  assert.equal((await new Client(server.base).signIn(bystander.email, 'the bystander password')).status, 200);
});

test('signed-in sessions: listed with the current one marked, revoked one by one or all others', async () => {
  const a = await signedUp('sessions');
  const b = new Client(server.base);
  const c = new Client(server.base);
  assert.equal((await b.signIn(a.email)).status, 200);
  assert.equal((await c.signIn(a.email)).status, 200);
  secrets.push(b.cookie!, c.cookie!);
  const stranger = await signedUp('stranger');

  const list = await a.client.request('GET', '/api/auth/list-sessions');
  assert.equal(list.status, 200);
  assert.ok(Array.isArray(list.json));
  assert.equal(list.json.length, 3);
  for (const s of list.json) {
    assert.deepEqual(Object.keys(s).sort(), ['createdAt', 'current', 'id', 'updatedAt', 'userAgent']);
    assert.ok(!Number.isNaN(Date.parse(s.createdAt)) && typeof s.createdAt === 'string');
    assert.equal(s.userAgent, 'tarsel-mac');
  }
  const current = list.json.filter((s: any) => s.current);
  assert.equal(current.length, 1);
  const bId = (await b.request('GET', '/api/auth/get-session')).json.session.id;
  const cId = (await c.request('GET', '/api/auth/get-session')).json.session.id;
  assert.ok(!list.json.some((s: any) => s.current && (s.id === bId || s.id === cId)));
  assert.ok(!JSON.stringify(list.json).includes(a.client.cookie!), 'no token in the list');

  // Another account's session cannot be signed out from here.
  const strangerId = (await stranger.client.request('GET', '/api/auth/get-session')).json.session.id;
  const foreign = await a.client.request('POST', '/api/auth/revoke-session', { body: { sessionId: strangerId } });
  assert.equal(foreign.status, 404);
  assert.equal((await stranger.client.request('GET', '/api/auth/get-session')).json.user.id, stranger.userId);
  assert.equal((await a.client.request('POST', '/api/auth/revoke-session', { body: {} })).status, 400);

  const revoked = await a.client.request('POST', '/api/auth/revoke-session', { body: { sessionId: bId } });
  assert.deepEqual([revoked.status, revoked.json], [200, { status: true }]);
  assert.equal((await b.request('GET', '/api/auth/get-session')).text, 'null');
  const gone = await b.request('GET', '/api/auth/list-sessions');
  assert.equal(gone.status, 401);
  assert.equal(typeof gone.json.error, 'string');

  const others = await a.client.request('POST', '/api/auth/revoke-other-sessions', { body: {} });
  assert.deepEqual([others.status, others.json], [200, { status: true }]);
  assert.equal((await c.request('GET', '/api/auth/get-session')).text, 'null');
  const left = await a.client.request('GET', '/api/auth/list-sessions');
  assert.deepEqual(left.json.map((s: any) => s.current), [true]);

  // Signing out the current session itself ends it.
  const self = await a.client.request('POST', '/api/auth/revoke-session', { body: { sessionId: left.json[0].id } });
  assert.equal(self.status, 200);
  assert.equal((await a.client.request('GET', '/api/auth/list-sessions')).status, 401);
});

test('the linked sign-in methods: one e-mail credential, only for a signed-in account', async () => {
  const { client } = await signedUp('methods');
  const listed = await client.request('GET', '/api/auth/list-accounts');
  assert.equal(listed.status, 200);
  assert.deepEqual(listed.json, [{ providerId: 'credential' }]);
  const stranger = new Client(server.base);
  assert.equal((await stranger.request('GET', '/api/auth/list-accounts')).status, 401);
});

test('the account name: trimmed, 1 to 60 user-perceived characters', async () => {
  const { client } = await signedUp('rename');
  const family = '👨‍👩‍👧';
  for (const [name, status, stored] of [
    ['  Ada Lovelace \n', 200, 'Ada Lovelace'],
    [family.repeat(60), 200, family.repeat(60)],
    [family.repeat(61), 400, undefined],
    ['a' + '\u0301'.repeat(20_000), 400, undefined],
    ['   ', 400, undefined],
    [42, 400, undefined],
  ] as const) {
    const reply = await client.request('POST', '/api/auth/update-user', { body: { name } });
    assert.equal(reply.status, status, String(name));
    if (stored !== undefined) assert.equal((await client.request('GET', '/api/auth/get-session')).json.user.name, stored);
  }
});

test('sign-up names follow the rename rule; the address the desktop sends as the name is never refused', async () => {
  const long = `${'x'.repeat(70)}@example.test`;
  const cases: [string, unknown, number, string?][] = [
    [uniqueEmail('named'), '  Grace Hopper ', 200, 'Grace Hopper'],
    [uniqueEmail('huge'), 'a' + '\u0301'.repeat(20_000), 400],
    [uniqueEmail('toolong'), 'n'.repeat(61), 400],
    [long, long, 200, 'x'.repeat(60)],
  ];
  for (const [email, name, status, stored] of cases) {
    const client = new Client(server.base);
    const reply = await client.request('POST', '/api/auth/sign-up/email', { body: { email, password: 'correct horse battery', name }, cookie: null });
    assert.equal(reply.status, status, String(name).slice(0, 20));
    if (status === 400) assert.deepEqual(reply.json, { error: 'Use a name of 1 to 60 characters.' });
    if (stored !== undefined) assert.equal(reply.json.user.name, stored);
  }
});

test('state-changing requests need this server\'s origin; reads do not', async () => {
  const { client, email } = await signedUp('origin');
  const port = new URL(server.base).port;
  const refusal = { error: 'This request did not come from a Tarsel app or page on this server.' };
  for (const origin of [null, 'http://evil.test', `http://127.0.0.1:${Number(port) + 1}`, `https://127.0.0.1:${port}`, 'null', `http://127.0.0.1:${port}/app`]) {
    const reply = await client.request('POST', '/api/auth/update-user', { body: { name: 'x' }, origin });
    assert.equal(reply.status, 403, String(origin));
    assert.deepEqual(reply.json, refusal);
    const signIn = await new Client(server.base).request('POST', '/api/auth/sign-in/email', {
      body: { email, password: 'correct horse battery' },
      origin,
    });
    assert.equal(signIn.status, 403, String(origin));
    assert.equal(signIn.headers.getSetCookie().length, 0);
  }
  // The origin as the user may have typed it: other letter case, a trailing "/", localhost for 127.0.0.1.
  for (const origin of [`http://127.0.0.1:${port}/`, `HTTP://LOCALHOST:${port}`, `http://localhost:${port}/`]) {
    const reply = await client.request('POST', '/api/auth/update-user', { body: { name: 'Origin Ok' }, origin });
    assert.equal(reply.status, 200, origin);
  }
  assert.equal((await client.request('GET', '/api/auth/list-sessions', { origin: null })).status, 200);
});

test('request bodies: size-limited, JSON objects only', async () => {
  const client = new Client(server.base);
  const big = await client.request('POST', '/api/auth/sign-in/email', {
    body: JSON.stringify({ email: 'a@b.test', password: 'x'.repeat(1_100_000) }),
  });
  assert.equal(big.status, 413);
  assert.equal(big.json.error, 'That request is too large.');
  for (const body of ['{"email":', '[1,2]', '"text"']) {
    const reply = await client.request('POST', '/api/auth/sign-in/email', { body });
    assert.equal(reply.status, 400, body);
    assert.equal(typeof reply.json.error, 'string');
  }
});

test('nothing the server printed holds a password or a session token', () => {
  const output = server.program.output();
  assert.ok(secrets.length > 10);
  for (const secret of secrets) assert.ok(!output.includes(secret), 'a secret reached the log');
});

test('with password sign-in turned off, the password routes answer 410 and the capabilities say so', async () => {
  const off = await startServer({ ZUV_PASSWORD_SIGNIN: 'off' });
  try {
    const client = new Client(off.base);
    const caps = await client.request('GET', '/api/auth-capabilities', { origin: null });
    assert.equal(caps.json.passwordSignIn, false);
    for (const reply of [await client.signUp(uniqueEmail('off')), await client.signIn(uniqueEmail('off'))]) {
      assert.equal(reply.status, 410);
      assert.equal(typeof reply.json.error, 'string');
      assert.equal(reply.headers.getSetCookie().length, 0);
    }
  } finally {
    await off.stop();
  }
});
