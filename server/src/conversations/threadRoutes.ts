// Reading a conversation thread, searching the account's messages, and image attachments for drafts.
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import type { Session } from '../auth/accountStore.js';
import { declare, fields, headerFields, oneOf, queryFields, refusal, text, wholeNumber, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import { readBody } from '../http/request.js';
import { RESPONDED, type Router } from '../http/router.js';
import { uploadedImages } from '../engine/attachments.js';
import { imageTypeOf } from './imageType.js';
import type { ConversationStore } from './conversationStore.js';
import type { Message } from './records.js';
import { versionedCard } from './versionedCards.js';
import type { Workspace } from './workspace.js';

export const MAX_ATTACHMENT_BYTES = 10_485_760;
const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/gif', 'image/webp'];
const MAX_PAGE = 500;

/** How many messages a page holds: more than the most a page holds are read as the most. */
const pageSize = (most: number) => wholeNumber('The page size must be a whole number.', 6, 1).transform((size) => Math.min(size, most));

const Export = declare('threadRoutes.Export', z.object({ format: oneOf('Export as md or json.', ['md', 'json']).default('md') }), 'query');
/** A page of a thread (its newest messages, or those before or around one of them); no size asks for all of it. */
const Page = declare('threadRoutes.Page', z.object({ limit: pageSize(MAX_PAGE).optional(), before: z.string().optional(), around: z.string().optional() }), 'query');
/** What is searched for: a needle too short or too long finds nothing, and its page size is then not read. */
const Search = declare('threadRoutes.Search', z.object({ q: z.string().default('').transform((needle) => needle.trim()) }), 'query');
const SearchPage = declare('threadRoutes.SearchPage', z.object({ limit: pageSize(100).default(30) }), 'query');
const Reaction = declare('threadRoutes.Reaction', z.object({
  emoji: text('Choose one emoji.').refine((emoji) => emoji !== '' && Buffer.byteLength(emoji) <= 64 && !/\s/.test(emoji), refusal('Choose one emoji.')),
}));
/** An upload is labelled as one of the image types (its parameters aside) before its bytes are read. */
const Upload = declare('threadRoutes.Upload', z.object({
  'content-type': z
    .string()
    .default('')
    .refine((type) => IMAGE_TYPES.includes(type.split(';')[0].trim().toLowerCase()), refusal('Only PNG, JPEG, GIF and WebP images can be attached.', 415)),
}), 'headers');

/** A transcript as Markdown: one section per message, the speaker and time as its heading. */
function markdownTranscript(title: string, messages: Message[]): string {
  const lines = [`# ${title}`, ''];
  for (const message of messages) {
    const speaker = message.role === 'user' ? 'You' : (message.from?.name ?? title);
    lines.push(`## ${speaker} · ${new Date(message.at).toISOString()}`, '');
    if (message.kind === 'activity' && message.tool !== undefined) lines.push(`_${message.tool.name}_`);
    else if (message.card !== undefined) {
      lines.push(message.text ?? message.card.title, '', `> ${message.card.subtitle || message.card.title}`);
      if (message.card.answered !== undefined) lines.push('', `Answer: ${message.card.answered}`);
    } else lines.push(message.text ?? '');
    lines.push('');
  }
  return lines.join('\n');
}

export function registerThreadRoutes(router: Router<Session>, deps: { store: ConversationStore; workspace: Workspace; dataDir: string }): void {
  const { store, workspace, dataDir } = deps;

  const ownerName = (userId: string, threadId: string): string => {
    const owner = store.threadOwner(userId, threadId);
    if (owner === undefined) throw ApiError.sentence(404, 'That conversation is no longer on your account.');
    return owner.kind === 'bot' ? owner.bot.name : owner.room.name;
  };

  router.authed('GET', '/api/threads/:threadId/export', (ctx) => {
    const threadId = ctx.params.threadId;
    const name = ownerName(ctx.session.userId, threadId);
    const { format } = queryFields(Export, ctx.query);
    const messages = store.wholeThread(threadId);
    const text = format === 'json' ? JSON.stringify({ threadId, name, messages }, null, 2) : markdownTranscript(name, messages);
    // The file name keeps only plain characters of the name, so the header stays well-formed.
    const base = name.replace(/[^A-Za-z0-9 _-]/g, '').trim().replace(/ +/g, '-') || 'conversation';
    const body = Buffer.from(text, 'utf8');
    ctx.req.resume();
    ctx.res.writeHead(200, {
      'Content-Type': format === 'json' ? 'application/json; charset=utf-8' : 'text/markdown; charset=utf-8',
      'Content-Disposition': `attachment; filename="${base}.${format}"`,
      'Content-Length': body.length,
      'Cache-Control': 'no-store',
    });
    ctx.res.end(body);
    return RESPONDED;
  });

  // The thread's approval and question cards in their versioned form, oldest first.
  router.authed('GET', '/api/v0/threads/:threadId/cards', (ctx) => {
    const threadId = ctx.params.threadId;
    const owner = store.threadOwner(ctx.session.userId, threadId);
    if (owner === undefined) throw ApiError.sentence(404, 'That conversation is no longer on your account.');
    const cards = [];
    for (const message of store.wholeThread(threadId)) {
      if (message.card?.dismissed === true) continue;
      const botId = owner.kind === 'bot' ? owner.bot.id : message.from?.botId;
      const card = botId === undefined ? undefined : versionedCard(botId, threadId, message);
      if (card !== undefined) cards.push(card);
    }
    return { body: { schemaVersion: '0.1', threadId, cards } };
  });

  // A reaction of the user toggles: the same emoji again takes it back.
  router.authed('POST', '/api/threads/:threadId/messages/:messageId/reactions', async (ctx) => {
    const body = await ctx.body();
    const { threadId, messageId } = ctx.params;
    ownerName(ctx.session.userId, threadId);
    const { emoji } = fields(Reaction, body);
    const message = store.message(threadId, messageId);
    if (message === undefined) throw ApiError.sentence(404, 'That message is no longer in this conversation.');
    const reactions = message.reactions ?? [];
    const mine = reactions.findIndex((r) => r.emoji === emoji && r.by === 'user');
    const next = mine >= 0 ? reactions.filter((_, i) => i !== mine) : [...reactions, { emoji, by: 'user' }];
    if (next.length > 50) throw ApiError.sentence(409, 'This message has too many reactions.');
    if (next.length === 0) delete message.reactions;
    else message.reactions = next;
    workspace.patch(ctx.session.userId, threadId, message);
    return { body: { message } };
  });

  // The image a message carries: the first image the user attached to it, from the account's own uploads.
  router.authed('GET', '/api/threads/:threadId/messages/:messageId/image', (ctx) => {
    const { threadId, messageId } = ctx.params;
    ownerName(ctx.session.userId, threadId);
    const message = store.message(threadId, messageId);
    if (message === undefined) throw ApiError.sentence(404, 'That message is no longer in this conversation.');
    const image = message.role === 'user' && message.text !== undefined ? uploadedImages(message.text)[0] : undefined;
    let bytes: Buffer;
    try {
      if (image === undefined) throw new Error('no image');
      bytes = fs.readFileSync(path.join(dataDir, 'attachments', ctx.session.userId, image.name));
    } catch {
      throw ApiError.sentence(404, 'This message has no image on this server.');
    }
    ctx.res.writeHead(200, { 'Content-Type': image.mime, 'Content-Length': bytes.length, 'Cache-Control': 'no-store' });
    ctx.res.end(bytes);
    return RESPONDED;
  });

  router.authed('GET', '/api/threads/:threadId/messages', (ctx) => {
    const threadId = ctx.params.threadId;
    if (store.threadOwner(ctx.session.userId, threadId) === undefined) throw ApiError.sentence(404, 'That conversation is no longer on your account.');
    const { limit, before, around } = queryFields(Page, ctx.query);
    if (limit === undefined) return { body: { messages: store.wholeThread(threadId) } };
    const page =
      before !== undefined
        ? store.before(threadId, before, limit)
        : around !== undefined
          ? store.around(threadId, around, limit)
          : store.newest(threadId, limit);
    if (page === undefined) throw ApiError.sentence(404, 'That message is no longer in this conversation.');
    return { body: { messages: page.messages, hasMore: page.hasMore } };
  });

  router.authed('GET', '/api/search', (ctx) => {
    const { q: query } = queryFields(Search, ctx.query);
    if (query.length < 2 || query.length > 200) return { body: { hits: [] } };
    const { limit } = queryFields(SearchPage, ctx.query);
    const userId = ctx.session.userId;
    const needle = query.toLowerCase();
    const hits: Record<string, unknown>[] = [];
    const paths = new Map<string, Set<string>>();
    const onActivePath = (threadId: string, messageId: string) => {
      if (!store.isBranched(threadId)) return true;
      let ids = paths.get(threadId);
      if (ids === undefined) {
        ids = new Set(store.activePath(threadId, Number.MAX_SAFE_INTEGER).map((m) => m.id));
        paths.set(threadId, ids);
      }
      return ids.has(messageId);
    };
    // The index finds candidates; the match is placed in the text here. Lower-casing may change lengths
    // outside ASCII, so only matches that line up with the original are taken.
    const searched = store.search(userId, query, limit * 2);
    for (const { threadId, message } of searched.found) {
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
        onActivePath: onActivePath(threadId, message.id),
      };
      // The sender's name as text: the desktop reads `from` as a string and refuses any other shape.
      if (message.from !== undefined) hit.from = message.from.name;
      hits.push(hit);
    }
    // Names (and the titles of task threads) are looked up once the walk over the messages has finished.
    const taskTitles = new Map<string, Map<string, string>>();
    const taskTitle = (botId: string, threadId: string) => {
      let titles = taskTitles.get(botId);
      if (titles === undefined) {
        titles = new Map(store.tasks(botId).map((task) => [task.threadId, task.title]));
        taskTitles.set(botId, titles);
      }
      return titles.get(threadId);
    };
    for (const hit of hits) {
      const owner = store.threadOwner(userId, hit.threadId as string);
      hit.name = owner === undefined ? '' : owner.kind === 'bot' ? owner.bot.name : owner.room.name;
      if (owner?.kind === 'bot') {
        hit.botId = owner.bot.id;
        const task = taskTitle(owner.bot.id, hit.threadId as string);
        if (task !== undefined) hit.task = task;
      }
      if (owner?.kind === 'room') hit.groupId = owner.room.id;
    }
    // A short needle is read for in the newest messages only: the reply says when older ones may hold more.
    return { body: searched.complete || hits.length >= limit ? { hits } : { hits, complete: false } };
  });

  router.authed('POST', '/api/attachments', async (ctx) => {
    headerFields(Upload, ctx.req);
    const bytes = await readBody(ctx.req, MAX_ATTACHMENT_BYTES);
    if (bytes.length === 0) throw ApiError.sentence(400, 'The image is empty.');
    // The bytes decide what is stored (and later served and sent to the model), not the label they came with;
    // an image sent under another image type is kept as what it is.
    const actual = imageTypeOf(bytes);
    if (actual === undefined) throw ApiError.sentence(415, 'This file is not a PNG, JPEG, GIF or WebP image.');
    const name = `${randomBytes(16).toString('base64url')}.${actual}`;
    const folder = path.join(dataDir, 'attachments', ctx.session.userId);
    fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(folder, name), bytes, { mode: 0o600, flag: 'wx' });
    return { body: { path: `attachments/${name}`, name, size: bytes.length } };
  });
}
