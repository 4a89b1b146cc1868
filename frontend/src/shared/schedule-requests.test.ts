import { afterEach, describe, expect, it, vi } from 'vitest';
import { newRequestId } from './schedule-requests';

const kUuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('newRequestId', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('gives a fresh version 4 UUID, with or without randomUUID', () => {
    const ids = [newRequestId(), newRequestId()];
    const real = globalThis.crypto;
    vi.stubGlobal('crypto', { getRandomValues: <T extends ArrayBufferView>(a: T) => real.getRandomValues(a) });
    ids.push(newRequestId(), newRequestId());
    for (const id of ids) expect(id).toMatch(kUuid);
    expect(new Set(ids).size).toBe(ids.length);
  });
});
