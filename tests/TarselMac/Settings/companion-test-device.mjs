// A phone for the companion tab's window test: pairs with the invitation of a pairing link over HTTPS
// pinned to the link's fingerprint, always at 127.0.0.1 (never at the link's network address), then makes
// single requests with the token it was given. Prints the HTTP status of what it did.
//   node companion-test-device.mjs pair <link> <state file>
//   node companion-test-device.mjs call <state file> <method> <path> [json body]
import { createHash, randomBytes, randomUUID } from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';

const token43 = () => randomBytes(32).toString('base64url');

function request(port, pin, method, path, token, body) {
  return new Promise((resolve, reject) => {
    const headers = { 'X-Tarsel-Device': 'ios' };
    if (token) headers.Authorization = `Bearer ${token}`;
    const text = body === undefined ? undefined : JSON.stringify(body);
    if (text !== undefined) headers['Content-Type'] = 'application/json';
    const req = https.request({ host: '127.0.0.1', port, method, path, headers, rejectUnauthorized: false, agent: false }, (res) => {
      let data = '';
      res.setEncoding('utf8');
      res.on('data', (d) => (data += d));
      res.on('end', () => resolve({ status: res.statusCode, text: data }));
    });
    req.once('error', reject);
    req.once('socket', (socket) => {
      socket.once('secureConnect', () => {
        const seen = createHash('sha256').update(socket.getPeerCertificate().raw).digest('hex');
        if (seen !== pin) return req.destroy(new Error(`certificate pin mismatch: ${seen}`));
        req.end(text);
      });
    });
  });
}

const [command, ...args] = process.argv.slice(2);
if (command === 'pair') {
  const [link, stateFile] = args;
  const query = new URL(link).searchParams;
  const port = Number(new URL(query.get('address')).port);
  const pin = query.get('fingerprint');
  const reply = await request(port, pin, 'POST', '/api/pair', undefined, {
    credential: query.get('token'),
    deviceName: 'Test phone',
    hostId: query.get('hostId'),
    challengeId: query.get('challengeId'),
    hostProof: query.get('hostProof'),
    deviceProof: token43(),
    receiptId: token43(),
    deviceId: `phone-${randomUUID()}`,
    access: query.get('access'),
  });
  if (reply.status === 200) fs.writeFileSync(stateFile, JSON.stringify({ port, pin, token: JSON.parse(reply.text).token }));
  else console.error(reply.text);
  console.log(reply.status);
} else if (command === 'call') {
  const [stateFile, method, path, body] = args;
  const state = JSON.parse(fs.readFileSync(stateFile, 'utf8'));
  const reply = await request(state.port, state.pin, method, path, state.token, body === undefined ? undefined : JSON.parse(body));
  console.log(reply.status);
} else {
  console.error('usage: pair <link> <state> | call <state> <method> <path> [body]');
  process.exit(2);
}
