// The refusals of the bodies whose readers hold more than one rule: the assistant's conversation, a
// teammate's model and working folder, a tool server's variables, and provider keys. Each wrong body gets
// the sentence of its first wrong part and nothing of it is kept.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { Client, tempDir, uniqueEmail } from './helpers.js';
import { startInProcess, type InProcessServer } from './inProcess.js';

let server: InProcessServer;
let owner: Client;
before(async () => {
  server = await startInProcess({});
  owner = new Client(server.base);
  await owner.signUp(uniqueEmail('owner'));
});
after(() => server?.server.close());

type Case = [what: string, body: unknown, status: number, sentence: string];

async function refusals(method: string, target: string, cases: Case[]): Promise<void> {
  for (const [what, body, status, sentence] of cases) {
    const reply = await owner.request(method, target, { body: typeof body === 'string' ? body : JSON.stringify(body) });
    assert.deepEqual([reply.status, reply.json], [status, { error: sentence }], `${target}, ${what}`);
  }
}

test('the assistant’s conversation: its engine and model, between 1 and 16 messages, each with its text and speaker, the user’s last', async () => {
  const user = { role: 'user', content: 'Hi' };
  const CHOOSE = 'Choose an engine and a model.';
  const SPEAKER = 'A message is from the user or the assistant.';
  await refusals('POST', '/api/native-assistant/infer', [
    ['a list', '[]', 400, 'The request must be a JSON object.'],
    ['text', '"hello"', 400, 'The request must be a JSON object.'],
    ['no engine', { model: 'm', messages: [user] }, 400, CHOOSE],
    ['a model that is not text', { instanceId: 'openai', model: 5, messages: [user] }, 400, CHOOSE],
    ['no messages', { instanceId: 'openai', model: 'm' }, 400, 'Send between 1 and 16 messages.'],
    ['an empty list', { instanceId: 'openai', model: 'm', messages: [] }, 400, 'Send between 1 and 16 messages.'],
    ['17 messages', { instanceId: 'openai', model: 'm', messages: Array(17).fill(user) }, 400, 'Send between 1 and 16 messages.'],
    ['a message that is no object', { instanceId: 'openai', model: 'm', messages: ['Hi'] }, 400, 'Every message needs its text.'],
    ['a message without text', { instanceId: 'openai', model: 'm', messages: [{ role: 'user' }] }, 400, 'Every message needs its text.'],
    ['a message from the system', { instanceId: 'openai', model: 'm', messages: [{ role: 'system', content: 'x' }, user] }, 400, SPEAKER],
    // The first wrong message is the one refused.
    ['a speaker before a missing text', { instanceId: 'openai', model: 'm', messages: [{ role: 'tool', content: 'x' }, { role: 'user' }] }, 400, SPEAKER],
    ['the assistant’s last', { instanceId: 'openai', model: 'm', messages: [user, { role: 'assistant', content: 'Yes?' }] }, 400, 'The last message must be the user’s.'],
  ]);
  // A whole conversation gets past the reading, to the engine check.
  const read = await owner.request('POST', '/api/native-assistant/infer', { body: { instanceId: 'nowhere', model: 'm', messages: [user, { role: 'assistant', content: 'Yes?' }, user] } });
  assert.deepEqual([read.status, read.json], [404, { error: 'This server does not offer that engine and model.' }]);
});

test('a teammate’s settings: the model is one this server offers, and the working folder a folder here by its full path', async () => {
  const bot = (await owner.request('POST', '/api/bots', { body: {} })).json.bot;
  const folder = tempDir('tarsel-folder-');
  const CHOOSE = 'Choose an engine and a model.';
  await refusals('PATCH', `/api/bots/${bot.id}`, [
    ['a model that is no object', { modelSelection: 'gpt' }, 400, CHOOSE],
    ['a list', { modelSelection: ['openai', 'm'] }, 400, CHOOSE],
    ['no model', { modelSelection: { instanceId: 'openai' } }, 400, CHOOSE],
    ['an engine not offered', { modelSelection: { instanceId: 'nowhere', model: 'm' } }, 400, 'This server does not offer that engine.'],
    ['a model name too long', { modelSelection: { instanceId: 'openai', model: 'm'.repeat(201) } }, 400, 'That model name is too long.'],
    ['a fallback not offered', { modelFallbacks: [{ instanceId: 'openai', model: 'a' }, { instanceId: 'nowhere', model: 'm' }] }, 400, 'This server does not offer that engine.'],
    ['a folder that is not text', { cwd: 7 }, 400, 'The working folder must be a path.'],
    ['a relative folder', { cwd: 'projects/app' }, 400, 'Choose a folder on this computer by its full path.'],
    ['a folder with a NUL', { cwd: `${folder}\0x` }, 400, 'Choose a folder on this computer by its full path.'],
    ['a folder not there', { cwd: `${folder}/missing` }, 400, 'That folder does not exist on this computer.'],
  ]);
  const changed = await owner.request('PATCH', `/api/bots/${bot.id}`, {
    body: { cwd: `${folder}/./`, modelSelection: { instanceId: 'openai', model: 'gpt-x', extra: 1 } },
  });
  assert.equal(changed.status, 200, changed.text);
  assert.deepEqual([changed.json.bot.cwd, changed.json.bot.modelSelection], [folder, { instanceId: 'openai', model: 'gpt-x' }]);
  assert.equal((await owner.request('PATCH', `/api/bots/${bot.id}`, { body: { cwd: '' } })).json.bot.cwd, undefined, 'an empty path takes the folder away');
});

test('a tool server’s variables and a provider’s key are refused with the sentence of the first wrong one', async () => {
  const launch = { command: '/bin/true' };
  await refusals('POST', '/api/mcp-servers/test', [
    ['variables that are a list', { ...launch, env: ['A=1'] }, 400, 'The variables must be names with values.'],
    ['variables that are null', { ...launch, env: null }, 400, 'The variables must be names with values.'],
    ['65 variables', { ...launch, env: Object.fromEntries(Array.from({ length: 65 }, (_, i) => [`V${i}`, 'x'])) }, 400, 'Give at most 64 variables.'],
    ['a name with a space', { ...launch, env: { GOOD: 'x', 'BAD NAME': 'y' } }, 400, '“BAD NAME” is not a valid variable name.'],
    ['a value that is not text', { ...launch, env: { TOKEN: 42 } }, 400, 'The value of TOKEN must be text of up to 32 KB.'],
    ['a value too long', { ...launch, env: { TOKEN: 'x'.repeat(32_769) } }, 400, 'The value of TOKEN must be text of up to 32 KB.'],
  ]);
  const BAD_KEY = 'That key is not valid: it is too long or holds spaces or control characters.';
  await refusals('PUT', '/api/config', [
    ['an entry that is no object', { providers: { openai: 'sk-1' } }, 400, 'The key must be text.'],
    ['a key that is not text', { providers: { openai: { apiKey: 42 } } }, 400, 'The key must be text.'],
    ['a key with a space inside', { providers: { openai: { apiKey: ' sk 1 ' } } }, 400, BAD_KEY],
    ['a key too long', { providers: { openai: { apiKey: 'k'.repeat(5000) } } }, 400, BAD_KEY],
    ['a provider not offered', { providers: { nowhere: { apiKey: 'k' } } }, 400, 'This server does not offer that provider.'],
  ]);
  await refusals('POST', '/api/custom-providers/fetch-models', [
    ['a key that is not text', { apiKey: 42, baseUrl: 'http://127.0.0.1:9' }, 400, 'The key must be text.'],
    ['a key with a tab', { apiKey: 'a\tb', baseUrl: 'http://127.0.0.1:9' }, 400, BAD_KEY],
  ]);
  const providers = (await owner.request('GET', '/api/providers')).json.providers;
  assert.equal(providers.find((p: any) => p.id === 'openai').configured, false, 'no refused key was kept');
});
