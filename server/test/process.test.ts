import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startBuiltProgram } from '../../test-support/process.js';

test('the built server answers health on its port and stops on SIGTERM', async () => {
  const program = await startBuiltProgram('dist-server/index.js', (port) => ({ ZUV_PORT: String(port) }), '/api/health');
  try {
    const res = await fetch(`http://127.0.0.1:${program.port}/api/health`);
    assert.equal(res.status, 200);
    const body = await res.json();
    assert.equal(body.app, 'tarsel');
    assert.equal(body.pid, program.pid);
  } finally {
    const stoppedIn = await program.stop();
    assert.ok(stoppedIn < 5000, `stopped in ${stoppedIn} ms`);
  }
});
