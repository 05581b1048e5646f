// Attachment tags in a user's message, turned into what the model reads: uploaded images become image parts,
// attached local files become their text, and the tags themselves leave the text.
import fs from 'node:fs';
import path from 'node:path';

export interface ImagePart {
  mime: string;
  base64: string;
}

/** A local file larger than this is not read into the conversation. */
export const MAX_FILE_BYTES = 262_144;

const TAG = /<attached-(image|file) path="([^"]*)"\s*\/>/g;
const UPLOAD_NAME = /^attachments\/([A-Za-z0-9_-]{1,64}\.(png|jpg|gif|webp))$/;
const MIME: Record<string, string> = { png: 'image/png', jpg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp' };

function unescapeAttribute(text: string): string {
  return text.replace(/&(amp|quot|lt|gt|#9|#13|#10);/g, (_, name: string) =>
    ({ amp: '&', quot: '"', lt: '<', gt: '>', '#9': '\t', '#13': '\r', '#10': '\n' })[name]!,
  );
}

/** The uploads a message's text attaches, by file name, in order. */
export function uploadedImages(text: string): { name: string; mime: string }[] {
  const found: { name: string; mime: string }[] = [];
  for (const [, kind, raw] of text.matchAll(TAG)) {
    const match = kind === 'image' ? UPLOAD_NAME.exec(unescapeAttribute(raw)) : null;
    if (match !== null) found.push({ name: match[1], mime: MIME[match[2]] });
  }
  return found;
}

function readLocalFile(filePath: string): string {
  if (!path.isAbsolute(filePath)) return `[attached file ${filePath}: not an absolute path]`;
  try {
    const stat = fs.statSync(filePath);
    if (!stat.isFile()) return `[attached file ${filePath}: not a file]`;
    if (stat.size > MAX_FILE_BYTES) return `[attached file ${filePath}: too large to read (${stat.size} bytes)]`;
    const bytes = fs.readFileSync(filePath);
    if (bytes.includes(0)) return `[attached file ${filePath}: not a text file]`;
    return `Attached file ${filePath}:\n\`\`\`\n${bytes.toString('utf8')}\n\`\`\``;
  } catch {
    return `[attached file ${filePath}: could not be read]`;
  }
}

/**
 * The message text with its attachment tags replaced. Images are read only from this account's own upload
 * folder, by the bare file name the upload gave out.
 */
export function expandAttachments(text: string, uploadFolder: string): { text: string; images: ImagePart[] } {
  const images: ImagePart[] = [];
  const expanded = text.replace(TAG, (_, kind: string, raw: string) => {
    const value = unescapeAttribute(raw);
    if (kind === 'file') return readLocalFile(value);
    const match = UPLOAD_NAME.exec(value);
    if (match === null) return '[an attached image that is not on this server]';
    try {
      images.push({ mime: MIME[match[2]], base64: fs.readFileSync(path.join(uploadFolder, match[1])).toString('base64') });
      return `[image ${match[1]}]`;
    } catch {
      return '[an attached image that is no longer on this server]';
    }
  });
  return { text: expanded, images };
}
