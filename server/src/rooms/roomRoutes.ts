// Rooms ("groups" on the wire): creation, changes, deletion, read marks and the room send, which a member
// answers (the one named with "@", else the default responder).
import type { Session } from '../auth/accountStore.js';
import type { ConversationStore } from '../conversations/conversationStore.js';
import { newId, type RoomRecord } from '../conversations/records.js';
import { trimBlanks } from '../conversations/text.js';
import type { Workspace } from '../conversations/workspace.js';
import type { TeammateEngine } from '../engine/teammateEngine.js';
import { anything, boundedText, declareBuilt, fields, filledText, refusal, refuse, text, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';

export const ROOM_GONE = 'That room is no longer on your account.';

function requireRoom(store: ConversationStore, session: Session, id: string): RoomRecord {
  const room = store.room(session.userId, id);
  if (room === undefined) throw ApiError.sentence(404, ROOM_GONE);
  return room;
}

const roomName = filledText('Give the room a name.', 100, 'Keep the room’s name to 100 characters.');
const CHOOSE_MEMBERS = 'Choose the room’s teammates.';
const WRITE_FIRST = 'Write a message first.';

/** Distinct teammates of this account, in the order given. */
function members(store: ConversationStore, session: Session, minimum: number, visibleOnly: boolean) {
  return z.array(text(CHOOSE_MEMBERS), { error: CHOOSE_MEMBERS }).superRefine((ids, check) => {
    if (new Set(ids).size !== ids.length) return refuse(check, 'Choose each teammate once.');
    for (const id of ids) {
      const bot = store.bot(session.userId, id);
      if (bot === undefined) return refuse(check, 'One of those teammates is no longer on your account.');
      if (visibleOnly && bot.hidden === true) return refuse(check, `${bot.name} is hidden. Show it before adding it to a room.`);
    }
    if (ids.length < minimum) refuse(check, minimum === 1 ? 'A room needs at least one teammate.' : 'Choose at least two teammates for a room.');
  });
}

const NewRoom = declareBuilt('roomRoutes.NewRoom', (store: ConversationStore, session: Session) =>
  z.object({ name: roomName, memberIds: members(store, session, 2, true) }));

const RoomChange = declareBuilt('roomRoutes.RoomChange', (store: ConversationStore, session: Session, room: RoomRecord) =>
  z.object({
    name: roomName.optional(),
    bulletin: boundedText('The room’s goal must be text.', 4000, 'Keep the room’s goal to 4,000 characters.').optional(),
    memberIds: (room.dm === true
      ? anything().refine(() => false, refusal('The teammates of a direct channel cannot change.', 409))
      : members(store, session, 1, false)
    ).optional(),
  }));

/** A send names the conversation it was written in: a room that changed since is refused, the text kept. */
const RoomSend = declareBuilt('roomRoutes.RoomSend', (room: RoomRecord) =>
  z.object({
    expectedThreadId: anything().refine((id) => id === room.threadId, refusal('This room changed since you opened it. Refresh the room and send again.', 409)),
    text: text(WRITE_FIRST).transform(trimBlanks).refine((value) => value !== '', refusal(WRITE_FIRST)),
  }));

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
    const body = fields(NewRoom(store, ctx.session), await ctx.body());
    const room: RoomRecord = {
      id: newId('g'),
      threadId: newId('t'),
      name: body.name,
      memberIds: body.memberIds,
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
    const change = fields(RoomChange(store, ctx.session, room), body);
    if (change.name !== undefined) room.name = change.name;
    if (change.bulletin !== undefined) room.bulletin = change.bulletin;
    if (change.memberIds !== undefined) room.memberIds = change.memberIds as string[];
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
    const { text } = fields(RoomSend(room), body);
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
