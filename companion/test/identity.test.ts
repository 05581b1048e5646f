// The device API's TLS identity: made once, kept, and made anew only when the kept one cannot serve.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { X509Certificate } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { CERT_FILE, fingerprintOf, KEY_FILE, loadOrMakeIdentity, makeSelfSigned } from '../src/identity.js';
import { prepareStateFolder } from '../src/stateFolder.js';
import { tempDir } from './helpers.js';

test('a new identity is a P-256 self-signed certificate valid now and for ten years, kept with mode 0600', async () => {
  const dir = path.join(tempDir(), 'state');
  prepareStateFolder(dir);
  const now = Date.now();
  const made = await loadOrMakeIdentity(dir, now);
  const cert = new X509Certificate(made.certPem);
  assert.equal(cert.publicKey.asymmetricKeyDetails?.namedCurve, 'prime256v1');
  assert.ok(cert.verify(cert.publicKey), 'signed by its own key');
  assert.ok(Date.parse(cert.validFrom) <= now);
  const years = (Date.parse(cert.validTo) - now) / (365.25 * 24 * 3600 * 1000);
  assert.ok(years > 9.99 && years < 10.01, `${years} years`);
  assert.equal(made.fingerprint, fingerprintOf(made.certPem));
  for (const file of [KEY_FILE, CERT_FILE]) assert.equal(fs.statSync(path.join(dir, file)).mode & 0o777, 0o600, file);
  assert.deepEqual(await loadOrMakeIdentity(dir, now + 1000), made);
});

test('a kept identity that cannot serve is replaced: unreadable, another key, or expired', async () => {
  const dir = path.join(tempDir(), 'state');
  prepareStateFolder(dir);
  const now = Date.now();
  const first = await loadOrMakeIdentity(dir, now);
  const other = await makeSelfSigned('Other', now);
  const cases: [string, () => void, number][] = [
    ['unreadable certificate', () => fs.writeFileSync(path.join(dir, CERT_FILE), 'not a certificate'), now],
    ['a key of another certificate', () => fs.writeFileSync(path.join(dir, KEY_FILE), other.keyPem), now],
    ['expired', () => undefined, now + 11 * 365.25 * 24 * 3600 * 1000],
  ];
  let previous = first.fingerprint;
  for (const [name, spoil, at] of cases) {
    spoil();
    const made = await loadOrMakeIdentity(dir, at);
    assert.notEqual(made.fingerprint, previous, name);
    assert.equal(fingerprintOf(fs.readFileSync(path.join(dir, CERT_FILE), 'utf8')), made.fingerprint, name);
    previous = made.fingerprint;
  }
});
