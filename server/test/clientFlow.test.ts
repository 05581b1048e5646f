// The desktop client's whole sign-in, in its order and with its headers: capabilities, sign-up, adopting the
// cookie, proving it with get-session, registering the install id; then a later password sign-in of the same
// install, and the room-send health preflight with the cookie.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { Client, startServer, uniqueEmail } from './helpers.js';

test('sign-up, identity, install registration and a later sign-in, as the desktop client sends them', async () => {
  const server = await startServer({ ZUV_PASSWORD_SIGNIN: 'on', ZUV_DESKTOP_APP: 'true' });
  try {
    // The origin exactly as a user may type it: with a final "/".
    const typedOrigin = `${server.base}/`;
    const client = new Client(server.base);
    const installId = randomUUID();
    const email = uniqueEmail('flow');

    const caps = await client.request('GET', '/api/auth-capabilities', { origin: null, cookie: null, headers: { 'User-Agent': 'tarsel-mac' } });
    assert.equal(caps.json.passwordSignIn, true);

    const signUp = await client.request('POST', '/api/auth/sign-up/email', {
      origin: typedOrigin,
      cookie: null,
      headers: { 'User-Agent': 'tarsel-mac' },
      body: { email, password: 'a long enough password', name: email },
    });
    assert.equal(signUp.status, 200);
    client.cookie = Client.sessionCookie(signUp);
    assert.ok(client.cookie);

    const identity = await client.request('GET', '/api/auth/get-session', { origin: typedOrigin });
    assert.equal(identity.json.session.userId, identity.json.user.id);
    assert.equal(identity.json.user.id.trim(), identity.json.user.id);

    const registered = await client.request('POST', '/api/devices/register', {
      origin: typedOrigin,
      body: {},
      headers: { 'X-Tarsel-Install-Id': installId },
    });
    assert.equal(registered.status, 200);

    // Signed in again later from the same install: still one device, now holding the new session.
    const later = new Client(server.base);
    const signIn = await later.request('POST', '/api/auth/sign-in/email', {
      origin: typedOrigin,
      cookie: null,
      headers: { 'User-Agent': 'tarsel-mac' },
      body: { email, password: 'a long enough password', name: 'Tarsel Desktop' },
    });
    assert.equal(signIn.status, 200);
    later.cookie = Client.sessionCookie(signIn);
    assert.notEqual(later.cookie, client.cookie);
    assert.equal((await later.request('GET', '/api/auth/get-session')).json.user.id, identity.json.user.id);
    await later.request('POST', '/api/devices/register', { origin: typedOrigin, body: {}, headers: { 'X-Tarsel-Install-Id': installId } });
    const devices = (await later.request('GET', '/api/devices')).json.devices;
    assert.deepEqual(
      devices.map((d: any) => [d.identity, d.installId]),
      [['install', installId]],
    );

    // Health answers the same with the cookie (room-send preflight) as without.
    const bare = await fetch(`${server.base}/api/health`);
    const withCookie = await fetch(`${server.base}/api/health`, {
      headers: { Cookie: `better-auth.session_token=${later.cookie}`, 'Cache-Control': 'no-cache, no-store' },
    });
    assert.equal(withCookie.status, 200);
    assert.deepEqual(await withCookie.json(), await bare.json());
  } finally {
    await server.stop();
  }
});
