// Every declared request shape, the server's and the companion's, walked with wrong input: each refusal is in
// the shape's own words, never the schema library's ("Invalid input: expected string, received undefined").
// The shapes a route builds per request are built by one request each, so that they are walked with what the
// route knows.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { declaredShapes, fields, UNWORDED, z, type Declared, type RequestPart } from '../src/shared/fields.js';
import { ApiError } from '../src/shared/replies.js';
import { BASE as ASSISTANT_OBJECTS } from '../src/assistant/assistantObjects.js';
// The companion's shapes are declared as its modules load.
import '../../companion/src/deviceApi.js';
import '../../companion/src/control.js';
import { Client, uniqueEmail } from './helpers.js';
import { startInProcess, type InProcessServer } from './inProcess.js';

let server: InProcessServer;
let owner: Client;

before(async () => {
  server = await startInProcess({});
  owner = new Client(server.base);
  await owner.signUp(uniqueEmail('shapes'));
  const made = async () => (await owner.request('POST', '/api/bots', { body: {} })).json.bot;
  const [one, two] = [await made(), await made()];
  const room = (await owner.request('POST', '/api/groups', { body: { name: 'Both', memberIds: [one.id, two.id] } })).json.group;
  const routine = (
    await owner.request('POST', '/api/routines', {
      body: { name: 'R', prompt: 'P', botId: one.id, runOn: 'agent', enabled: true, schedule: { type: 'daily', time: '08:00' } },
    })
  ).json.routine;
  // The requests that build the shapes made per request: whatever they answer, the shape was built.
  const builders: [string, string][] = [
    ['POST', '/api/board-tasks'],
    ['POST', '/api/groups'],
    ['PATCH', `/api/groups/${room.id}`],
    ['POST', `/api/groups/${room.id}/messages`],
    ['POST', '/api/routines'],
    ['PATCH', `/api/routines/${routine.id}`],
    ['PATCH', `/api/bots/${one.id}`],
    ['POST', `/api/bots/${one.id}/active-branch`],
    ['POST', `/api/bots/${one.id}/always-allow`],
    ['POST', '/api/webhooks'],
    ['PUT', '/api/account/bots/someone'],
    ['DELETE', `${ASSISTANT_OBJECTS}/key-wraps/key1/${'a'.repeat(64)}`],
    ['POST', '/api/mcp-servers'],
  ];
  for (const [method, target] of builders) {
    const reply = await owner.request(method, target, { body: { unknownKey: 1 } });
    assert.ok(reply.status < 500, `${method} ${target}: ${reply.status} ${reply.text}`);
  }
});
after(() => server?.server.close());

const ZODS_OWN = /Invalid input|Invalid option|expected .* received|Required|Too (big|small)|Unrecognized key|Invalid (string|element|key|union|discriminator)/;
const MARK = '\u0000no sentence';

/** The schema's own parts, as its definition names them. */
function parts(schema: z.ZodType): { type: string; def: any } {
  const def = (schema as any)._zod.def;
  return { type: def.type, def };
}

const JSON_VALUES: unknown[] = [undefined, null, true, 0, -1, 1.5, 2 ** 60, '', ' ', 'x', 'x'.repeat(9000), [], [null], {}, { x: 1 }];
const TEXTS: unknown[] = [undefined, '', ' ', 'x', '-1', '1.5', '99999999999999999999', 'x'.repeat(9000)];
const BYTES: unknown[] = ['', '{', '[]', '"x"', '{}', '{"a":"\\ud800"}', '['.repeat(100) + ']'.repeat(100)].map((text) => Buffer.from(text));

/**
 * Wrong values for the schema out of `plain` (values of every kind a part of the request can hold), and for
 * an object each of its keys given each wrong value of its own (the literal keys that pick a variant kept
 * right), down a few levels.
 */
function wrongValues(schema: z.ZodType, plain: unknown[], depth = 0): unknown[] {
  if (depth > 5) return plain;
  const { type, def } = parts(schema);
  const within = (part: z.ZodType) => wrongValues(part, plain, depth + 1);
  switch (type) {
    case 'optional':
    case 'nullable':
    case 'default':
    case 'prefault':
    case 'nonoptional':
    case 'readonly':
    case 'catch':
      return within(def.innerType);
    case 'pipe':
      return [...within(def.in), ...(parts(def.out).type === 'transform' ? [] : within(def.out))];
    case 'union':
      return [...plain, ...def.options.flatMap(within)];
    case 'intersection':
      return [...within(def.left), ...within(def.right)];
    case 'array':
      return [...plain, ...within(def.element).map((item) => [item])];
    case 'record':
      return [...plain, ...within(def.valueType).map((value) => ({ name: value }))];
    case 'object': {
      const shape: Record<string, z.ZodType> = def.shape;
      const picked: Record<string, unknown> = {};
      for (const [key, field] of Object.entries(shape)) {
        const { type: fieldType, def: fieldDef } = parts(field);
        if (fieldType === 'literal') picked[key] = fieldDef.values[0];
      }
      const out: unknown[] = [...plain, picked];
      for (const [key, field] of Object.entries(shape)) {
        for (const value of within(field)) out.push({ ...picked, [key]: value });
      }
      return out;
    }
    default:
      return plain;
  }
}

const isObject = (value: unknown) => value !== null && typeof value === 'object' && !Array.isArray(value) && !(value instanceof Uint8Array);

/** The wrong inputs of a shape that reads this part of a request: a body and the names of a query or headers are objects. */
function wrongInputs(schema: z.ZodType, reads: RequestPart): unknown[] {
  switch (reads) {
    case 'bytes':
      return BYTES;
    case 'value':
      return wrongValues(schema, JSON_VALUES);
    case 'body':
      return wrongValues(schema, JSON_VALUES).filter(isObject);
    case 'query':
    case 'headers':
      return wrongValues(schema, TEXTS).filter((value) => isObject(value) && Object.values(value as object).every((text) => typeof text === 'string'));
  }
}

/** The refusals of one shape that are not in its own words, and what the client would have been answered. */
function unworded(name: string, shape: z.ZodType, reads: RequestPart): string[] {
  const found = new Set<string>();
  for (const input of wrongInputs(shape, reads)) {
    const result = shape.safeParse(input, { error: () => MARK });
    if (result.success) continue;
    for (const issue of result.error.issues) {
      if (issue.message === MARK || ZODS_OWN.test(issue.message)) found.add(`${name} at ${issue.path.join('.') || '(the whole value)'}: ${issue.code}`);
    }
    try {
      fields(shape as Declared<z.ZodType>, input);
    } catch (error) {
      assert.ok(error instanceof ApiError, `${name}: ${String(error)}`);
      const said = JSON.stringify(error.body);
      if (ZODS_OWN.test(said) || said.includes(UNWORDED)) found.add(`${name} answers ${said}`);
    }
  }
  return [...found];
}

test('every declared request shape refuses wrong input in its own words', () => {
  const shapes = [...declaredShapes()];
  const unbuilt = shapes.filter(([, { shape }]) => shape === undefined).map(([name]) => name);
  assert.deepEqual(unbuilt, [], 'shapes built per request that no request of this test built: add one that builds each');
  const faults = shapes.flatMap(([name, { shape, reads }]) => unworded(name, shape!, reads));
  assert.deepEqual(faults, []);
});
