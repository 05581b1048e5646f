// Message search over a long history: needles of one or two characters have no index, so they are read for
// in the account's newest messages only, and the reply says when older ones were left unread.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { AccountStore } from '../src/auth/accountStore.js';
import { ConversationStore, SHORT_SEARCH_READ } from '../src/conversations/conversationStore.js';
import { newId, type BotRecord } from '../src/conversations/records.js';
import { openDatabase } from '../src/database.js';
import { prepareDataFolder } from '../src/dataFolder.js';
import { tempDir } from './helpers.js';
import { startInProcess } from './inProcess.js';

test('a short needle is looked for in the newest messages, and the reply says when older ones may hold more', async () => {
  const dataDir = path.join(tempDir(), 'data');
  prepareDataFolder(dataDir);
  const db = await openDatabase(dataDir);
  const accounts = new AccountStore(db);
  const conversations = new ConversationStore(db);
  const account = (email: string, texts: string[]) => {
    const user = accounts.createUser(email, 'Searcher', null);
    const bot: BotRecord = {
      id: newId('b'), threadId: newId('t'), name: 'Ada', title: '', description: '', notifications: true, color: 'blue', unread: false,
      modelSelection: { instanceId: 'openai', model: '' }, createdAt: Date.now(),
    };
    conversations.insertBot(user.id, bot);
    conversations.transaction(() => {
      for (const text of texts) conversations.appendMessage(user.id, bot.threadId, { id: newId('m'), role: 'user', kind: 'text', at: Date.now(), text });
    });
    return accounts.createSession(user.id, 'test').token;
  };
  // The oldest message is beyond what a short needle reads; "ab" is in every one of the newest.
  const long = account('long@example.test', ['the oldest: qxw', ...Array.from({ length: SHORT_SEARCH_READ + 5 }, (_, i) => `ab note ${i}`), 'newest jk']);
  const small = account('small@example.test', ['the oldest: qxw', 'ab note', 'newest jk']);
  db.close();

  const { server, base } = await startInProcess({}, {}, dataDir);
  try {
    const search = async (token: string, q: string) => {
      const res = await fetch(`${base}/api/search?q=${encodeURIComponent(q)}&limit=30`, { headers: { Cookie: `better-auth.session_token=${token}`, Origin: base } });
      assert.equal(res.status, 200);
      return (await res.json()) as { hits: { snippet: string }[]; complete?: boolean };
    };
    const cases: [string, string, string, number, boolean | undefined][] = [
      // account, needle, expected hits, whether the reply says it may be incomplete
      ['long', 'qx', 'the oldest message is not read for a short needle', 0, false],
      ['long', 'jk', 'found among the newest, older ones unread', 1, false],
      ['long', 'ab', 'a full page among the newest is complete', 30, undefined],
      ['long', 'qxw', 'three characters use the index over the whole history', 1, undefined],
      ['small', 'qx', 'a short history is read whole', 1, undefined],
      ['small', 'jk', 'a short history is read whole', 1, undefined],
    ];
    for (const [who, needle, why, count, complete] of cases) {
      const reply = await search(who === 'long' ? long : small, needle);
      assert.equal(reply.hits.length, count, `${who} "${needle}": ${why}`);
      assert.equal(reply.complete, complete, `${who} "${needle}": ${why}`);
      for (const hit of reply.hits) assert.ok(hit.snippet.toLowerCase().includes(needle), hit.snippet);
    }
  } finally {
    await server.close();
  }
});
