// The sentences phones show verbatim.
export const NOT_PAIRED = 'This phone is not paired with that computer.';
export const NOT_FOUND = 'Not found.';
export const LIMITED_ACCESS = 'This device may only use chats and approvals. Change its access in Tarsel on your computer.';
export const SIGNED_OUT = 'Your computer is signed out of Tarsel. Sign in on the computer, then try again.';
export const UNREACHABLE = 'Your computer could not reach your Tarsel account. Try again in a moment.';
export const OTHER_ACCOUNT =
  'Your computer is signed in to another Tarsel account than this phone. Sign in to that account on your computer, or pair this phone again.';
export const CONVERSATION_CHANGED = 'This conversation changed. Open it again, then send.';
export const ANSWER_UNCONFIRMED = 'Tarsel could not confirm this answer.';
export const SEND_UNCONFIRMED = 'Tarsel could not confirm this message. Check the conversation before sending again.';
export const TEAMMATE_GONE = 'That teammate is no longer there.';
export const CONVERSATION_GONE = 'That conversation is no longer there.';
export const ROOM_GONE = 'That room is no longer there.';
export const TOO_MANY_REQUESTS = 'Too many requests at once. Wait a moment, then try again.';
/** A fault of the companion's own: what went wrong goes only to its log. */
export const COMPANION_FAULT = 'The companion ran into a problem. Try again.';

export const PAIR_CODE_INVALID = 'This pairing code is not valid. Show a new one on your computer.';
export const PAIR_CODE_EXPIRED = 'This pairing code has expired. Show a new one on your computer.';
export const PAIR_NOT_VERIFIED = 'This pairing could not be verified. Show a new code on your computer.';
export const PAIR_INCOMPLETE = 'This pairing request is incomplete. Update Tarsel on your phone and scan the code again.';
export const PAIR_TOO_MANY = 'Too many pairing attempts. Wait a minute, then try again.';

export const PHONE_ONLY = 'Only the paired phone can do that.';
export const WATCH_ONLY = 'Only the watch can confirm its credential.';
export const BAD_GENERATION = 'This request names no valid generation.';
export const OLDER_GENERATION = 'A newer watch credential is already in place.';
export const GENERATION_TAKEN = 'This watch generation already has another credential.';
export const MIGRATION_CONFLICT = 'This migration was already staged with other credentials.';
export const MIGRATION_GONE = 'That migration is no longer there.';
export const MIGRATION_NEW_TOKEN = 'Confirm the migration with its new credential.';
