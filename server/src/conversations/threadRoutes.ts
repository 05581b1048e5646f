// Reading a conversation thread, searching the account's messages, and image attachments for drafts.
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import type { Session } from '../auth/accountStore.js';
import { ApiError } from '../http/respond.js';
import { readBody } from '../http/request.js';
import type { Router } from '../http/router.js';
import type { ConversationStore } from './conversationStore.js';

export const MAX_ATTACHMENT_BYTES = 10_485_760;
const IMAGE_TYPES: Record<string, string> = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif', 'image/webp': 'webp' };
const MAX_PAGE = 500;

function pageSize(text: string | null): number {
  if (text === null || !/^[0-9]{1,6}$/.test(text) || Number(text) < 1) throw ApiError.sentence(400, 'The page size must be a whole number.');
  return Math.min(Number(text), MAX_PAGE);
}

export function registerThreadRoutes(router: Router<Session>, deps: { store: ConversationStore; dataDir: string }): void {
  const { store, dataDir } = deps;

  router.authed('GET', '/api/threads/:threadId/messages', (ctx) => {
    const threadId = ctx.params.threadId;
    if (store.threadOwner(ctx.session.userId, threadId) === undefined) throw ApiError.sentence(404, 'That conversation is no longer on your account.');
    const limitText = ctx.query.get('limit');
    if (limitText === null) return { body: { messages: store.wholeThread(threadId) } };
    const limit = pageSize(limitText);
    const before = ctx.query.get('before');
    const around = ctx.query.get('around');
    const page =
      before !== null ? store.before(threadId, before, limit) : around !== null ? store.around(threadId, around, limit) : store.newest(threadId, limit);
    if (page === undefined) throw ApiError.sentence(404, 'That message is no longer in this conversation.');
    return { body: { messages: page.messages, hasMore: page.hasMore } };
  });

  router.authed('GET', '/api/search', (ctx) => {
    const query = (ctx.query.get('q') ?? '').trim();
    if (query.length < 2 || query.length > 200) return { body: { hits: [] } };
    const limitText = ctx.query.get('limit');
    const limit = limitText === null ? 30 : Math.min(pageSize(limitText), 100);
    const userId = ctx.session.userId;
    const needle = query.toLowerCase();
    const hits: Record<string, unknown>[] = [];
    // The index finds candidates; the match is placed in the text here. Lower-casing may change lengths
    // outside ASCII, so only matches that line up with the original are taken.
    for (const { threadId, message } of store.search(userId, query, limit * 2)) {
      if (hits.length >= limit) break;
      const text = message.text ?? message.card?.title ?? '';
      const at = text.toLowerCase().indexOf(needle);
      if (at < 0 || text.slice(at, at + needle.length).toLowerCase() !== needle) continue;
      const start = Math.max(0, at - 60);
      const hit: Record<string, unknown> = {
        threadId,
        messageId: message.id,
        at: message.at,
        role: message.role,
        kind: message.kind,
        snippet: text.slice(start, at + needle.length + 60),
        matchStart: at - start,
        matchLength: needle.length,
        onActivePath: true,
      };
      if (message.from !== undefined) hit.from = message.from;
      hits.push(hit);
    }
    // Names are looked up once the walk over the messages has finished.
    for (const hit of hits) {
      const owner = store.threadOwner(userId, hit.threadId as string);
      hit.name = owner === undefined ? '' : owner.kind === 'bot' ? owner.bot.name : owner.room.name;
      if (owner?.kind === 'bot') hit.botId = owner.bot.id;
      if (owner?.kind === 'room') hit.groupId = owner.room.id;
    }
    return { body: { hits } };
  });

  router.authed('POST', '/api/attachments', async (ctx) => {
    const type = (ctx.req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
    const extension = IMAGE_TYPES[type];
    if (extension === undefined) {
      ctx.req.resume();
      throw ApiError.sentence(415, 'Only PNG, JPEG, GIF and WebP images can be attached.');
    }
    const bytes = await readBody(ctx.req, MAX_ATTACHMENT_BYTES);
    if (bytes.length === 0) throw ApiError.sentence(400, 'The image is empty.');
    const name = `${randomBytes(16).toString('base64url')}.${extension}`;
    const folder = path.join(dataDir, 'attachments', ctx.session.userId);
    fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(folder, name), bytes, { mode: 0o600, flag: 'wx' });
    return { body: { path: `attachments/${name}`, name, size: bytes.length } };
  });
}
