import { describe, expect, it } from 'vitest';
import { bytesOf } from './bytes';

describe('bytesOf', () => {
  it('reads a byte view as it is and an ArrayBuffer as a view over it', () => {
    const view = new Uint8Array([1, 2]);
    expect(bytesOf(view)).toBe(view);
    const buffer = new Uint8Array([7, 8, 9]).buffer;
    const read = bytesOf(buffer);
    expect(read).toBeInstanceOf(Uint8Array);
    expect(read!.buffer).toBe(buffer);
    expect(Array.from(read!)).toEqual([7, 8, 9]);
  });

  it.each([[null], [undefined], ['text'], [[1, 2]], [{ byteLength: 2 }]])('answers null for %j', (answer) => {
    expect(bytesOf(answer)).toBeNull();
  });
});
