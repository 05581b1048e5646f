// The local account server: started by the desktop app under Node with its settings in ZUV_ variables.
import { startServer } from './server.js';

const server = await startServer({
  host: process.env.ZUV_HOST || '127.0.0.1',
  port: Number(process.env.ZUV_PORT ?? '8799'),
});

let stopping = false;
const stop = (signal: string) => {
  if (stopping) return;
  stopping = true;
  console.log(`[server] ${signal}: stopping`);
  server.close().then(
    () => process.exit(0),
    (error: unknown) => {
      console.error('[server] stop failed:', error);
      process.exit(1);
    },
  );
};
process.on('SIGTERM', () => stop('SIGTERM'));
process.on('SIGINT', () => stop('SIGINT'));
