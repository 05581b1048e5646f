// Request bodies read through declared shapes: which refusal a wrong body gets (the first wrong field in the
// shape's order, with that field's sentence, status or code), that a reader's own fault is not a refusal,
// and that names the client chooses all reach the route.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import type http from 'node:http';
import { anything, codeRefusal, entries, fields, filledText, flag, headerFields, queryFields, readBy, refusal, text, wholeNumber, z } from '../src/http/body.js';
import { ApiError } from '../src/http/respond.js';

class Unreadable extends Error {}

const Shape = z
  .object({
    email: anything().refine((value) => typeof value === 'string' && value.includes('@'), codeRefusal('INVALID_EMAIL')),
    name: filledText('Give it a name.', 5, 'Keep the name to 5 characters.', 20),
    secret: text('The secret must be text.').refine((value) => !value.startsWith('sk-'), refusal('Keep secrets out.', 422)),
    on: flag('Turn it on or off.').optional(),
    when: readBy((value) => {
      if (value === 'never') throw new Unreadable('That day does not come.');
      if (value === 'crash') throw new TypeError('a fault of the reader');
      return String(value);
    }, Unreadable),
  })
  .refine((body) => body.name !== body.secret, refusal('The name and the secret must differ.'));

const good = { email: 'a@b.example', name: ' Ana ', secret: 's', when: 'today' };

test('a wrong body is refused for its first wrong field, with that field’s words, status or code', () => {
  const cases: [string, Record<string, unknown>, number, Record<string, unknown>][] = [
    ['a code refusal', { ...good, email: 'nobody', name: '' }, 400, { code: 'INVALID_EMAIL' }],
    ['missing text reads as empty', { ...good, name: undefined }, 400, { error: 'Give it a name.' }],
    ['blank after trimming', { ...good, name: '   ', secret: 7 }, 400, { error: 'Give it a name.' }],
    ['too many characters', { ...good, name: 'Anastasia' }, 400, { error: 'Keep the name to 5 characters.' }],
    ['too many bytes for few characters', { ...good, name: '👩‍👩‍👧‍👦' }, 400, { error: 'Keep the name to 5 characters.' }],
    ['not text', { ...good, secret: null, on: 'yes' }, 400, { error: 'The secret must be text.' }],
    ['a status of its own', { ...good, secret: 'sk-1', on: 'yes' }, 422, { error: 'Keep secrets out.' }],
    ['an optional field given wrong', { ...good, on: 'yes' }, 400, { error: 'Turn it on or off.' }],
    ['a reader’s own refusal', { ...good, when: 'never' }, 400, { error: 'That day does not come.' }],
    ['checks across fields come last', { ...good, name: 's' }, 400, { error: 'The name and the secret must differ.' }],
  ];
  for (const [what, body, status, refused] of cases) {
    assert.throws(
      () => fields(Shape, body),
      (error: unknown) => error instanceof ApiError && error.status === status && assert.deepEqual(error.body, refused) === undefined,
      what,
    );
  }
  assert.deepEqual(fields(Shape, { ...good, extra: 1 }), { email: 'a@b.example', name: 'Ana', secret: 's', when: 'today' });
  // A check on a key the body leaves out still runs, on the value as missing.
  assert.throws(() => fields(z.object({ at: anything().refine((at) => at === 'here', refusal('Say where.', 409)) }), {}), { status: 409, body: { error: 'Say where.' } });
});

test('a fault inside a reader is the server’s, not a refusal that would show its message', () => {
  assert.throws(() => fields(Shape, { ...good, when: 'crash' }), (error: unknown) => error instanceof TypeError && !(error instanceof ApiError));
});

test('an object of names the client chooses keeps every name, "__proto__" too', () => {
  const body = JSON.parse('{"keys":{"__proto__":{"apiKey":"x"},"openai":{"apiKey":"y"}}}');
  assert.deepEqual(
    fields(z.object({ keys: entries('Say which keys.') }), body).keys.map(([name]) => name),
    ['__proto__', 'openai'],
  );
  for (const keys of [[], null, 'x', undefined]) {
    assert.throws(() => fields(z.object({ keys: entries('Say which keys.') }), { keys }), { status: 400, body: { error: 'Say which keys.' } });
  }
});

test('query strings and headers are read like bodies: first values, names every object has, refusals with their sentence', () => {
  const Page = z.object({ limit: wholeNumber('Give a size.', 3, 1).default(20), before: z.string().optional() });
  assert.deepEqual(queryFields(Page, new URLSearchParams('limit=5&limit=x&constructor=1&__proto__=2')), { limit: 5 });
  assert.deepEqual(queryFields(Page, new URLSearchParams('before=m1')), { limit: 20, before: 'm1' });
  for (const limit of ['0', '', '1000', '+5', '5.0', ' 5']) {
    assert.throws(() => queryFields(Page, new URLSearchParams({ limit })), { status: 400, body: { error: 'Give a size.' } }, limit);
  }
  // Only the names the shape lists are read: one that names a property of every object is not a value.
  assert.deepEqual(queryFields(z.object({ toString: z.string().optional() }), new URLSearchParams('')), {});

  const Sent = z.object({ 'x-kind': text('Say the kind.'), 'set-cookie': z.string().optional() });
  const req = (headers: http.IncomingHttpHeaders) => ({ headers }) as http.IncomingMessage;
  assert.deepEqual(headerFields(Sent, req({ 'x-kind': 'a', 'set-cookie': ['one', 'two'] })), { 'x-kind': 'a', 'set-cookie': 'one' });
  assert.throws(() => headerFields(Sent, req({})), { status: 400, body: { error: 'Say the kind.' } });
});
