import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fingerprintDataRoot } from '../src/dataFolder.js';
import { tempDir } from './helpers.js';

test('a folder that does not exist yet is fingerprinted by its standardised path', () => {
  // printf '%s' /nonexistent-tarsel-root/data | sha256sum
  const expected = 'dfb8ed305f64302f284ecf381868e205e7c8167daf143eee277a577a591459d4';
  assert.equal(fingerprintDataRoot('/nonexistent-tarsel-root/data'), expected);
  assert.equal(fingerprintDataRoot('/nonexistent-tarsel-root/./x/../data/'), expected);
  // printf '%s' / | sha256sum
  assert.equal(fingerprintDataRoot('/'), '8a5edab282632443219e051e4ade2d1d5bbc671c781051bf1437897cbdfea0f1');
});

test('an existing folder is fingerprinted by its real path, links resolved', () => {
  const root = tempDir();
  fs.mkdirSync(path.join(root, 'real'));
  fs.symlinkSync(path.join(root, 'real'), path.join(root, 'link'));
  const direct = fingerprintDataRoot(path.join(root, 'real'));
  assert.match(direct ?? '', /^[0-9a-f]{64}$/);
  assert.equal(fingerprintDataRoot(path.join(root, 'link')), direct);
  assert.equal(fingerprintDataRoot(path.join(root, 'link', '..', 'real')), direct);
  // A path below a link whose end does not exist yet keeps its own (unresolved) text.
  const later = path.join(root, 'link', 'later');
  assert.equal(fingerprintDataRoot(later), createHash('sha256').update(later).digest('hex'));
});

test('no fingerprint where something other than a folder is in the way, or for a relative path', () => {
  const root = tempDir();
  fs.writeFileSync(path.join(root, 'file'), '');
  fs.symlinkSync(path.join(root, 'file'), path.join(root, 'file-link'));
  assert.equal(fingerprintDataRoot(path.join(root, 'file')), undefined);
  assert.equal(fingerprintDataRoot(path.join(root, 'file-link')), undefined);
  assert.equal(fingerprintDataRoot(path.join(root, 'file', 'below')), undefined);
  assert.equal(fingerprintDataRoot('relative/data'), undefined);
});
