// The companion's settings, from the environment the desktop app gives it and the one line of standard input
// that carries the desktop's session for a hosted account server.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import type { CompanionOptions } from './companion.js';
import { computerName } from './network.js';
import type { UpstreamSettings } from './upstream.js';

const COOKIE_PART = /^[^\s;=\u0000-\u001F\u007F]+$/;
const COOKIE_VALUE = /^[^;\r\n\u0000]+$/;

function port(text: string | undefined, fallback: number, name: string): number {
  if (text === undefined || text === '') return fallback;
  const value = Number(text);
  if (!/^[0-9]{1,5}$/.test(text) || value > 65535) throw new Error(`${name} is not a port: ${text}`);
  return value;
}

/** An https origin, or http for this machine only; anything else is refused. */
export function upstreamOrigin(text: string): string {
  const url = new URL(text);
  const loopback = url.hostname === 'localhost' || url.hostname === '127.0.0.1' || url.hostname === '[::1]';
  if (url.protocol !== 'https:' && !(url.protocol === 'http:' && loopback)) throw new Error('TARSEL_COMPANION_UPSTREAM must be an https origin');
  return `${url.protocol}//${url.host}`;
}

/** The desktop's session line: {"cookieName": …, "cookieValue": …}; anything else gives none. */
export function parseCredentialLine(line: string): { name: string; value: string } | undefined {
  try {
    const value = JSON.parse(line);
    if (typeof value?.cookieName === 'string' && typeof value?.cookieValue === 'string' && COOKIE_PART.test(value.cookieName) && COOKIE_VALUE.test(value.cookieValue)) {
      return { name: value.cookieName, value: value.cookieValue };
    }
  } catch {
    // none
  }
  return undefined;
}

/** The first line of standard input (the app writes one line and closes it); none after a few seconds. */
export function readFirstLine(stream: NodeJS.ReadableStream, timeoutMs = 3000, limit = 16 * 1024): Promise<string | undefined> {
  return new Promise((resolve) => {
    let text = '';
    let done = false;
    const finish = (line: string | undefined) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      stream.removeListener('data', onData);
      stream.removeListener('end', onEnd);
      stream.removeListener('error', onEnd);
      (stream as NodeJS.ReadStream).destroy?.();
      resolve(line);
    };
    const onData = (chunk: Buffer | string) => {
      text += chunk.toString();
      const newline = text.indexOf('\n');
      if (newline >= 0) finish(text.slice(0, newline));
      else if (text.length > limit) finish(undefined);
    };
    const onEnd = () => finish(text === '' ? undefined : text);
    const timer = setTimeout(() => finish(undefined), timeoutMs);
    timer.unref();
    stream.on('data', onData);
    stream.once('end', onEnd);
    stream.once('error', onEnd);
  });
}

export async function optionsFromEnvironment(env: NodeJS.ProcessEnv, stdin: NodeJS.ReadableStream): Promise<CompanionOptions> {
  const serverPort = port(env.ZUV_PORT, 8799, 'ZUV_PORT');
  let upstream: UpstreamSettings;
  if (env.TARSEL_COMPANION_UPSTREAM !== undefined && env.TARSEL_COMPANION_UPSTREAM !== '') {
    const origin = upstreamOrigin(env.TARSEL_COMPANION_UPSTREAM);
    const line = await readFirstLine(stdin);
    const cookie = line === undefined ? undefined : parseCredentialLine(line);
    if (cookie === undefined) console.log('[companion] no session for the account server was given: forwarded requests will say this computer is signed out');
    upstream = { kind: 'hosted', origin, ...(cookie ? { cookie } : {}) };
  } else {
    upstream = { kind: 'local', origin: `http://127.0.0.1:${serverPort}` };
  }
  const token = env.ZUV_CONTROL_TOKEN;
  let machineInfo: string | undefined;
  try {
    machineInfo = fs.readFileSync('/etc/machine-info', 'utf8');
  } catch {
    machineInfo = undefined;
  }
  return {
    dir: env.ZUV_COMPANION_DIR && env.ZUV_COMPANION_DIR !== '' ? path.resolve(env.ZUV_COMPANION_DIR) : path.join(os.homedir(), '.tarsel', 'companion'),
    devicePort: port(env.ZUV_COMPANION_PORT, 8810, 'ZUV_COMPANION_PORT'),
    controlPort: port(env.ZUV_CONTROL_PORT, 8811, 'ZUV_CONTROL_PORT'),
    ...(token !== undefined && token !== '' ? { controlToken: token } : {}),
    upstream,
    serverName: computerName(machineInfo),
  };
}
