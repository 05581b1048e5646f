// Seals a migration export as the previous desktop application writes one, with Node's own AES-256-GCM,
// so that the reader is checked against an implementation that shares no code with it.
//
// Input on stdin: an array of JSON objects (one run seals many exports), each with
//   key        the recovery key, 43 characters of unpadded base64url (32 bytes)
//   version    the envelope's version; also the one bound into the authenticated data
//   payload    the payload: an object (written as JSON) or a text (written as it is)
//   nonce      optional: 12 bytes in standard base64 (random otherwise), for known answers
// Output on stdout: the array of envelopes, in order.
import { createCipheriv, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';

const AUTHENTICATED_DATA_LABEL = 'tarsel.native-migration.encrypted.aad:';

function seal(input) {
  const key = Buffer.from(input.key, 'base64url');
  if (key.length !== 32) throw new Error('the recovery key must be 32 bytes');
  const nonce = input.nonce ? Buffer.from(input.nonce, 'base64') : randomBytes(12);
  const text = typeof input.payload === 'string' ? input.payload : JSON.stringify(input.payload);
  const cipher = createCipheriv('aes-256-gcm', key, nonce, { authTagLength: 16 });
  cipher.setAAD(Buffer.from(AUTHENTICATED_DATA_LABEL + String(input.version), 'ascii'));
  const ciphertext = Buffer.concat([cipher.update(Buffer.from(text, 'utf8')), cipher.final()]);
  return {
    format: 'com.tarsel.native-migration.encrypted',
    version: input.version,
    algorithm: 'AES-256-GCM',
    nonce: nonce.toString('base64'),
    tag: cipher.getAuthTag().toString('base64'),
    ciphertext: ciphertext.toString('base64'),
  };
}

process.stdout.write(JSON.stringify(JSON.parse(readFileSync(0, 'utf8')).map(seal)));
