// The local account server: started by the desktop app under Node with its settings in ZUV_ variables.
// Any start-up failure (port taken, data folder in use, bad settings) exits non-zero with one log line.
import { readConfig } from './config.js';
import { logToFile, routeConsoleToLog } from './log.js';
import { startServer, type RunningServer } from './server.js';

// Everything the server writes in its data folder is private to this user.
process.umask(0o077);

routeConsoleToLog();
const logFile = logToFile();
if (logFile !== undefined) console.log(`[server] log file: ${logFile}`);

/** The app kills the process 5 seconds after SIGTERM; give up waiting for connections well before that. */
const STOP_DEADLINE_MS = 3000;

let server: RunningServer;
try {
  server = await startServer(readConfig());
} catch (error) {
  console.error(`[server] could not start: ${(error as Error)?.message ?? String(error)}`);
  process.exit(1);
}

let stopping = false;
const stop = (signal: string) => {
  if (stopping) return;
  stopping = true;
  console.log(`[server] ${signal}: stopping`);
  setTimeout(() => {
    console.error('[server] stop took too long; exiting');
    process.exit(1);
  }, STOP_DEADLINE_MS).unref();
  server.close().then(
    () => process.exit(0),
    (error: unknown) => {
      console.error(`[server] stop failed: ${(error as Error)?.message ?? String(error)}`);
      process.exit(1);
    },
  );
};
process.on('SIGTERM', () => stop('SIGTERM'));
process.on('SIGINT', () => stop('SIGINT'));
