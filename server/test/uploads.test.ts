// Image uploads: what is stored is decided by the file's first bytes, not by the Content-Type it came with.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { imageTypeOf } from '../src/conversations/imageType.js';
import { Client, uniqueEmail } from './helpers.js';
import { startInProcess, type InProcessServer } from './inProcess.js';

let server: InProcessServer;
before(async () => {
  server = await startInProcess({});
});
after(async () => {
  await server?.server.close();
});

const PNG = Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex');
const JPEG = Buffer.from('ffd8ffe000104a464946', 'hex');
const GIF = Buffer.from('GIF89a\x01\x00\x01\x00', 'latin1');
const WEBP = Buffer.concat([Buffer.from('RIFF'), Buffer.from([0x24, 0, 0, 0]), Buffer.from('WEBPVP8 ')]);
const REFUSED = 'This file is not a PNG, JPEG, GIF or WebP image.';

test('an upload is stored only when its bytes are an accepted image, under the type the bytes say', async () => {
  const client = new Client(server.base);
  await client.signUp(uniqueEmail('uploads'));
  const upload = async (type: string, body: Buffer) => {
    const res = await fetch(`${server.base}/api/attachments`, {
      method: 'POST',
      headers: { 'Content-Type': type, Cookie: `better-auth.session_token=${client.cookie}`, Origin: server.base },
      body,
    });
    return { status: res.status, json: (await res.json()) as any };
  };
  const cases: { type: string; body: Buffer; stored?: string; status?: number }[] = [
    { type: 'image/png', body: PNG, stored: 'png' },
    { type: 'image/jpeg', body: JPEG, stored: 'jpg' },
    { type: 'image/gif', body: GIF, stored: 'gif' },
    { type: 'image/webp', body: WEBP, stored: 'webp' },
    // A real image under the wrong image label is kept as what it is.
    { type: 'image/png', body: JPEG, stored: 'jpg' },
    { type: 'image/png', body: Buffer.from('#!/bin/sh\nrm -rf ~\n'), status: 415 },
    { type: 'image/gif', body: Buffer.from('<html><script>alert(1)</script></html>'), status: 415 },
    { type: 'image/png', body: PNG.subarray(0, 4), status: 415 },
    { type: 'image/webp', body: Buffer.from('RIFF\x24\x00\x00\x00WAVEfmt ', 'latin1'), status: 415 },
  ];
  const folder = () => {
    const dir = path.join(server.dataDir, 'attachments');
    return fs.existsSync(dir) ? fs.readdirSync(dir).flatMap((account) => fs.readdirSync(path.join(dir, account))) : [];
  };
  for (const { type, body, stored, status } of cases) {
    const before = folder().length;
    const reply = await upload(type, body);
    const label = `${type} ${body.subarray(0, 12).toString('hex')}`;
    if (stored !== undefined) {
      assert.equal(reply.status, 200, label);
      assert.match(reply.json.path, new RegExp(`^attachments/[A-Za-z0-9_-]+\\.${stored}$`), label);
      assert.equal(folder().length, before + 1);
    } else {
      assert.deepEqual([reply.status, reply.json.error], [status, REFUSED], label);
      assert.equal(folder().length, before, `${label}: nothing stored`);
    }
  }
  assert.equal(imageTypeOf(Buffer.alloc(0)), undefined);
});
