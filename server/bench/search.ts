// Measures GET /api/search over an account of 10,000 messages (SEARCH_MESSAGES), and the store's search alone:
// the data folder is filled directly, then the server is started on it and asked as the client asks. Prints
// the median and the slowest of the runs. "zq" is in no message, so a short needle that is read for in
// every message shows what that costs beside a three-character one ("zep", in one message).
import path from 'node:path';
import { AccountStore } from '../src/auth/accountStore.js';
import { ConversationStore } from '../src/conversations/conversationStore.js';
import { newId, type BotRecord } from '../src/conversations/records.js';
import { openDatabase } from '../src/database.js';
import { prepareDataFolder } from '../src/dataFolder.js';
import { tempDir } from '../test/helpers.js';
import { startInProcess } from '../test/inProcess.js';

const MESSAGES = Number(process.env.SEARCH_MESSAGES ?? 10_000);
const RUNS = 50;
const WORDS = ['budget', 'meeting', 'invoice', 'travel', 'report', 'garden', 'release', 'contract', 'dinner', 'flight', 'draft', 'review'];

const dataDir = path.join(tempDir('tarsel-bench-'), 'data');
prepareDataFolder(dataDir);
const db = await openDatabase(dataDir);
const accounts = new AccountStore(db);
const user = accounts.createUser('bench@example.test', 'Bench', null);
const { token } = accounts.createSession(user.id, 'bench');
const conversations = new ConversationStore(db);
const bot: BotRecord = {
  id: newId('b'), threadId: newId('t'), name: 'Ada', title: '', description: '', notifications: true, color: 'blue', unread: false,
  modelSelection: { instanceId: 'openai', model: '' }, createdAt: Date.now(),
};
conversations.insertBot(user.id, bot);
const pick = (i: number, k: number) => WORDS[(i * 7 + k * 5) % WORDS.length];
conversations.transaction(() => {
  // Messages are spread over the whole account's history so no search ends early by luck.
  for (let i = 0; i < MESSAGES; i++) {
    const text = `Message ${i}: about the ${pick(i, 1)} and the ${pick(i, 2)}, then the ${pick(i, 3)} again. ${'Some more words to make it longer. '.repeat(3)}`;
    conversations.appendMessage(user.id, bot.threadId, { id: newId('m'), role: i % 2 === 0 ? 'user' : 'bot', kind: 'text', at: Date.now(), text });
  }
  conversations.appendMessage(user.id, bot.threadId, { id: newId('m'), role: 'user', kind: 'text', at: Date.now(), text: 'The one unique zeppelin note.' });
});
// The set-up holds before anything is timed: the one unique message is found by its long and its short
// needles, and "zq" by nothing.
for (const [needle, expected] of [['zeppelin', 1], ['zep', 1], ['zq', 0]] as const) {
  const found = conversations.search(user.id, needle, 60).found.length;
  if (found !== expected) {
    console.error(`the bench's history is not what it should be: "${needle}" found ${found}, not ${expected}`);
    process.exit(1);
  }
}
for (const needle of ['zeppelin', 'zep', 'zq', 'ze']) {
  const direct: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    const started = process.hrtime.bigint();
    conversations.search(user.id, needle, 60);
    direct.push(Number(process.hrtime.bigint() - started) / 1e6);
  }
  direct.sort((a, b) => a - b);
  console.log(`store search alone ("${needle}"): median ${direct[RUNS >> 1].toFixed(2)} ms`);
}
db.close();

const { server, base } = await startInProcess({}, {}, dataDir);
const headers = { Cookie: `better-auth.session_token=${token}`, Origin: base };
const timings: Record<string, number[]> = {};
for (const query of ['warm-up', 'zeppelin', 'zep', 'invoice', 'no such thing anywhere', 'ab', 'zq']) {
  const list: number[] = (timings[query] = []);
  for (let run = 0; run < RUNS; run++) {
    const started = process.hrtime.bigint();
    const res = await fetch(`${base}/api/search?q=${encodeURIComponent(query)}&limit=30`, { headers });
    const body = (await res.json()) as { hits: unknown[] };
    list.push(Number(process.hrtime.bigint() - started) / 1e6);
    if (run === 0) console.log(`"${query}": ${body.hits.length} hits`);
  }
}
for (const [query, list] of Object.entries(timings)) {
  list.sort((a, b) => a - b);
  console.log(`search "${query}" over ${MESSAGES} messages: median ${list[RUNS >> 1].toFixed(2)} ms, slowest ${list[RUNS - 1].toFixed(2)} ms`);
}
await server.close();
