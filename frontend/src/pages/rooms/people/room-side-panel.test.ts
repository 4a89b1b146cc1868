import { describe, expect, it } from 'vitest';
import { shownAvatarCount } from './room-side-panel';

describe('members', () => {
  it('shows five avatars and "+N" beyond six, all of exactly six', () => {
    expect([5, 6, 7, 40].map((n) => [shownAvatarCount(n), n - shownAvatarCount(n)])).toEqual([[5, 0], [6, 0], [5, 2], [5, 35]]);
  });
});
