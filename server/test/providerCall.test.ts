// A provider call over a kept-open connection that the provider closes just as the call goes out is sent once
// more on a new connection; a call the provider really dropped is not sent twice.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { postStreaming } from '../src/engine/chat.js';

/** Answers the first call of each connection; the second call on a connection finds it closed under it. */
let server: net.Server;
let base = '';
let requests = 0;
let hangUpFresh = false;
before(async () => {
  server = net.createServer((socket) => {
    let seen = 0;
    let buffer = '';
    socket.on('data', (chunk) => {
      buffer += chunk.toString('latin1');
      for (;;) {
        const head = buffer.indexOf('\r\n\r\n');
        if (head < 0) return;
        const length = Number(/content-length: (\d+)/i.exec(buffer.slice(0, head))?.[1] ?? 0);
        if (buffer.length < head + 4 + length) return;
        buffer = buffer.slice(head + 4 + length);
        requests++;
        seen++;
        if (seen > 1 || hangUpFresh) {
          socket.destroy();
          return;
        }
        socket.write('HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 16\r\nConnection: keep-alive\r\n\r\ndata: [DONE]\n\n\n\n');
      }
    });
    socket.on('error', () => undefined);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as net.AddressInfo).port}`;
});
after(() => server.close());

async function call(): Promise<string> {
  const res = await postStreaming(`${base}/v1/chat/completions`, {}, { model: 'm' }, new AbortController().signal, 5000);
  let text = '';
  for await (const chunk of res) text += chunk;
  return text;
}

test('a kept-open connection closed under the call: the call goes out again on a new connection, once', async () => {
  assert.equal(await call(), 'data: [DONE]\n\n\n\n');
  const before = requests;
  // The next call takes the kept-open connection, which the provider closes on seeing it.
  assert.equal(await call(), 'data: [DONE]\n\n\n\n');
  assert.equal(requests - before, 2, 'sent on the old connection, then once more on a new one');

  // Now the provider drops every call: the kept-open connection is tried, then one new connection, whose
  // failure is the provider's and ends the call.
  hangUpFresh = true;
  const fresh = requests;
  await assert.rejects(
    postStreaming(`${base}/v1/chat/completions`, {}, { model: 'm' }, new AbortController().signal, 5000),
    { message: 'The model provider could not be reached. Check the server’s network and the provider’s address.' },
  );
  assert.equal(requests - fresh, 2);
});
