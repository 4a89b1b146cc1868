import JSZip from 'jszip';
import { describe, expect, it } from 'vitest';
import { checkPackage, RefusedPackageError } from './zip-bounds';

async function zipOf(files: Record<string, string>) {
  const zip = new JSZip();
  for (const [name, text] of Object.entries(files)) zip.file(name, text);
  return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
}

/** Rewrites the inflated size that the central directory declares for its first entry. */
function declareFirstSize(bytes: Uint8Array, size: number) {
  const copy = bytes.slice();
  const view = new DataView(copy.buffer);
  for (let at = 0; at + 4 <= copy.length; at++) {
    if (view.getUint32(at, true) === 0x02014b50) {
      view.setUint32(at + 24, size, true);
      return copy;
    }
  }
  throw new Error('no directory entry');
}

describe('document package bounds', () => {
  it('accepts a package within the limits and refuses what would inflate beyond them', async () => {
    const small = await zipOf({ 'a.xml': 'x'.repeat(1000), 'b.xml': 'y'.repeat(1000) });
    const limits = { maxInflated: 4000, maxEntries: 2 };
    const cases: [string, Uint8Array, boolean][] = [
      ['small package', small, true],
      ['sizes adding up beyond the limit', await zipOf({ 'a.xml': 'x'.repeat(3000), 'b.xml': 'y'.repeat(3000) }), false],
      ['an entry that declares a huge size', declareFirstSize(small, 0xfffffff0), false],
      ['a zip64 size without its extra field', declareFirstSize(small, 0xffffffff), false],
      ['more entries than allowed', await zipOf({ a: '1', b: '2', c: '3' }), false],
      ['not a package at all', new TextEncoder().encode('%PDF-1.4 not a zip'), false],
      ['a package cut short', small.slice(0, small.length - 30), false],
      ['nothing', new Uint8Array(0), false],
    ];
    for (const [name, bytes, accepted] of cases) {
      const check = () => checkPackage(bytes, limits);
      if (accepted) expect(check, name).not.toThrow();
      else expect(check, name).toThrow(RefusedPackageError);
    }
  });
});
