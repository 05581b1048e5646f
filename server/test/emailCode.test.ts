// E-mail sign-in codes: through a real SMTP exchange with the built server, and their limits in time
// against the code store with a controlled clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import tls from 'node:tls';
import path from 'node:path';
import { EmailCodes, type Mailer } from '../src/auth/emailCodes.js';
import { openDatabase } from '../src/database.js';
import { ApiError } from '../src/http/respond.js';
import { Client, runToExit, startServer, tempDir, uniqueEmail } from './helpers.js';

/** A loopback SMTP relay that accepts every message and keeps it. */
async function fakeSmtp(): Promise<{ port: number; messages: string[]; close(): void }> {
  const messages: string[] = [];
  const server = net.createServer((socket) => {
    socket.write('220 fake ESMTP\r\n');
    let buffer = '';
    let data: string | undefined;
    socket.on('data', (chunk) => {
      buffer += chunk.toString('utf8');
      for (let i = buffer.indexOf('\r\n'); i >= 0; i = buffer.indexOf('\r\n')) {
        const line = buffer.slice(0, i);
        buffer = buffer.slice(i + 2);
        if (data !== undefined) {
          if (line === '.') {
            messages.push(data);
            data = undefined;
            socket.write('250 queued\r\n');
          } else {
            data += line + '\n';
          }
          continue;
        }
        const verb = line.slice(0, 4).toUpperCase();
        if (verb === 'EHLO' || verb === 'HELO') socket.write('250 fake\r\n');
        else if (verb === 'DATA') {
          data = '';
          socket.write('354 go on\r\n');
        } else if (verb === 'QUIT') socket.end('221 bye\r\n');
        else socket.write('250 ok\r\n');
      }
    });
    socket.on('error', () => {});
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { port: (server.address() as net.AddressInfo).port, messages, close: () => server.close() };
}

function codeIn(message: string): string {
  const match = /sign-in code is ([A-Z0-9]{8})\b/.exec(message);
  assert.ok(match, 'the mail carries a code');
  return match[1];
}

test('a mail transport turns on e-mail codes: one is mailed, signs in once and creates the account', async () => {
  const smtp = await fakeSmtp();
  const server = await startServer({ ZUV_SMTP_URL: `smtp://127.0.0.1:${smtp.port}`, ZUV_MAIL_FROM: 'Tarsel <tarsel@example.test>' });
  try {
    const client = new Client(server.base);
    assert.equal((await client.request('GET', '/api/auth-capabilities', { origin: null })).json.emailOtp, true);

    const email = uniqueEmail('code');
    const sent = await client.request('POST', '/api/auth/email-otp/send-verification-otp', { body: { email: ` ${email} `, type: 'sign-in' } });
    assert.equal(sent.status, 200);
    assert.equal(typeof sent.json, 'object');
    assert.equal(smtp.messages.length, 1);
    assert.match(smtp.messages[0], new RegExp(`^To: ${email}$`, 'm'));
    const code = codeIn(smtp.messages[0]);

    // Asking again at once is refused with the cool-down, worded by the client from the code.
    const again = await client.request('POST', '/api/auth/email-otp/send-verification-otp', { body: { email, type: 'sign-in' } });
    assert.equal(again.json.code, 'RESEND_COOLDOWN');
    assert.ok(again.json.retryAfterSeconds >= 1 && again.json.retryAfterSeconds <= 30);
    assert.equal(again.json.error, undefined);
    assert.equal(smtp.messages.length, 1);

    const wrong = await client.request('POST', '/api/auth/sign-in/email-otp', { body: { email, otp: code === 'AAAAAAAA' ? 'BBBBBBBB' : 'AAAAAAAA', name: 'x' } });
    assert.deepEqual([wrong.status, wrong.json], [400, { code: 'INVALID_OTP' }]);

    const ok = await client.request('POST', '/api/auth/sign-in/email-otp', {
      body: { email, otp: code.toLowerCase(), name: email.split('@')[0] },
      headers: { 'User-Agent': 'tarsel-mac' },
    });
    assert.equal(ok.status, 200, ok.text);
    client.cookie = Client.sessionCookie(ok);
    const session = await client.request('GET', '/api/auth/get-session');
    assert.equal(session.json.user.email, email);
    assert.equal(session.json.user.name, email.split('@')[0]);

    const reused = await new Client(server.base).request('POST', '/api/auth/sign-in/email-otp', { body: { email, otp: code, name: 'x' } });
    assert.deepEqual([reused.status, reused.json], [400, { code: 'INVALID_OTP' }]);
    assert.ok(!server.program.output().includes(code), 'the code reached the log');
  } finally {
    await server.stop();
    smtp.close();
  }
});

test('code limits: five guesses, ten minutes, a resend cool-down, five mails an hour, a failed mail', async () => {
  const db = await openDatabase(path.join(tempDir(), ''));
  let now = 1_800_000_000_000;
  const mailed: string[] = [];
  let mailFails = false;
  const mailer: Mailer = {
    async send(_to, _subject, text) {
      if (mailFails) throw new Error('relay down');
      mailed.push(text);
    },
  };
  const codes = new EmailCodes(db, mailer, () => now);
  const refusal = (fn: () => unknown): Record<string, unknown> => {
    try {
      fn();
    } catch (error) {
      assert.ok(error instanceof ApiError);
      return error.body;
    }
    assert.fail('not refused');
  };
  const refusalAsync = async (fn: () => Promise<unknown>): Promise<Record<string, unknown>> => {
    try {
      await fn();
    } catch (error) {
      assert.ok(error instanceof ApiError);
      return error.body;
    }
    assert.fail('not refused');
  };
  try {
    const a = 'a@example.test';
    await codes.send(a);
    const code = codeIn(mailed.at(-1)!);
    for (let i = 0; i < 4; i++) assert.deepEqual(refusal(() => codes.verify(a, 'ZZZZZZZ' + i)), { code: 'INVALID_OTP' });
    // The fifth wrong guess spends the code: not even the right one works afterwards.
    assert.deepEqual(refusal(() => codes.verify(a, 'ZZZZZZZ9')), { code: 'TOO_MANY_ATTEMPTS' });
    assert.deepEqual(refusal(() => codes.verify(a, code)), { code: 'INVALID_OTP' });

    const b = 'b@example.test';
    await codes.send(b);
    now += 10 * 60 * 1000;
    assert.deepEqual(refusal(() => codes.verify(b, codeIn(mailed.at(-1)!))), { code: 'OTP_EXPIRED' });

    const c = 'c@example.test';
    await codes.send(c);
    now += 29_000;
    assert.deepEqual(await refusalAsync(() => codes.send(c)), { code: 'RESEND_COOLDOWN', retryAfterSeconds: 1 });
    for (let sent = 1; sent < 5; sent++) {
      now += 31_000;
      await codes.send(c);
    }
    now += 31_000;
    const limited = await refusalAsync(() => codes.send(c));
    assert.equal(limited.code, 'RATE_LIMITED');
    assert.ok((limited.retryAfterSeconds as number) > 3000);
    now += 60 * 60 * 1000;
    await codes.send(c);
    codes.verify(c, codeIn(mailed.at(-1)!));

    const d = 'd@example.test';
    mailFails = true;
    const failed = await refusalAsync(() => codes.send(d));
    assert.equal(typeof failed.error, 'string');
    assert.deepEqual(refusal(() => codes.verify(d, 'AAAAAAAA')), { code: 'INVALID_OTP' });
    // A mail that never left does not hold the address in the cool-down.
    mailFails = false;
    await codes.send(d);
    codes.verify(d, codeIn(mailed.at(-1)!));
  } finally {
    db.close();
  }
});

/** A self-signed certificate and its key, made out to a machine name (as a stock relay's own certificate is). */
function selfSigned(folder: string, name: string): { cert: string; key: string; certFile: string } {
  const certFile = path.join(folder, `${name}.pem`);
  const keyFile = path.join(folder, `${name}.key`);
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-subj', `/CN=${name}`, '-days', '2', '-keyout', keyFile, '-out', certFile], { stdio: 'ignore' });
  return { cert: fs.readFileSync(certFile, 'utf8'), key: fs.readFileSync(keyFile, 'utf8'), certFile };
}

/** A loopback relay that offers STARTTLS with the given certificate and keeps only the messages sent over TLS. */
async function tlsSmtp(identity: { cert: string; key: string }): Promise<{ port: number; messages: string[]; close(): void }> {
  const messages: string[] = [];
  const server = net.createServer((plain) => {
    let socket: net.Socket = plain;
    let secure = false;
    let buffer = '';
    let data: string | undefined;
    const onData = (chunk: Buffer) => {
      buffer += chunk.toString('utf8');
      for (let i = buffer.indexOf('\r\n'); i >= 0; i = buffer.indexOf('\r\n')) {
        const line = buffer.slice(0, i);
        buffer = buffer.slice(i + 2);
        if (data !== undefined) {
          if (line === '.') {
            if (secure) messages.push(data);
            data = undefined;
            socket.write('250 queued\r\n');
          } else data += line + '\n';
          continue;
        }
        const verb = line.slice(0, 8).toUpperCase();
        if (verb.startsWith('EHLO')) socket.write(secure ? '250 relay\r\n' : '250-relay\r\n250 STARTTLS\r\n');
        else if (verb === 'STARTTLS') {
          socket.write('220 go ahead\r\n');
          socket.off('data', onData);
          const upgraded = new tls.TLSSocket(socket, { isServer: true, cert: identity.cert, key: identity.key });
          upgraded.on('error', () => {});
          upgraded.on('data', onData);
          socket = upgraded;
          secure = true;
        } else if (verb.startsWith('DATA')) {
          data = '';
          socket.write('354 go on\r\n');
        } else if (verb.startsWith('QUIT')) socket.end('221 bye\r\n');
        else socket.write('250 ok\r\n');
      }
    };
    plain.on('data', onData);
    plain.on('error', () => {});
    plain.write('220 relay ESMTP\r\n');
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { port: (server.address() as net.AddressInfo).port, messages, close: () => server.close() };
}

test('a relay that starts TLS with a self-signed certificate is refused unless the settings name that certificate, and then takes the code over TLS', async () => {
  const folder = tempDir('tarsel-relay-');
  const relay = selfSigned(folder, 'relay-host');
  const stranger = selfSigned(folder, 'relay-host-too');
  const smtp = await tlsSmtp(relay);
  try {
    const cases: [string, Record<string, string>, number][] = [
      ['the system’s authorities', {}, 503],
      ['another certificate of the same name', { ZUV_SMTP_CA_FILE: stranger.certFile }, 503],
      ['the relay’s own certificate', { ZUV_SMTP_CA_FILE: relay.certFile }, 200],
    ];
    const outcomes = [];
    for (const [what, env, _] of cases) {
      const before = smtp.messages.length;
      const server = await startServer({ ZUV_SMTP_URL: `smtp://127.0.0.1:${smtp.port}`, ...env });
      try {
        const sent = await new Client(server.base).request('POST', '/api/auth/email-otp/send-verification-otp', { body: { email: uniqueEmail('relay'), type: 'sign-in' } });
        outcomes.push([what, sent.status, smtp.messages.length - before]);
      } finally {
        await server.stop();
      }
    }
    assert.deepEqual(outcomes, cases.map(([what, , status]) => [what, status, status === 200 ? 1 : 0]));
    codeIn(smtp.messages[0]);
  } finally {
    smtp.close();
  }
  // A file that holds no certificate stops the start with a sentence.
  const notPem = path.join(folder, 'not.pem');
  fs.writeFileSync(notPem, 'hello');
  const run = await runToExit({ ZUV_SMTP_URL: 'smtp://127.0.0.1:25', ZUV_SMTP_CA_FILE: notPem, ZUV_DATA_DIR: path.join(tempDir(), 'data') });
  assert.notEqual(run.code, 0);
  assert.match(run.output, /could not start: ZUV_SMTP_CA_FILE .* holds no PEM certificate/);
});
