// A stand-in for the bridge program in tests: the test serves the control API itself, and this child only
// lives as the bridge would. Once set up, it writes its pid and token as JSON to $FAKE_BRIDGE_RECORD (when set), exits
// with $FAKE_BRIDGE_EXIT at once (when set), prints a line in two pieces, a chunk that is not UTF-8 and a
// last line when $FAKE_BRIDGE_OUTPUT is "1", and exits at the end of its input or on SIGTERM, unless
// $FAKE_BRIDGE_IGNORE_TERM is "1": then it ignores both.
import { writeFileSync } from "node:fs";

if (process.env.FAKE_BRIDGE_EXIT) process.exit(Number(process.env.FAKE_BRIDGE_EXIT));
if (process.env.FAKE_BRIDGE_IGNORE_TERM === "1") process.on("SIGTERM", () => {});
else process.on("SIGTERM", () => process.exit(0));
if (process.env.FAKE_BRIDGE_OUTPUT === "1") {
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  (async () => {
    process.stdout.write("hello wo");
    await pause(200);
    process.stdout.write("rld\n\n");
    await pause(200);
    process.stdout.write(Buffer.from([0xff, 0xfe, 0x0a]));
    await pause(200);
    process.stderr.write("after\n");
  })();
}
if (process.env.FAKE_BRIDGE_IGNORE_TERM === "1") setInterval(() => {}, 1000);
else process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
// Written last: once it is there, the child behaves as asked.
if (process.env.FAKE_BRIDGE_RECORD) {
  writeFileSync(process.env.FAKE_BRIDGE_RECORD, JSON.stringify({ pid: process.pid, token: process.env.TARSEL_BRIDGE_TOKEN, port: process.env.TARSEL_BRIDGE_CONTROL_PORT, userData: process.env.TARSEL_USER_DATA }));
}
