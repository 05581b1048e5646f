// The bridge program: links this computer to a hosted Tarsel account as one of its computers, and is
// driven by the desktop app only through a small JSON control API on the loopback address.
//
// Environment: TARSEL_USER_DATA (its fields live in <TARSEL_USER_DATA>/bridge/state.json),
// TARSEL_BRIDGE_CONTROL_PORT (the port on 127.0.0.1) and TARSEL_BRIDGE_TOKEN (the bearer every request
// must carry). Standard input is a pipe the app never writes: its end, or SIGTERM, ends the program.
//
// There is no hosted service for this build to link to, so pairing, linking and registering are refused
// with a sentence that says so; full access and the bot browser work on this computer.

import { spawn, type ChildProcess } from "node:child_process";
import { timingSafeEqual } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import { join } from "node:path";
import { jsonObject, readBody } from "./shared/bodies.js";
import { declare, fields, flag, z } from "./shared/fields.js";
import { ApiError, sendJson as answer, sendRefusal } from "./shared/replies.js";

const noService = "There is no hosted Tarsel service to link this computer to.";
const notLinked = "Not linked to a hosted Tarsel service.";
const noChromium = "Chromium is not installed, so the bot browser cannot open.";
// Debian's Chromium itself: the /usr/bin/chromium wrapper is a shell script that prints errors of its own.
const chromiumPath = process.env.TARSEL_BRIDGE_CHROMIUM ?? "/usr/lib/chromium/chromium";
const bodyLimit = 64 * 1024;

interface Saved {
  fullAccess: boolean;
}

interface BridgeState {
  paired: boolean;
  computerId?: string;
  label?: string;
  cloudUrl?: string;
  fullAccess: boolean;
  connected: boolean;
  browserOpen: boolean;
  userControlling: boolean;
  agentActive: boolean;
  error?: string;
}

function fail(message: string): never {
  process.stderr.write(`bridge: ${message}\n`);
  process.exit(2);
}

const userData = process.env.TARSEL_USER_DATA ?? "";
const token = process.env.TARSEL_BRIDGE_TOKEN ?? "";
const port = Number(process.env.TARSEL_BRIDGE_CONTROL_PORT ?? "8812");
if (!userData.startsWith("/")) fail("TARSEL_USER_DATA must name a folder");
if (!/^[0-9a-f]{64}$/.test(token)) fail("TARSEL_BRIDGE_TOKEN must be 64 lower-case hexadecimal digits");
if (!Number.isInteger(port) || port < 1 || port > 65535) fail("TARSEL_BRIDGE_CONTROL_PORT must be a port");

// The token is read once: no child of ours (the bot browser runs without its sandbox as root) inherits it.
delete process.env.TARSEL_BRIDGE_TOKEN;

// Secrets the app's environment may carry; the children get the environment without them.
const secretNames = ["TARSEL_BRIDGE_TOKEN", "ZUV_CONTROL_TOKEN", "COMPOSIO_API_KEY", "ZUV_COMPOSIO_BROKER_TOKEN", "PELLURY_PASSPHRASE"];

function childEnvironment(): NodeJS.ProcessEnv {
  const env = { ...process.env };
  for (const name of secretNames) delete env[name];
  return env;
}

const folder = join(userData, "bridge");
const stateFile = join(folder, "state.json");
mkdirSync(folder, { recursive: true, mode: 0o700 });

function load(): Saved {
  try {
    const value = JSON.parse(readFileSync(stateFile, "utf8")) as unknown;
    if (value && typeof value === "object" && typeof (value as Saved).fullAccess === "boolean") {
      return { fullAccess: (value as Saved).fullAccess };
    }
  } catch {
    // none yet, or unreadable: the defaults
  }
  return { fullAccess: false };
}

// Written to a private temporary file that then replaces the old one, so a reader never sees half a file.
function save(saved: Saved): void {
  const temporary = `${stateFile}.${process.pid}.tmp`;
  writeFileSync(temporary, JSON.stringify(saved, null, 2) + "\n", { mode: 0o600 });
  renameSync(temporary, stateFile);
}

let saved = load();
let browser: ChildProcess | undefined;

function state(): BridgeState {
  return {
    paired: false,
    fullAccess: saved.fullAccess,
    connected: false,
    browserOpen: browser !== undefined,
    userControlling: false,
    agentActive: false,
    error: notLinked,
  };
}

const expected = Buffer.from(`Bearer ${token}`, "utf8");

// Compared in constant time; a header of another length is compared with itself and refused.
function authorised(request: IncomingMessage): boolean {
  const given = Buffer.from(request.headers.authorization ?? "", "utf8");
  if (given.length !== expected.length) {
    timingSafeEqual(expected, expected);
    return false;
  }
  return timingSafeEqual(given, expected);
}

const FullAccess = declare("bridge.FullAccess", z.object({ value: flag("Full access needs a value of true or false.") }));

function openBrowser(): string | undefined {
  if (browser) return undefined;
  if (!existsSync(chromiumPath)) return noChromium;
  const profile = join(folder, "chromium-profile");
  mkdirSync(profile, { recursive: true, mode: 0o700 });
  const args = [`--user-data-dir=${profile}`, "--no-first-run", "--no-default-browser-check"];
  // Chromium refuses to start as root with its sandbox on.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const child = spawn(chromiumPath, args, { stdio: "ignore", env: childEnvironment() });
  browser = child;
  const closed = () => {
    if (browser === child) browser = undefined;
  };
  child.on("exit", closed);
  child.on("error", closed);
  return undefined;
}

async function handle(request: IncomingMessage, response: ServerResponse): Promise<void> {
  if (!authorised(request)) {
    answer(response, 401, { error: "The computer bridge refused a request without its token." });
    return;
  }
  const path = (request.url ?? "/").split("?")[0];
  const method = request.method ?? "GET";
  const routes: Record<string, string> = {
    "/state": "GET",
    "/pair": "POST",
    "/link": "POST",
    "/register": "POST",
    "/unpair-signed-in": "POST",
    "/unpair": "POST",
    "/full-access": "POST",
    "/open-browser": "POST",
  };
  if (!(path in routes)) {
    answer(response, 404, { error: "The computer bridge has no such command." });
    return;
  }
  if (routes[path] !== method) {
    answer(response, 405, { error: "The computer bridge does not take that method here." });
    return;
  }
  const body = jsonObject(await readBody(request, bodyLimit));
  switch (path) {
    case "/pair":
    case "/link":
    case "/register":
      answer(response, 409, { error: noService });
      return;
    case "/full-access": {
      const { value } = fields(FullAccess, body);
      saved = { ...saved, fullAccess: value };
      save(saved);
      break;
    }
    case "/open-browser": {
      const refusal = openBrowser();
      if (refusal) {
        answer(response, 409, { error: refusal });
        return;
      }
      break;
    }
    default:
      // /state; /unpair and /unpair-signed-in have no link or registration to withdraw
      break;
  }
  answer(response, 200, state());
}

const server = createServer((request, response) => {
  // The app shows the sentence; what went wrong (it can name files of the user's) goes only to the log.
  handle(request, response).catch((error: unknown) => {
    request.resume();
    if (error instanceof ApiError) {
      sendRefusal(response, error);
      return;
    }
    process.stderr.write(`bridge: ${request.method} ${(request.url ?? "/").split("?")[0]} failed: ${(error as Error)?.message ?? String(error)}\n`);
    if (!response.headersSent) answer(response, 500, { error: "The computer bridge failed." });
    else response.destroy();
  });
});

function shutdown(status: number): void {
  if (browser) browser.kill("SIGTERM");
  server.close();
  server.closeAllConnections();
  process.exit(status);
}

server.on("error", (error: NodeJS.ErrnoException) => {
  process.stderr.write(`bridge: cannot listen on 127.0.0.1:${port}: ${error.code ?? error.message}\n`);
  process.exit(1);
});
server.listen(port, "127.0.0.1", () => {
  process.stdout.write(`bridge: listening on 127.0.0.1:${port}\n`);
});

process.on("SIGTERM", () => shutdown(0));
process.on("SIGINT", () => shutdown(0));
process.stdin.on("end", () => shutdown(0));
process.stdin.on("error", () => shutdown(0));
process.stdin.resume();
