// Provider keys set from the app by the server's owner: used at once without a restart, checked against the
// provider, kept in the data folder for this user only, and never repeated anywhere.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { EventReader } from './eventReader.js';
import { chatReply, FakeProvider } from './fakeProvider.js';
import { Client, uniqueEmail } from './helpers.js';
import { startInProcess, type InProcessServer } from './inProcess.js';
import { send, teammate } from './teammateHelpers.js';

let fake: FakeProvider;
let server: InProcessServer;
before(async () => {
  fake = new FakeProvider();
  await fake.start();
  // Addresses set, keys not: the providers are listed but cannot answer yet.
  server = await startInProcess({}, { OPENAI_BASE_URL: `${fake.base}/v1`, ANTHROPIC_BASE_URL: fake.base });
});
after(async () => {
  await server?.server.close();
  await fake?.stop();
});

const KEY = 'sk-live-from-the-app-5d1c9e';
/** The address of the server's first account, its owner (signed up by the first test). */
let ownerEmail = '';

test('the owner sets a key; the teammate answers through it at once; others may not; the key never comes back', async () => {
  const owner = new Client(server.base);
  ownerEmail = uniqueEmail('owner');
  await owner.signUp(ownerEmail);
  const other = new Client(server.base);
  await other.signUp(uniqueEmail('other'));
  const events = await EventReader.open(server.base, owner.cookie!);

  assert.equal((await owner.request('GET', '/api/user-keys')).status, 401, 'the account scope is not offered');
  assert.equal((await owner.request('GET', '/api/auth/get-session')).status, 200, 'while the session stays valid');
  const before = (await owner.request('GET', '/api/providers')).json.providers;
  assert.deepEqual(before.map((p: any) => [p.id, p.configured]), [['openai', false], ['anthropic', false], ['local', false]]);

  const set = (client: Client, providers: unknown) => client.request('PUT', '/api/config', { body: { providers } });
  const refused = await set(other, { openai: { apiKey: KEY } });
  assert.deepEqual([refused.status, refused.json], [403, { error: 'Only this server’s owner can change its model providers.' }]);
  for (const providers of [{ nope: { apiKey: 'x' } }, { openai: { apiKey: 'has space' } }, { openai: { apiKey: 'k'.repeat(4097) } }, { openai: {} }, 'x']) {
    const reply = await set(owner, providers);
    assert.equal(reply.status, 400, JSON.stringify(providers).slice(0, 40));
    assert.ok(!reply.text.includes('has space'));
  }

  const saved = await set(owner, { openai: { apiKey: ` ${KEY} ` } });
  assert.deepEqual([saved.status, saved.json], [200, { keyCheck: { result: 'ok' } }]);
  const check = fake.calls.at(-1)!;
  assert.deepEqual([check.path, check.headers.authorization], ['/v1/models', `Bearer ${KEY}`]);
  await events.waitFor((f) => f.kind === 'config', 'the config frame');
  const instances = (await owner.request('GET', '/api/instances')).json.instances;
  assert.equal(instances.find((i: any) => i.instanceId === 'openai').snapshot.state, 'available');
  assert.equal((await owner.request('GET', '/api/providers')).json.providers[0].configured, true);

  const bot = await teammate(owner, 'openai', 'gpt-test');
  fake.push(chatReply(['Hello from the new key.']));
  const from = events.frames.length;
  await send(owner, bot.id, 'Hi');
  await events.waitFor((f) => f.kind === 'message.patch' && f.message.text === 'Hello from the new key.', 'the reply', 5000, from);
  assert.equal(fake.calls.at(-1)!.headers.authorization, `Bearer ${KEY}`);

  const file = path.join(server.dataDir, 'providers.json');
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).openai.apiKey, KEY);
  for (const route of ['/api/providers', '/api/instances', '/api/bots?messages=50']) {
    assert.ok(!(await owner.request('GET', route)).text.includes(KEY), route);
  }

  // A key the provider refuses is still kept, and the check says so; an empty key clears it.
  fake.modelsStatus = 401;
  assert.deepEqual((await set(owner, { anthropic: { apiKey: 'sk-ant-wrong' } })).json, { keyCheck: { result: 'invalid_key' } });
  fake.modelsStatus = 200;
  assert.deepEqual((await set(owner, { openai: { apiKey: '' } })).json, {});
  assert.equal((await owner.request('GET', '/api/instances')).json.instances.find((i: any) => i.instanceId === 'openai').snapshot.state, 'unavailable');
  assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).openai.apiKey, undefined);
  events.drop();
});

test('custom providers: models fetched from the service, an engine instance of their own that answers, removed again', async () => {
  const owner = new Client(server.base);
  assert.equal((await owner.signIn(ownerEmail)).status, 200);
  const other = new Client(server.base);
  await other.signUp(uniqueEmail('custom-other'));
  const events = await EventReader.open(server.base, owner.cookie!);

  const fetched = await owner.request('POST', '/api/custom-providers/fetch-models', { body: { baseUrl: `${fake.base}/v1` } });
  assert.deepEqual(fetched.json, { models: ['fake-model'] });
  assert.equal((await other.request('POST', '/api/custom-providers/fetch-models', { body: { baseUrl: `${fake.base}/v1` } })).status, 403);
  assert.equal((await owner.request('POST', '/api/custom-providers/fetch-models', { body: { baseUrl: 'http://127.0.0.1:1/v1' } })).status, 502);

  const custom = { name: 'My server', baseUrl: `${fake.base}/v1`, format: 'openai', models: ['m-one', 'm-two'], apiKey: 'sk-custom-key-77' };
  for (const bad of [
    { ...custom, name: '' },
    { ...custom, baseUrl: `${fake.base}/v1/` },
    { ...custom, baseUrl: 'http://example.com/v1' },
    { ...custom, format: 'other' },
    { ...custom, models: [] },
    { ...custom, models: ['a', 'a'] },
  ]) {
    const reply = await owner.request('POST', '/api/custom-providers', { body: bad });
    assert.equal(reply.status, 400, JSON.stringify(bad).slice(0, 80));
    assert.ok(!reply.text.includes(custom.apiKey));
  }
  assert.equal((await other.request('POST', '/api/custom-providers', { body: custom })).status, 403);
  const added = await owner.request('POST', '/api/custom-providers', { body: custom });
  assert.equal(added.status, 200, added.text);
  assert.equal(added.json.instanceId, added.json.id);
  await events.waitFor((f) => f.kind === 'config', 'the config frame');
  const listed = (await owner.request('GET', '/api/custom-providers')).json.providers;
  assert.deepEqual(listed, [{ id: added.json.id, name: 'My server', baseUrl: `${fake.base}/v1`, format: 'openai', models: ['m-one', 'm-two'], configured: true, instanceId: added.json.id }]);
  const instance = (await owner.request('GET', '/api/instances')).json.instances.find((i: any) => i.instanceId === added.json.id);
  assert.deepEqual([instance.displayName, instance.snapshot.state, instance.models], ['My server', 'available', { default: 'm-one', options: [{ id: 'm-one', label: 'm-one' }, { id: 'm-two', label: 'm-two' }] }]);

  const bot = await teammate(owner, added.json.id, 'm-two');
  fake.push(chatReply(['From my own server.']));
  const from = events.frames.length;
  await send(owner, bot.id, 'Hi');
  await events.waitFor((f) => f.kind === 'message.patch' && f.message.text === 'From my own server.', 'the reply', 5000, from);
  assert.deepEqual([fake.calls.at(-1)!.body.model, fake.calls.at(-1)!.headers.authorization], ['m-two', `Bearer ${custom.apiKey}`]);
  assert.ok(!(await owner.request('GET', '/api/custom-providers')).text.includes(custom.apiKey));

  assert.equal((await other.request('DELETE', `/api/custom-providers/${added.json.id}`)).status, 403);
  assert.deepEqual((await owner.request('DELETE', `/api/custom-providers/${added.json.id}`)).json, { ok: true });
  assert.equal((await owner.request('GET', '/api/instances')).json.instances.some((i: any) => i.instanceId === added.json.id), false);
  assert.deepEqual((await owner.request('GET', '/api/custom-providers')).json.providers, []);
  assert.equal((await owner.request('DELETE', `/api/custom-providers/${added.json.id}`)).status, 404);
  events.drop();
});

test('a key set in the environment is changed there: saving or removing it in the app is refused with 409 and changes nothing', async () => {
  const envKey = 'sk-from-the-environment-41';
  const pinned = await startInProcess({}, { OPENAI_API_KEY: envKey, OPENAI_BASE_URL: `${fake.base}/v1`, ANTHROPIC_BASE_URL: fake.base });
  try {
    const owner = new Client(pinned.base);
    await owner.signUp(uniqueEmail('pinned-owner'));
    const set = (providers: unknown) => owner.request('PUT', '/api/config', { body: { providers } });
    const sentence = "This server's OpenAI-format API key is set by OPENAI_API_KEY in its environment. Change it there.";
    const calls = fake.calls.length;
    for (const providers of [{ openai: { apiKey: 'sk-other-key' } }, { openai: { apiKey: '' } }, { anthropic: { apiKey: 'sk-ant-ok' }, openai: { apiKey: 'sk-x' } }]) {
      const reply = await set(providers);
      assert.deepEqual([reply.status, reply.json], [409, { error: sentence }], JSON.stringify(providers));
      assert.ok(!reply.text.includes(envKey) && !reply.text.includes('sk-other-key'));
    }
    assert.equal(fake.calls.length, calls, 'no key was checked');
    assert.equal(fs.existsSync(path.join(pinned.dataDir, 'providers.json')), false, 'nothing was written');
    const listed = (await owner.request('GET', '/api/providers')).json.providers;
    assert.deepEqual(listed.map((p: any) => [p.id, p.configured]), [['openai', true], ['anthropic', false], ['local', false]]);
    // Another provider's key is still the app's to set.
    const saved = await set({ anthropic: { apiKey: 'sk-ant-from-app' } });
    assert.deepEqual([saved.status, saved.json], [200, { keyCheck: { result: 'ok' } }]);
  } finally {
    await pinned.server.close();
  }
});

test('a teammate made before any provider is put on the first one added in the app and answers through it; the sentence it gave before names the window and is not part of its conversation', async () => {
  const fresh = await startInProcess({}, { OPENAI_BASE_URL: `${fake.base}/v1`, ANTHROPIC_BASE_URL: fake.base });
  try {
    const owner = new Client(fresh.base);
    await owner.signUp(uniqueEmail('early-owner'));
    const events = await EventReader.open(fresh.base, owner.cookie!);
    const bot = (await owner.request('POST', '/api/bots', { body: {} })).json.bot;
    assert.deepEqual(bot.modelSelection, { instanceId: 'openai', model: '' });
    const place = 'Settings → Account → Model providers';

    // No provider yet: the teammate and every engine say where in the window to set one up, never a variable.
    let from = events.frames.length;
    const hello = await send(owner, bot.id, 'Hello?');
    assert.equal(hello.status, 200);
    const setup = await events.waitFor((f) => f.kind === 'message' && f.message.role === 'bot' && f.message.parentId === hello.json.intent.messageId, 'the setup sentence', 5000, from);
    assert.equal(setup.message.text, `No model provider is set up on this server yet: add one in ${place}.`);
    await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the end of the turn', 5000, from);
    const reasons = Object.fromEntries(
      (await owner.request('GET', '/api/instances')).json.instances
        .filter((i: any) => ['openai', 'anthropic', 'local'].includes(i.instanceId))
        .map((i: any) => [i.instanceId, i.snapshot.reason]),
    );
    assert.deepEqual(reasons, {
      openai: `Add a key for the OpenAI-format API in ${place}.`,
      anthropic: `Add a key for the Anthropic-format API in ${place}.`,
      local: `Add a model server running on this computer in ${place}.`,
    });

    // A provider added in the app: the teammate, which had no engine of its own, is put on it and says so to
    // every client, and answers through it at once as its own engine.
    from = events.frames.length;
    const added = await owner.request('POST', '/api/custom-providers', { body: { name: 'Gateway', baseUrl: `${fake.base}/v1`, format: 'openai', models: ['gw-1', 'gw-2'] } });
    assert.equal(added.status, 200, added.text);
    const onGateway = { instanceId: added.json.instanceId, model: 'gw-1' };
    const moved = await events.waitFor((f) => f.kind === 'bot' && f.bot.id === bot.id, 'the teammate on its new engine', 5000, from);
    assert.deepEqual(moved.bot.modelSelection, onGateway);
    const listed = (await owner.request('GET', '/api/bots')).json.bots.find((b: any) => b.id === bot.id);
    assert.deepEqual(listed.modelSelection, onGateway);
    const gateway = (await owner.request('GET', '/api/instances')).json.instances.find((i: any) => i.instanceId === onGateway.instanceId);
    assert.equal(gateway.snapshot.state, 'available', 'the engine its settings now name can answer');
    fake.push(chatReply(['Now I can answer.']));
    const calls = fake.calls.length;
    from = events.frames.length;
    assert.equal((await send(owner, bot.id, 'And now?')).status, 200);
    const reply = await events.waitFor(
      (f) => (f.kind === 'message' || f.kind === 'message.patch') && f.message.text === 'Now I can answer.',
      'the reply through the added provider',
      5000,
      from,
    );
    assert.equal(reply.message.model, undefined, 'its own engine answered, no stand-in');
    await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the end of the turn', 5000, from);
    const call = fake.calls[calls];
    assert.equal(call.body.model, 'gw-1');
    // What the model continues is the person's two lines: the server's sentence was never the teammate's.
    assert.deepEqual(
      call.body.messages.filter((m: any) => m.role !== 'system').map((m: any) => [m.role, m.content]),
      [['user', 'Hello?'], ['user', 'And now?']],
    );
    // Nothing failed: no line says the main model did.
    assert.ok(!events.frames.slice(from).some((f: any) => f.kind === 'message' && f.message.kind === 'activity'));
    // The engine it now has is its own: a key for another provider later changes nothing of it.
    assert.equal((await owner.request('PUT', '/api/config', { body: { providers: { openai: { apiKey: 'sk-later-key' } } } })).status, 200);
    assert.deepEqual((await owner.request('GET', '/api/bots')).json.bots.find((b: any) => b.id === bot.id).modelSelection, onGateway);
    fake.push(chatReply(['Still on the gateway.']));
    from = events.frames.length;
    assert.equal((await send(owner, bot.id, 'Again')).status, 200);
    await events.waitFor(
      (f) => (f.kind === 'message' || f.kind === 'message.patch') && f.message.text === 'Still on the gateway.',
      'the reply on its engine',
      5000,
      from,
    );
    assert.equal(fake.calls.at(-1)!.body.model, 'gw-1');
    events.drop();
  } finally {
    await fresh.server.close();
  }
});

test('a teammate made before its provider had a key is given that provider’s first model once it has one; a chosen engine is never changed', async () => {
  const fresh = await startInProcess({}, { OPENAI_BASE_URL: `${fake.base}/v1`, ANTHROPIC_BASE_URL: fake.base });
  try {
    const owner = new Client(fresh.base);
    await owner.signUp(uniqueEmail('keyless-owner'));
    const early = (await owner.request('POST', '/api/bots', { body: {} })).json.bot;
    assert.deepEqual(early.modelSelection, { instanceId: 'openai', model: '' });
    const chosen = await teammate(owner, 'anthropic', 'claude-haiku-4-5');
    const other = new Client(fresh.base);
    await other.signUp(uniqueEmail('keyless-other'));
    const othersEarly = (await other.request('POST', '/api/bots', { body: {} })).json.bot;

    assert.equal((await owner.request('PUT', '/api/config', { body: { providers: { openai: { apiKey: 'sk-first-key' } } } })).status, 200);
    const selections = async (client: Client) =>
      Object.fromEntries((await client.request('GET', '/api/bots')).json.bots.map((b: any) => [b.id, b.modelSelection]));
    assert.deepEqual(await selections(owner), {
      [early.id]: { instanceId: 'openai', model: 'gpt-4o-mini' },
      [chosen.id]: { instanceId: 'anthropic', model: 'claude-haiku-4-5' },
    });
    assert.deepEqual(await selections(other), { [othersEarly.id]: { instanceId: 'openai', model: 'gpt-4o-mini' } }, 'every account’s');
  } finally {
    await fresh.server.close();
  }
});
