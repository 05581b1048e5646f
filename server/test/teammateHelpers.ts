// Accounts with an open event stream, teammates on a chosen engine, and sends, as the teammate tests use them.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { EventReader } from './eventReader.js';
import { Client, uniqueEmail } from './helpers.js';

/** The owner of each test server: the first account made there through `account`. */
const owners = new Map<string, Client>();

/**
 * Makes the account a teammate test works in. Tests share a server, and only its first account owns it; the
 * owner shares its providers and grants every later account the machine powers, as on a shared computer whose
 * owner wants that (the owner-only rules themselves are tested on their own).
 */
export async function account(base: string, label: string): Promise<{ client: Client; events: EventReader }> {
  const client = new Client(base);
  assert.equal((await client.signUp(uniqueEmail(label))).status, 200);
  await shareWith(base, client);
  const events = await EventReader.open(base, client.cookie!);
  return { client, events };
}

export async function shareWith(base: string, client: Client): Promise<void> {
  if ((await client.request('GET', '/api/owner-settings')).status === 200) {
    owners.set(base, client);
    return;
  }
  const owner = owners.get(base);
  assert.ok(owner !== undefined, 'the first account of this test server must be made with account()');
  assert.equal((await owner.request('PUT', '/api/owner-settings', { body: { shareProviders: true } })).status, 200);
  const me = (await client.request('GET', '/api/auth/get-session')).json.user.id;
  assert.equal((await owner.request('PUT', `/api/owner-settings/accounts/${me}`, { body: { machinePowers: true } })).status, 200);
}

export async function teammate(client: Client, instanceId: string, model = 'test-model'): Promise<any> {
  const created = await client.request('POST', '/api/bots', { body: {} });
  assert.equal(created.status, 200);
  const patched = await client.request('PATCH', `/api/bots/${created.json.bot.id}`, { body: { modelSelection: { instanceId, model } } });
  assert.equal(patched.status, 200, patched.text);
  return patched.json.bot;
}

export const send = (client: Client, botId: string, text: string, clientIntentId = randomUUID()) =>
  client.request('POST', `/api/bots/${botId}/messages`, { body: { text, clientIntentId } });

/** The text of a streamed reply once its last patch has arrived. */
export async function finalText(events: EventReader, threadId: string, messageId: string, expected: string): Promise<void> {
  await events.waitFor(
    (f) => (f.kind === 'message' || f.kind === 'message.patch') && f.threadId === threadId && f.message.id === messageId && f.message.text === expected,
    `reply "${expected}"`,
  );
}

/** The environment that points the server's providers at a fake one. */
export function providerEnv(base: string): Record<string, string> {
  return {
    OPENAI_API_KEY: 'sk-test-openai-8f3a1c',
    OPENAI_BASE_URL: `${base}/v1`,
    ANTHROPIC_API_KEY: 'sk-ant-test-77d2e9',
    ANTHROPIC_BASE_URL: base,
    ZUV_LOCAL_MODEL_URL: '',
  };
}
