// How large a document the previews read, and whether a failed read was refused for its size.
import { matrixErrorStatus, normalizeCommandError } from '../../api/command-errors';

/** The most a document preview reads into the page: 16 MB. */
export const kDocumentMaxBytes = 16 * 1024 * 1024;

export function isTooLarge(error: unknown): boolean {
  const n = normalizeCommandError(error);
  const words = [n?.code, n?.arg, n?.message];
  if (words.some((w) => w === 'PREVIEW_TOO_LARGE' || w === 'PDF_PREVIEW_TOO_LARGE')) return true;
  if (words.some((w) => w !== undefined && (w.includes('file_too_large') || w.includes('PREVIEW_TOO_LARGE')))) return true;
  return matrixErrorStatus(error) === 413;
}
