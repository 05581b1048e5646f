// The companion service: serves paired phones and watches over HTTPS on ZUV_COMPANION_PORT (8810) and is driven
// by the desktop app over a loopback control API on ZUV_CONTROL_PORT (8811). A port that cannot be bound ends
// the program with a non-zero status.
import { startCompanion, type RunningCompanion } from './companion.js';
import { optionsFromEnvironment } from './config.js';

let running: RunningCompanion;
try {
  const options = await optionsFromEnvironment(process.env, process.stdin);
  // The control token and the session are the app's secrets: no child of ours inherits them.
  delete process.env.ZUV_CONTROL_TOKEN;
  running = await startCompanion(options);
} catch (error) {
  console.error(`[companion] could not start: ${(error as Error)?.message ?? error}`);
  process.exit(1);
}

let stopping = false;
const stop = (signal: string) => {
  if (stopping) return;
  stopping = true;
  console.log(`[companion] ${signal}: stopping`);
  // Whatever holds the stop up, the process is gone within the app's five seconds.
  setTimeout(() => process.exit(0), 4000).unref();
  running.close().then(
    () => process.exit(0),
    (error: unknown) => {
      console.error('[companion] stop failed:', error);
      process.exit(1);
    },
  );
};
process.on('SIGTERM', () => stop('SIGTERM'));
process.on('SIGINT', () => stop('SIGINT'));
