// The pipe to a tool server: a message longer than the limit is passed over, and the request it answered gets
// an error of its own, whatever the place of the message's id; the messages after it arrive as usual.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { StdioTransport, TOO_LARGE_CODE } from '../src/mcp/stdioTransport.js';

const LIMIT = 1000;
const padding = 'x'.repeat(3 * LIMIT);
const LINES = [
  // The id before the long part, after it (with an "id" inside the result that is not the message's), a text id
  // with escapes, and a long notification with no id at all.
  `{"jsonrpc":"2.0","id":1,"result":{"text":"${padding}"}}`,
  `{"result":{"id":999,"text":"${padding}","list":[{"id":5}]},"jsonrpc":"2.0","id":2}`,
  `{"jsonrpc":"2.0","id":"a\\"b}","result":{"text":"${padding}"}}`,
  `{"jsonrpc":"2.0","method":"notifications/message","params":{"text":"${padding}"}}`,
  '{"jsonrpc":"2.0","id":5,"result":{"ok":true}}',
];

// A reader that loses a message would wait for it for ever: the test fails instead.
test('messages over the limit become "too large" errors for their requests, and the messages after them arrive', { timeout: 30_000 }, async () => {
  // The program writes the lines in small pieces, so the limit is passed in the middle of a read.
  const script = `const lines = ${JSON.stringify(LINES)}.join('\\n') + '\\n';
    let at = 0;
    const step = () => { if (at < lines.length) { process.stdout.write(lines.slice(at, at += 333), step); } };
    step();
    process.stdin.resume();`;
  const transport = new StdioTransport({ command: process.execPath, args: ['-e', script], env: {} }, LIMIT);
  const seen: unknown[] = [];
  let done!: () => void;
  const finished = new Promise<void>((r) => (done = r));
  transport.onmessage = (message) => {
    seen.push(message);
    if ((message as { id?: unknown }).id === 5) done();
  };
  transport.onerror = (error) => seen.push(`error: ${error.message}`);
  await transport.start();
  await finished;
  const tooLarge = (id: number | string) => ({ jsonrpc: '2.0', id, error: { code: TOO_LARGE_CODE, message: `The answer was larger than ${LIMIT} bytes.` } });
  assert.deepEqual(seen, [
    tooLarge(1),
    tooLarge(2),
    tooLarge('a"b}'),
    `error: a message larger than ${LIMIT} bytes was passed over`,
    { jsonrpc: '2.0', id: 5, result: { ok: true } },
  ]);
  await transport.close();
});
