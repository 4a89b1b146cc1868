import { describe, expect, it } from 'vitest';
import type { Reaction } from '../../../api/room-types';
import { message } from '../testing/timeline-fixtures';
import { patchFocusedReaction, toggledReactions } from './focused-reactions';

const me = '@ana:example.org';
const bo = '@bo:example.org';
const thumbs = (count: number, senderIds: string[], hasOwnReaction: boolean): Reaction => ({ key: '👍', count, senderIds, hasOwnReaction });

describe('a toggled reaction in a focused copy', () => {
  it.each([
    ['set on a key others gave', [thumbs(1, [bo], false)], true, [thumbs(2, [bo, me], true)]],
    ['unset with others left', [thumbs(2, [bo, me], true)], false, [thumbs(1, [bo], false)]],
    ['unset as the last one', [thumbs(1, [me], true)], false, []],
    ['set on a new key', [], true, [thumbs(1, [me], true)]],
  ] as const)('%s', (_name, before, set, after) => {
    expect(toggledReactions(before, '👍', set, me)).toEqual(after);
  });

  it('leaves a reaction that is already in the answered state', () => {
    expect(toggledReactions([thumbs(2, [bo, me], true)], '👍', true, me)).toBeNull();
    expect(toggledReactions([], '👍', false, me)).toBeNull();
  });

  it('changes only the message it names, and nothing when it holds none', () => {
    const session = { items: [message(1), message(2)] };
    const patched = patchFocusedReaction(session, '$e2', '👍', true, me);
    expect(patched.items[0]).toBe(session.items[0]);
    expect(patched.items[1]).toMatchObject({ message: { eventId: '$e2', reactions: [thumbs(1, [me], true)] } });
    expect(patchFocusedReaction(session, '$e9', '👍', true, me)).toBe(session);
  });
});
