import { describe, expect, it } from 'vitest';
import { pastedTextBecomesFile, pastedTextFile, renamePastedImage } from './pasted-text';

const log = [
  '2026-01-02T10:00:00 INFO started',
  '2026-01-02T10:00:01 WARN slow',
  '2026-01-02T10:00:02 ERROR failed to connect to the database server',
  '2026-01-02T10:00:03 INFO retrying',
  '2026-01-02T10:00:04 INFO connected after a retry, all good now',
].join('\n');

describe('pasted text', () => {
  it.each([
    ['2000 characters of prose', 'a'.repeat(2000), true],
    ['1999 characters of prose', 'a '.repeat(999) + 'a', false],
    ['a 300-character log with five timestamped lines', log.padEnd(300, ' '), true],
    ['a 300-character paragraph', 'word '.repeat(60), false],
    ['a short code line', 'const a = 1;', false],
  ])('%s becomes a file: %s', (_name, text, expected) => {
    expect(pastedTextBecomesFile(text)).toBe(expected);
  });

  it('names files by the local time', () => {
    const when = new Date(2026, 0, 2, 3, 4, 5);
    expect(pastedTextFile('x', when).name).toBe('pasted-text-260102-030405.txt');
    expect(renamePastedImage(new File(['x'], 'image.png', { type: 'image/png' }), when).name).toBe('image-260102-030405.png');
    expect(renamePastedImage(new File(['x'], 'shot.png', { type: 'image/png' }), when).name).toBe('shot.png');
  });
});
