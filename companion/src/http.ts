// Small pieces shared by the device API and the control API: requests read through declared shapes and
// replies written by the readers and the writer all the Node programs share, and path matching.
export { ApiError, sendJson, sendRefusal } from './shared/replies.js';
export { jsonObject, readBody } from './shared/bodies.js';
export { declare, fields, patterned, queryFields, z } from './shared/fields.js';

/**
 * Matches a path against a pattern of "/"-separated segments where ":name" takes one non-empty segment.
 * Parameters are decoded; one that decodes to a "/" or a dot segment never matches.
 */
export function matchPath(pattern: readonly string[], segments: readonly string[]): Record<string, string> | undefined {
  if (pattern.length !== segments.length) return undefined;
  const params: Record<string, string> = {};
  for (let i = 0; i < pattern.length; i++) {
    const part = pattern[i];
    if (part.startsWith(':')) {
      let value: string;
      try {
        value = decodeURIComponent(segments[i]);
      } catch {
        return undefined;
      }
      if (value === '' || value === '.' || value === '..' || value.includes('/')) return undefined;
      params[part.slice(1)] = value;
    } else if (part !== segments[i]) {
      return undefined;
    }
  }
  return params;
}
