// Text that looks like a credential is refused from a teammate's memory: memory is sent to the model on
// every turn and shown in the app, so a key pasted there would leak twice.
const PATTERNS: { pattern: RegExp; what: string }[] = [
  { pattern: /-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----/, what: 'a private key' },
  { pattern: /\bsk-(?:ant-|proj-)?[A-Za-z0-9_-]{20,}/, what: 'an API key' },
  { pattern: /\bAKIA[0-9A-Z]{16}\b/, what: 'a cloud access key' },
  { pattern: /\bgh[pousr]_[A-Za-z0-9]{36,}\b/, what: 'a code-hosting token' },
  { pattern: /\bxox[abprs]-[A-Za-z0-9-]{10,}/, what: 'a chat workspace token' },
  { pattern: /\bAIza[0-9A-Za-z_-]{35}\b/, what: 'an API key' },
];

/** What the text seems to hold, or undefined when it looks free of credentials. */
export function secretIn(text: string): string | undefined {
  return PATTERNS.find(({ pattern }) => pattern.test(text))?.what;
}
