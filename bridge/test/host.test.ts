import assert from "node:assert/strict";
import { spawn, type ChildProcess } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { createServer, type AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { once } from "node:events";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";

const host = fileURLToPath(new URL("../src/host.mts", import.meta.url));
const token = "ab".repeat(32);

async function freePort(): Promise<number> {
  const server = createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address() as AddressInfo;
  server.close();
  await once(server, "close");
  return port;
}

interface Bridge {
  child: ChildProcess;
  port: number;
  userData: string;
  output: () => string;
  call: (method: string, path: string, body?: unknown, bearer?: string) => Promise<{ status: number; json: any }>;
}

async function startBridge(extra: Record<string, string> = {}, userData = mkdtempSync(join(tmpdir(), "bridge-"))): Promise<Bridge> {
  const port = await freePort();
  const child = spawn(process.execPath, ["--import", "tsx", host], {
    env: {
      ...process.env,
      TARSEL_USER_DATA: userData,
      TARSEL_BRIDGE_CONTROL_PORT: String(port),
      TARSEL_BRIDGE_TOKEN: token,
      TARSEL_BRIDGE_CHROMIUM: join(userData, "no-chromium"),
      ...extra,
    },
    stdio: ["pipe", "pipe", "pipe"],
  });
  let text = "";
  child.stdout!.on("data", (chunk) => (text += chunk));
  child.stderr!.on("data", (chunk) => (text += chunk));
  const call = async (method: string, path: string, body?: unknown, bearer = token) => {
    const response = await fetch(`http://127.0.0.1:${port}${path}`, {
      method,
      headers: {
        Authorization: `Bearer ${bearer}`,
        ...(body === undefined ? {} : { "Content-Type": "application/json" }),
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: response.status, json: await response.json() };
  };
  for (let i = 0; i < 100 && !text.includes("listening"); i++) {
    if (child.exitCode !== null) break;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return { child, port, userData, output: () => text, call };
}

async function exitOf(child: ChildProcess): Promise<number | null> {
  if (child.exitCode !== null) return child.exitCode;
  const [code] = await once(child, "exit");
  return code as number | null;
}

describe("bridge control API", () => {
  it("answers only requests with its bearer token, and reports the whole state", async () => {
    const bridge = await startBridge();
    try {
      for (const bearer of ["", "cd".repeat(32), token.toUpperCase(), token + "0"]) {
        const refused = await bridge.call("GET", "/state", undefined, bearer);
        assert.equal(refused.status, 401, `bearer ${JSON.stringify(bearer)}`);
        assert.equal(typeof refused.json.error, "string");
      }
      const { status, json } = await bridge.call("GET", "/state");
      assert.equal(status, 200);
      assert.deepEqual(json, {
        paired: false,
        fullAccess: false,
        connected: false,
        browserOpen: false,
        userControlling: false,
        agentActive: false,
        error: "Not linked to a hosted Tarsel service.",
      });
    } finally {
      bridge.child.kill("SIGKILL");
    }
  });

  it("refuses to link without a hosted service and withdraws nothing", async () => {
    const bridge = await startBridge();
    try {
      const bodies: Record<string, unknown> = {
        "/pair": { code: "ABCD-EFGH", label: "Desk" },
        "/link": { code: "ABCD-EFGH", cloudUrl: "https://tarsel.example", machineId: "mac-1", label: "Desk" },
        "/register": { cloudUrl: "https://tarsel.example", cookie: "a=b", installId: "x", label: "Desk" },
      };
      for (const [path, body] of Object.entries(bodies)) {
        const refused = await bridge.call("POST", path, body);
        assert.equal(refused.status, 409, path);
        assert.deepEqual(refused.json, { error: "There is no hosted Tarsel service to link this computer to." });
      }
      for (const path of ["/unpair", "/unpair-signed-in"]) {
        const { status, json } = await bridge.call("POST", path);
        assert.equal(status, 200, path);
        assert.equal(json.paired, false);
      }
      assert.equal((await bridge.call("GET", "/pair")).status, 405);
      assert.equal((await bridge.call("GET", "/nothing")).status, 404);
    } finally {
      bridge.child.kill("SIGKILL");
    }
  });

  it("keeps full access in a private state file across starts", async () => {
    const first = await startBridge();
    try {
      assert.equal((await first.call("POST", "/full-access", { value: "yes" })).status, 400);
      const on = await first.call("POST", "/full-access", { value: true });
      assert.equal(on.status, 200);
      assert.equal(on.json.fullAccess, true);
      const file = join(first.userData, "bridge", "state.json");
      assert.equal(statSync(file).mode & 0o777, 0o600);
      assert.deepEqual(JSON.parse(readFileSync(file, "utf8")), { fullAccess: true });
    } finally {
      first.child.kill("SIGKILL");
      await exitOf(first.child);
    }
    const second = await startBridge({}, first.userData);
    try {
      assert.equal((await second.call("GET", "/state")).json.fullAccess, true);
    } finally {
      second.child.kill("SIGKILL");
    }
  });

  it("refuses a body it cannot read in the words of the readers the Tarsel programs share, keeping nothing", async () => {
    const bridge = await startBridge();
    try {
      const send = async (body: string) => {
        const response = await fetch(`http://127.0.0.1:${bridge.port}/full-access`, {
          method: "POST",
          headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
          body,
        });
        return { status: response.status, json: await response.json() };
      };
      const cases: [what: string, body: string, status: number, error: string][] = [
        ["cut short", '{"value":', 400, "The request body is not valid JSON."],
        ["a list", "[true]", 400, "The request body must be a JSON object."],
        ["half a surrogate pair", '{"value":true,"name":"\\ud800"}', 400, "The text holds a character that is not valid Unicode. Remove it and try again."],
        ["larger than the bridge takes", JSON.stringify({ value: true, pad: "x".repeat(70_000) }), 413, "That request is too large."],
      ];
      for (const [what, body, status, error] of cases) assert.deepEqual(await send(body), { status, json: { error } }, what);
      assert.equal((await bridge.call("GET", "/state")).json.fullAccess, false);
    } finally {
      bridge.child.kill("SIGKILL");
    }
  });

  it("answers a failure of its own with a fixed sentence and logs what went wrong", async () => {
    const bridge = await startBridge();
    try {
      // A folder where the state file goes: saving full access fails inside the bridge.
      const file = join(bridge.userData, "bridge", "state.json");
      mkdirSync(file);
      const failed = await bridge.call("POST", "/full-access", { value: true });
      assert.deepEqual(failed, { status: 500, json: { error: "The computer bridge failed." } });
      // The log line comes over another pipe than the answer: it is waited for.
      const logged = () => bridge.output().split("\n").some((line) => line.startsWith("bridge: POST /full-access failed: ") && line.includes(file));
      for (let i = 0; i < 100 && !logged(); i++) await new Promise((resolve) => setTimeout(resolve, 20));
      assert.ok(logged(), bridge.output());
      assert.equal((await bridge.call("GET", "/state")).status, 200, "the bridge keeps answering");
    } finally {
      bridge.child.kill("SIGTERM");
      await exitOf(bridge.child);
    }
  });

  it("opens its own browser profile, or says Chromium is missing", async () => {
    const missing = await startBridge();
    try {
      const refused = await missing.call("POST", "/open-browser");
      assert.equal(refused.status, 409);
      assert.deepEqual(refused.json, { error: "Chromium is not installed, so the bot browser cannot open." });
    } finally {
      missing.child.kill("SIGKILL");
    }
    const userData = mkdtempSync(join(tmpdir(), "bridge-"));
    const fake = join(userData, "chromium");
    const argsFile = join(userData, "chromium-args");
    const envFile = join(userData, "chromium-env");
    writeFileSync(fake, `#!/bin/sh\nenv > ${envFile}\necho "$@" > ${argsFile}\nsleep 30\n`);
    chmodSync(fake, 0o755);
    const apiKey = "composio-secret-" + "cd".repeat(8);
    const bridge = await startBridge({ TARSEL_BRIDGE_CHROMIUM: fake, COMPOSIO_API_KEY: apiKey, TARSEL_BRIDGE_PROBE: "kept" }, userData);
    try {
      const opened = await bridge.call("POST", "/open-browser");
      assert.equal(opened.status, 200);
      assert.equal(opened.json.browserOpen, true);
      for (let i = 0; i < 50; i++) {
        try {
          readFileSync(argsFile);
          break;
        } catch {
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
      }
      assert.match(readFileSync(argsFile, "utf8"), new RegExp(`--user-data-dir=${join(userData, "bridge", "chromium-profile")}`));
      // The browser runs without its sandbox as root: it gets neither the bridge's bearer token nor the app's secrets.
      const env = readFileSync(envFile, "utf8");
      assert.ok(!env.includes(token), "the bridge token reached the browser");
      assert.ok(!env.includes(apiKey), "an app secret reached the browser");
      assert.match(env, /^TARSEL_BRIDGE_PROBE=kept$/m, "the rest of the environment is passed on");
    } finally {
      bridge.child.kill("SIGTERM");
      await exitOf(bridge.child);
    }
  });

  it("exits non-zero when its port is taken", async () => {
    const holder = createServer();
    holder.listen(0, "127.0.0.1");
    await once(holder, "listening");
    const { port } = holder.address() as AddressInfo;
    try {
      const child = spawn(process.execPath, ["--import", "tsx", host], {
        env: { ...process.env, TARSEL_USER_DATA: mkdtempSync(join(tmpdir(), "bridge-")), TARSEL_BRIDGE_CONTROL_PORT: String(port), TARSEL_BRIDGE_TOKEN: token },
        stdio: ["pipe", "ignore", "ignore"],
      });
      assert.notEqual(await exitOf(child), 0);
    } finally {
      holder.close();
    }
  });

  it("exits at the end of its input and on SIGTERM", async () => {
    const ended = await startBridge();
    ended.child.stdin!.end();
    assert.equal(await exitOf(ended.child), 0);

    const terminated = await startBridge();
    const started = Date.now();
    terminated.child.kill("SIGTERM");
    await exitOf(terminated.child);
    assert.ok(Date.now() - started < 3000);
  });
});
