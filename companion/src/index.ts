// The companion service: serves paired phones and watches, driven by the desktop app over a loopback
// control API on ZUV_CONTROL_PORT.
import { startControlServer } from './control.js';

const control = await startControlServer({
  host: '127.0.0.1',
  port: Number(process.env.ZUV_CONTROL_PORT ?? '8811'),
});

let stopping = false;
const stop = (signal: string) => {
  if (stopping) return;
  stopping = true;
  console.log(`[companion] ${signal}: stopping`);
  control.close().then(
    () => process.exit(0),
    (error: unknown) => {
      console.error('[companion] stop failed:', error);
      process.exit(1);
    },
  );
};
process.on('SIGTERM', () => stop('SIGTERM'));
process.on('SIGINT', () => stop('SIGINT'));
