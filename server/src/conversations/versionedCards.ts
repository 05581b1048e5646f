// The versioned form of a teammate's approval and question cards, which the companion's devices read: built
// from the stored card message alone, so the live frames and the card list always agree.
import type { CardV0 } from '../events/frames.js';
import type { Message } from './records.js';

const iso = (ms: number) => new Date(ms).toISOString();

/** The versioned card of a card message that asked something, or undefined for any other message. */
export function versionedCard(botId: string, threadId: string, message: Message): CardV0 | undefined {
  const card = message.card;
  if (card?.requestId === undefined) return undefined;
  const answeredAt = card.answeredAt ?? message.at;
  const envelope = {
    schemaVersion: '0.1' as const,
    cardId: message.id,
    botId,
    threadId,
    createdAt: iso(message.at),
    updatedAt: iso(card.answered !== undefined ? Math.max(answeredAt, message.at) : message.at),
  };
  if (card.tool !== undefined) {
    const versioned: CardV0 = {
      ...envelope,
      kind: 'approval-request',
      requestId: card.requestId,
      tool: card.tool,
      purpose: card.held ?? '',
      choices: [
        { id: 'allow', label: 'Allow', decision: 'allow' },
        { id: 'deny', label: 'Deny', decision: 'deny' },
      ],
      title: card.title,
      subtitle: card.subtitle,
    };
    if (card.answered !== undefined) {
      // Anything but "Allow" (a denial, or a written answer in its place) did not allow the step.
      const decision = card.answered === 'Allow' ? 'allow' : 'deny';
      versioned.answered = { decision, choiceId: decision, answeredAt: iso(answeredAt), deviceKind: 'web' };
    }
    return versioned;
  }
  const options = card.options.map((label, i) => ({ id: `option-${i + 1}`, label }));
  const versioned: CardV0 = { ...envelope, kind: 'question', requestId: card.requestId, prompt: card.title, options };
  const chosen = options.find((o) => o.label === card.answered);
  if (chosen !== undefined) versioned.answered = { optionId: chosen.id, answeredAt: iso(answeredAt), deviceKind: 'web' };
  return versioned;
}
