import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startBuiltProgram } from '../../test-support/process.js';

test('the built companion answers its control state and stops on SIGTERM', async () => {
  const program = await startBuiltProgram(
    'dist-companion/index.js',
    (port) => ({ ZUV_CONTROL_PORT: String(port) }),
    '/state',
  );
  try {
    const res = await fetch(`http://127.0.0.1:${program.port}/state`);
    assert.equal(res.status, 200);
    const body = await res.json();
    assert.equal(body.pid, program.pid);
  } finally {
    const stoppedIn = await program.stop();
    assert.ok(stoppedIn < 5000, `stopped in ${stoppedIn} ms`);
  }
});
