// The welcome question a new teammate asks: answered from a device (the answer becomes the user's message and
// a receipt on the card), read back, and started on (the teammate takes the answer up as a turn). Every step
// changes the stored card first and then announces it, so a device that reads the status sees what happened.
import type { Session } from '../auth/accountStore.js';
import type { ConversationStore } from '../conversations/conversationStore.js';
import { newId, type Message, type OptionCard, type SeedAnswer } from '../conversations/records.js';
import type { Workspace } from '../conversations/workspace.js';
import type { TeammateEngine } from '../engine/teammateEngine.js';
import { declare, fields, queryFields, text, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';
import { requireBot } from './botRoutes.js';

export const WELCOME_PURPOSE = 'onboarding-v1';
/** The first line of a new teammate's conversation; the devices find the welcome card by it. */
export const welcomeGreeting = (name: string) => `Hey — I'm ${name}. Nice to meet you.`;
export const WELCOME_CARD: OptionCard = {
  title: 'What do you mostly want help with?',
  subtitle: "Pick whatever's closest; we can always expand from there.",
  options: ['Work & projects', 'Writing & research', 'Life admin', 'A bit of everything'],
  purpose: WELCOME_PURPOSE,
};

/** The answer rule of the devices: 1–4000 UTF-16 units with at least one character that is not blank. */
const ONLY_BLANKS = /^[\t-\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]*$/u;
const MAX_ATTEMPT = 2 ** 53 - 2;

const BAD_ANSWER = 'Enter a nonblank answer of up to 4,000 characters.';
const BAD_ATTEMPT = 'The saved task attempt is invalid. Check its status.';
const Answer = declare('welcomeCard.Answer', z.object({
  answer: text(BAD_ANSWER).refine((value) => value.length >= 1 && value.length <= 4000 && !ONLY_BLANKS.test(value), { error: BAD_ANSWER }),
}));
const Start = declare('welcomeCard.Start', z.object({ expectedAttempt: z.int({ error: BAD_ATTEMPT }).min(0, { error: BAD_ATTEMPT }).max(MAX_ATTEMPT, { error: BAD_ATTEMPT }) }));
/** The conversation the card is in, read once the teammate is known to be the account's. */
const CardThread = declare('welcomeCard.CardThread', z.object({ threadId: text('Name the conversation of the welcome question.') }));

type Outcome = 'recorded' | 'already-recorded' | 'starting' | 'already-requested';

function result(card: Message, user: Message | undefined, outcome?: Outcome) {
  return { ok: true, ...(outcome !== undefined ? { outcome } : {}), cardMessage: card, userMessage: user ?? null };
}

export function registerWelcomeCardRoutes(router: Router<Session>, deps: { store: ConversationStore; workspace: Workspace; engine: TeammateEngine }): void {
  const { store, workspace, engine } = deps;
  /** Cards whose start this process asked for; a card left "starting" by an earlier run cannot say how it went. */
  const startsOfThisRun = new Set<string>();

  /** The card, once the teammate is the account's; `asked` reads the conversation the request names. */
  const findCard = (session: Session, botId: string, cardId: string, asked: () => { threadId: string }) => {
    const bot = requireBot(store, session, botId);
    const { threadId } = asked();
    const owner = store.threadOwner(session.userId, threadId);
    const card = owner?.kind === 'bot' && owner.bot.id === bot.id ? store.message(threadId, cardId) : undefined;
    if (card?.kind !== 'options' || card.card?.purpose !== WELCOME_PURPOSE) {
      throw ApiError.sentence(404, 'That welcome question is no longer in this conversation.');
    }
    return { bot, threadId, card: card as Message & { card: OptionCard } };
  };

  const answerOf = (threadId: string, receipt: SeedAnswer | undefined) =>
    receipt === undefined ? undefined : store.message(threadId, receipt.messageId);

  const setReceipt = (userId: string, threadId: string, card: Message & { card: OptionCard }, receipt: SeedAnswer) => {
    card.card.seedAnswer = receipt;
    workspace.patch(userId, threadId, card);
  };

  router.authed('POST', '/api/bots/:id/cards/:cardId/answer', async (ctx) => {
    const body = await ctx.body();
    const { answer } = fields(Answer, body);
    const userId = ctx.session.userId;
    const { threadId, card } = findCard(ctx.session, ctx.params.id, ctx.params.cardId, () => fields(CardThread, body));
    const receipt = card.card.seedAnswer;
    if (receipt !== undefined) {
      if (card.card.answered !== answer) throw ApiError.sentence(409, 'This welcome question was already answered.');
      return { body: result(card, answerOf(threadId, receipt), 'already-recorded') };
    }
    if (card.card.dismissed === true) throw ApiError.sentence(409, 'This welcome question can no longer be answered.');
    const user = store.transaction(() => {
      const stored = store.appendMessage(userId, threadId, { id: newId('m'), role: 'user', kind: 'text', at: workspace.now(), text: answer });
      card.card.answered = answer;
      card.card.answeredAt = workspace.now();
      card.card.seedAnswer = { messageId: stored.id, attempt: 0, status: 'recorded' };
      store.updateMessage(card);
      return stored;
    });
    workspace.announceMessage(userId, threadId, user);
    workspace.patch(userId, threadId, card, false);
    return { body: result(card, user, 'recorded') };
  });

  router.authed('GET', '/api/bots/:id/cards/:cardId/answer', (ctx) => {
    const { threadId, card } = findCard(ctx.session, ctx.params.id, ctx.params.cardId, () => queryFields(CardThread, ctx.query));
    const receipt = card.card.seedAnswer;
    if (receipt?.status === 'starting' && !startsOfThisRun.has(card.id)) {
      setReceipt(ctx.session.userId, threadId, card, { ...receipt, status: 'uncertain' });
    }
    return { body: result(card, answerOf(threadId, card.card.seedAnswer)) };
  });

  router.authed('POST', '/api/bots/:id/cards/:cardId/answer/start', async (ctx) => {
    const body = await ctx.body();
    const { expectedAttempt: expected } = fields(Start, body);
    const userId = ctx.session.userId;
    const { bot, threadId, card } = findCard(ctx.session, ctx.params.id, ctx.params.cardId, () => fields(CardThread, body));
    const receipt = card.card.seedAnswer;
    if (receipt === undefined) throw ApiError.sentence(409, 'Answer the welcome question first.');
    const user = answerOf(threadId, receipt);
    // The same start sent again finds it already under way.
    if ((receipt.status === 'starting' || receipt.status === 'started') && receipt.attempt === expected + 1) {
      return { body: result(card, user, 'already-requested') };
    }
    if (receipt.attempt !== expected) throw ApiError.sentence(409, 'The saved task changed. Check its status.');
    if (receipt.status !== 'recorded' && receipt.status !== 'not-started') throw ApiError.sentence(409, 'This task was already started.');
    if (user === undefined) throw ApiError.sentence(409, 'The answer is no longer in this conversation.');

    const attempt = receipt.attempt + 1;
    const { messageId } = receipt;
    setReceipt(userId, threadId, card, { messageId, attempt, status: 'starting' });
    startsOfThisRun.add(card.id);
    const settle = (status: 'started' | 'not-started', error?: string) => {
      startsOfThisRun.delete(card.id);
      const current = store.message(threadId, card.id);
      if (current?.card?.seedAnswer?.attempt !== attempt) return;
      setReceipt(userId, threadId, current as Message & { card: OptionCard }, { messageId, attempt, status, ...(error !== undefined ? { error } : {}) });
    };
    engine.start(userId, bot, threadId, undefined, {
      intent: user.text,
      started: () => settle('started'),
      ended: (outcome) => {
        if (outcome === 'dropped') settle('not-started', 'The teammate could not take up the answer.');
      },
    });
    return { body: result(store.message(threadId, card.id) ?? card, user, 'starting') };
  });
}
