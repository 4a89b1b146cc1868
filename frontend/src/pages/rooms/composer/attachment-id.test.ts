import { afterEach, describe, expect, it, vi } from 'vitest';
import { attachmentId, randomId } from './types';

describe('composer ids without crypto.randomUUID', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it.each([
    ['attachment', () => attachmentId(), 'attachment-1700000000000i'],
    ['outbox', () => randomId('outbox'), 'outbox-1700000000000-i'],
  ])('%s id', (_name, make, expected) => {
    vi.stubGlobal('crypto', {});
    vi.spyOn(Date, 'now').mockReturnValue(1700000000000);
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    expect(make()).toBe(expected);
  });
});
