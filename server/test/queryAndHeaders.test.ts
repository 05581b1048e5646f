// What a request carries beside its body: the query string and the headers each route reads. Every wrong
// value is refused with that route's own sentence and status, after the checks that come before it (the
// teammate, the conversation, the calendar); absent values take the route's default.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Client, tempDir, uniqueEmail } from './helpers.js';
import { startInProcess, type InProcessServer } from './inProcess.js';

const ICS = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Tarsel tests//EN', 'X-WR-CALNAME:Work', 'END:VCALENDAR', ''].join('\r\n');

let server: InProcessServer;
let client: Client;
let bot: { id: string; threadId: string };
before(async () => {
  const file = path.join(tempDir('tarsel-readers-'), 'work.ics');
  fs.writeFileSync(file, ICS);
  server = await startInProcess({}, {}, undefined, { calendarIcs: file });
  client = new Client(server.base);
  await client.signUp(uniqueEmail('readers'));
  bot = (await client.request('POST', '/api/bots', { body: {} })).json.bot;
});
after(() => server?.server.close());

const PAGE = 'The page size must be a whole number.';

test('query values: each wrong one gets its route’s sentence and status; the checks before it come first', async () => {
  const thread = `/api/threads/${bot.threadId}`;
  const day = '/api/calendar/day?calendarId=local';
  const cases: [string, number, string?][] = [
    ['/api/feedback/requests?sort=old', 400, 'Sort the requests by top or new.'],
    ['/api/feedback/requests?sort=', 400, 'Sort the requests by top or new.'],
    ['/api/feedback/requests?sort=TOP', 400, 'Sort the requests by top or new.'],
    [`${thread}/export?format=pdf`, 400, 'Export as md or json.'],
    ['/api/threads/t_gone/export?format=pdf', 404, 'That conversation is no longer on your account.'],
    [`${thread}/messages?limit=0`, 400, PAGE],
    [`${thread}/messages?limit=-1`, 400, PAGE],
    [`${thread}/messages?limit=1.5`, 400, PAGE],
    [`${thread}/messages?limit=1e3`, 400, PAGE],
    [`${thread}/messages?limit=%201`, 400, PAGE],
    [`${thread}/messages?limit=`, 400, PAGE],
    [`${thread}/messages?limit=1234567`, 400, PAGE],
    ['/api/search?q=hello&limit=ten', 400, PAGE],
    ['/api/bots?messages=x', 400, 'The number of messages must be a whole number.'],
    ['/api/bots?messages=-1', 400, 'The number of messages must be a whole number.'],
    [`/api/bots/${bot.id}/why?limit=101`, 400, 'The limit must be a whole number from 1 to 100.'],
    [`/api/bots/${bot.id}/why?limit=0`, 400, 'The limit must be a whole number from 1 to 100.'],
    [`/api/bots/${bot.id}/audit?limit=201`, 400, 'The limit must be a whole number from 1 to 200.'],
    ['/api/bots/b_gone/why?limit=0', 404],
    [`/api/bots/${bot.id}/cards/c_any/answer`, 400, 'Name the conversation of the welcome question.'],
    ['/api/calendar/day?calendarId=other&date=someday', 404, 'That calendar is not on this server.'],
    ['/api/calendar/day?date=2026-03-04&timeZone=UTC', 404, 'That calendar is not on this server.'],
    [`${day}&date=2026-02-30&timeZone=UTC`, 400, 'Give the day as YYYY-MM-DD.'],
    [`${day}&timeZone=UTC`, 400, 'Give the day as YYYY-MM-DD.'],
    [`${day}&date=2026-03-04&timeZone=Mars%2FBase`, 400, 'That time zone is not known.'],
    [`${day}&date=2026-03-04`, 400, 'That time zone is not known.'],
  ];
  for (const [target, status, sentence] of cases) {
    const reply = await client.request('GET', target);
    assert.equal(reply.status, status, `${target}: ${reply.text}`);
    if (sentence !== undefined) assert.deepEqual(reply.json, { error: sentence }, target);
  }
});

test('query values: the defaults, the first of a repeated name, caps on sizes, and a short needle that reads no size', async () => {
  const thread = `/api/threads/${bot.threadId}`;
  const ok = async (target: string) => {
    const reply = await client.request('GET', target);
    assert.equal(reply.status, 200, `${target}: ${reply.text}`);
    return reply.json;
  };
  await ok('/api/feedback/requests');
  await ok('/api/feedback/requests?sort=new&sort=old');
  assert.equal((await ok(`${thread}/messages?limit=9999`)).hasMore, false);
  assert.equal((await ok(`${thread}/messages`)).hasMore, undefined, 'no size asks for the whole thread');
  assert.deepEqual(await ok('/api/search?q=h&limit=ten'), { hits: [] });
  const fleet = await ok('/api/bots?messages=');
  assert.equal(fleet.bots[0].messages, undefined, 'a blank count asks for no messages');
  assert.ok((await ok('/api/bots?messages=2')).bots[0].messages.length >= 1);
  await ok(`/api/bots/${bot.id}/audit?limit=200`);
  const agenda = await ok('/api/calendar/day?calendarId=local&date=2026-03-04&timeZone=Europe%2FBerlin&calendarId=other');
  assert.deepEqual([agenda.calendarId, agenda.date, agenda.timeZone], ['local', '2026-03-04', 'Europe/Berlin']);
});

test('headers: the install id, the image type of an upload and the assistant’s blobs are read with their sentences', async () => {
  const register = (headers: Record<string, string>) => client.request('POST', '/api/devices/register', { body: {}, headers });
  for (const installId of [undefined, '', 'not-a-uuid', '0f8c3e2a-5b1d-4c6e-9a7f-2d3b4c5e6f7']) {
    const reply = await register(installId === undefined ? {} : { 'X-Tarsel-Install-Id': installId });
    assert.deepEqual([reply.status, reply.json], [400, { error: 'This app did not send a valid install id.' }], String(installId));
  }
  const upper = await register({ 'X-Tarsel-Install-Id': '0F8C3E2A-5B1D-4C6E-9A7F-2D3B4C5E6F70' });
  assert.equal(upper.status, 200, upper.text);
  assert.equal((await register({ 'X-Tarsel-Install-Id': '0f8c3e2a-5b1d-4c6e-9a7f-2d3b4c5e6f70' })).json.deviceId, upper.json.deviceId, 'one install in either case');

  const upload = (type: string | undefined) =>
    fetch(`${server.base}/api/attachments`, {
      method: 'POST',
      headers: { Cookie: `better-auth.session_token=${client.cookie}`, Origin: server.base, ...(type === undefined ? {} : { 'Content-Type': type }) },
      body: type === undefined ? undefined : new Uint8Array(0),
    });
  // Names every object has ("constructor", "toString") are no image types either.
  for (const type of [undefined, 'text/plain', 'image/svg+xml', 'constructor', 'toString', '__proto__']) {
    const reply = await upload(type);
    assert.deepEqual([reply.status, await reply.json()], [415, { error: 'Only PNG, JPEG, GIF and WebP images can be attached.' }], String(type));
  }
  const empty = await upload('IMAGE/PNG; name=x');
  assert.deepEqual([empty.status, await empty.json()], [400, { error: 'The image is empty.' }]);

  const objects = '/api/workspace/drive-visible/assistant-objects';
  const segment = `${objects}/segments/AAAAAAAAAAAAAAAAAAAAAA/AAAAAAAAAAAAAAAAAAAAAA/1`;
  const blob = (target: string, headers: Record<string, string>, body: string) =>
    fetch(server.base + target, { method: 'POST', headers: { Cookie: `better-auth.session_token=${client.cookie}`, Origin: server.base, ...headers }, body });
  for (const previous of [undefined, '', 'Genesis', 'a'.repeat(63), 'A'.repeat(64)]) {
    const reply = await blob(segment, { 'Content-Type': 'application/octet-stream', ...(previous === undefined ? {} : { 'X-Tarsel-Assistant-Previous-Hash': previous }) }, 'x');
    assert.deepEqual([reply.status, await reply.json()], [400, { error: 'The segment names no previous hash.' }], String(previous));
  }
  const unlabelled = await blob(segment, { 'Content-Type': 'text/plain', 'X-Tarsel-Assistant-Previous-Hash': 'genesis' }, 'x');
  assert.deepEqual([unlabelled.status, await unlabelled.json()], [415, { error: 'Send the object as application/octet-stream.' }]);

  const sealed = { v: 2, keyEpoch: 1, accountScope: 's', threadId: 't', eventId: 'AAAAAAAAAAAAAAAAAAAAAA', nonce: 'n', ciphertext: 'c', tag: 't', ciphertextHash: 'h' };
  const envelopes: [string, string][] = [
    ['not JSON', '{'],
    ['a list', '[]'],
    ['null', 'null'],
    ['another version', JSON.stringify({ ...sealed, v: 1 })],
    ['a part missing', JSON.stringify({ ...sealed, nonce: undefined })],
    ['a part null', JSON.stringify({ ...sealed, tag: null })],
    ['an event id not canonical', JSON.stringify({ ...sealed, eventId: 'AAAAAAAAAAAAAAAAAAAAAB' })],
    ['a hash not text', JSON.stringify({ ...sealed, ciphertextHash: 7 })],
  ];
  for (const [what, body] of envelopes) {
    const reply = await blob(objects, { 'Content-Type': 'application/json' }, body);
    assert.deepEqual([reply.status, await reply.json()], [400, { error: 'That is not an assistant envelope.' }], what);
  }
  const stored = await blob(objects, { 'Content-Type': 'application/json' }, JSON.stringify(sealed));
  assert.deepEqual([stored.status, (await stored.json()).eventId], [200, sealed.eventId]);
});
