// The server started inside the test process, so the test can hand it a clock and other stand-ins.
import path from 'node:path';
import type { ServerConfig } from '../src/config.js';
import { startServer, type RunningServer, type ServerOverrides } from '../src/server.js';
import { tempDir } from './helpers.js';

export interface InProcessServer {
  server: RunningServer;
  base: string;
  dataDir: string;
}

export async function startInProcess(
  overrides: ServerOverrides,
  providerEnv: ServerConfig['providerEnv'] = {},
  dataDir = path.join(tempDir(), 'data'),
  settings: Partial<ServerConfig> = {},
): Promise<InProcessServer> {
  const config: ServerConfig = {
    host: '127.0.0.1',
    port: 0,
    webhookPort: 0,
    dataDir,
    passwordSignIn: true,
    desktopApp: false,
    providerEnv,
    secrets: {},
    ...settings,
  };
  const server = await startServer(config, overrides);
  return { server, base: `http://127.0.0.1:${server.port}`, dataDir };
}
