// What an uploaded file really is, by its first bytes: the client's Content-Type is only what it says.

/** The image types an upload may be, by the extension the stored file gets. */
export type ImageExtension = 'png' | 'jpg' | 'gif' | 'webp';

const ascii = (bytes: Uint8Array, at: number, text: string) =>
  bytes.length >= at + text.length && [...text].every((c, i) => bytes[at + i] === c.charCodeAt(0));

/** The image type the bytes begin with, or undefined when they are none of the accepted ones. */
export function imageTypeOf(bytes: Uint8Array): ImageExtension | undefined {
  if (bytes.length >= 8 && [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a].every((b, i) => bytes[i] === b)) return 'png';
  if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'jpg';
  if (ascii(bytes, 0, 'GIF87a') || ascii(bytes, 0, 'GIF89a')) return 'gif';
  if (ascii(bytes, 0, 'RIFF') && ascii(bytes, 8, 'WEBP')) return 'webp';
  return undefined;
}
