// Rooms ("groups" on the wire): creation, changes, deletion, read marks and the room send, which a member
// answers (the one named with "@", else the default responder).
import type { Session } from '../auth/accountStore.js';
import type { ConversationStore } from '../conversations/conversationStore.js';
import { newId, type RoomRecord } from '../conversations/records.js';
import { graphemeCount, trimBlanks } from '../conversations/text.js';
import type { Workspace } from '../conversations/workspace.js';
import type { TeammateEngine } from '../engine/teammateEngine.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';

export const ROOM_GONE = 'That room is no longer on your account.';

function requireRoom(store: ConversationStore, session: Session, id: string): RoomRecord {
  const room = store.room(session.userId, id);
  if (room === undefined) throw ApiError.sentence(404, ROOM_GONE);
  return room;
}

function roomName(value: unknown): string {
  if (typeof value !== 'string' || value.trim() === '') throw ApiError.sentence(400, 'Give the room a name.');
  const name = value.trim();
  if (graphemeCount(name) > 100) throw ApiError.sentence(400, 'Keep the room’s name to 100 characters.');
  return name;
}

/** Distinct teammates of this account, in the order given. */
function members(store: ConversationStore, session: Session, value: unknown, minimum: number, visibleOnly: boolean): string[] {
  if (!Array.isArray(value) || value.some((id) => typeof id !== 'string')) throw ApiError.sentence(400, 'Choose the room’s teammates.');
  const ids = value as string[];
  if (new Set(ids).size !== ids.length) throw ApiError.sentence(400, 'Choose each teammate once.');
  for (const id of ids) {
    const bot = store.bot(session.userId, id);
    if (bot === undefined) throw ApiError.sentence(400, 'One of those teammates is no longer on your account.');
    if (visibleOnly && bot.hidden === true) throw ApiError.sentence(400, `${bot.name} is hidden. Show it before adding it to a room.`);
  }
  if (ids.length < minimum) {
    throw ApiError.sentence(400, minimum === 1 ? 'A room needs at least one teammate.' : 'Choose at least two teammates for a room.');
  }
  return ids;
}

function responderFor(store: ConversationStore, userId: string, room: RoomRecord, text: string): string | undefined {
  const lower = text.toLowerCase();
  let best: { id: string; at: number } | undefined;
  for (const id of room.memberIds) {
    const bot = store.bot(userId, id);
    if (bot === undefined) continue;
    const at = lower.indexOf(`@${bot.name.toLowerCase()}`);
    if (at >= 0 && (best === undefined || at < best.at)) best = { id, at };
  }
  return best?.id ?? room.memberIds[0];
}

export function registerRoomRoutes(
  router: Router<Session>,
  deps: { store: ConversationStore; workspace: Workspace; engine: TeammateEngine; attachedFiles: (userId: string, text: string) => string[] },
): void {
  const { store, workspace, engine } = deps;

  router.authed('POST', '/api/groups', async (ctx) => {
    const body = await ctx.body();
    const room: RoomRecord = {
      id: newId('g'),
      threadId: newId('t'),
      name: roomName(body.name),
      memberIds: members(store, ctx.session, body.memberIds, 2, true),
      bulletin: '',
      unread: false,
      createdAt: workspace.now(),
    };
    store.insertRoom(ctx.session.userId, room);
    workspace.emitRoom(ctx.session.userId, room);
    return { body: { group: workspace.roomView(room) } };
  });

  router.authed('PATCH', '/api/groups/:id', async (ctx) => {
    const body = await ctx.body();
    const room = requireRoom(store, ctx.session, ctx.params.id);
    if (body.name !== undefined) room.name = roomName(body.name);
    if (body.bulletin !== undefined) {
      if (typeof body.bulletin !== 'string') throw ApiError.sentence(400, 'The room’s goal must be text.');
      if (graphemeCount(body.bulletin) > 4000) throw ApiError.sentence(400, 'Keep the room’s goal to 4,000 characters.');
      room.bulletin = body.bulletin;
    }
    if (body.memberIds !== undefined) {
      if (room.dm === true) throw ApiError.sentence(409, 'The teammates of a direct channel cannot change.');
      room.memberIds = members(store, ctx.session, body.memberIds, 1, false);
    }
    store.saveRoom(ctx.session.userId, room);
    workspace.emitRoom(ctx.session.userId, room);
    return { body: { group: workspace.roomView(room) } };
  });

  router.authed('DELETE', '/api/groups/:id', async (ctx) => {
    const room = requireRoom(store, ctx.session, ctx.params.id);
    await engine.interruptThread(ctx.session.userId, room.threadId);
    store.deleteRoom(ctx.session.userId, room);
    workspace.announceRoomDeleted(ctx.session.userId, room.id);
    return { body: { ok: true } };
  });

  router.authed('POST', '/api/groups/:id/read', async (ctx) => {
    await ctx.body();
    const room = requireRoom(store, ctx.session, ctx.params.id);
    workspace.setUnread(ctx.session.userId, room.threadId, false);
    return { body: { ok: true } };
  });

  // Refusals here carry only text members: the room composer shows them only then.
  router.authed('POST', '/api/groups/:id/messages', async (ctx) => {
    const body = await ctx.body();
    const userId = ctx.session.userId;
    const room = requireRoom(store, ctx.session, ctx.params.id);
    if (typeof body.expectedThreadId !== 'string' || body.expectedThreadId !== room.threadId) {
      throw ApiError.sentence(409, 'This room changed since you opened it. Refresh the room and send again.');
    }
    if (typeof body.text !== 'string') throw ApiError.sentence(400, 'Write a message first.');
    const text = trimBlanks(body.text);
    if (text === '') throw ApiError.sentence(400, 'Write a message first.');
    const attached = deps.attachedFiles(userId, text);
    const message = workspace.post(userId, room.threadId, { role: 'user', kind: 'text', text });
    store.setAttachedFiles(message.id, attached);
    const responderId = responderFor(store, userId, room, text);
    const responder = responderId === undefined ? undefined : store.bot(userId, responderId);
    const queued = responder !== undefined && engine.isBusy(responder.id);
    if (responder !== undefined) engine.start(userId, responder, room.threadId, room);
    return {
      status: 202,
      body: {
        ok: true,
        threadId: room.threadId,
        messageId: message.id,
        ...(queued ? { queued: true } : {}),
        message: { id: message.id, role: 'user', kind: 'text', text },
      },
    };
  });
}
