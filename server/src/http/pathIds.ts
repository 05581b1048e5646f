// The one check of every id a request path carries: each path parameter has a rule by its name, and a
// request whose parameter breaks its rule is answered as an unknown path before any handler sees it.

/** The clients' id rule: 1–128 bytes of A-Z a-z 0-9 _ -. */
export const ID_RULE = /^[A-Za-z0-9_-]{1,128}$/;
export const PROVIDER_ID = /^[A-Za-z0-9_-]{1,64}$/;
/** A memory topic note: ends in ".md"; letters, digits, space, ".", "-" and "_", starting with a letter, digit or "_". */
export const TOPIC_NAME = /^[A-Za-z0-9_][A-Za-z0-9 ._-]{0,199}\.md$/;
/** A memory version: when it was replaced, by what, and a random tail ("20250304T210712345-user-edit-0f3a.md"). */
export const VERSION_ID = /^[0-9]{8}T[0-9]{9}-(user-edit|agent|rollback)-[0-9a-f]{4}\.md$/;

/** A teammate's id in the account's cross-device index. */
export const INDEX_ID = /^[A-Za-z0-9.:_-]{1,128}$/;

const RULES: Record<string, RegExp> = {
  indexId: INDEX_ID,
  instanceId: PROVIDER_ID,
  name: TOPIC_NAME,
  versionId: VERSION_ID,
};

/** Whether a decoded path parameter satisfies the rule of its name (the id rule unless named otherwise). */
export function validPathParam(name: string, value: string): boolean {
  return (RULES[name] ?? ID_RULE).test(value);
}
