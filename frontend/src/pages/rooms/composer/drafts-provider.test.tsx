import { act, render, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { emptyValue, fromPlainText } from './document';
import { draftStorageKey, kMaxStoredDraftChars } from './draft-store';
import { ComposerDraftsProvider, useComposerDrafts } from './drafts-provider';
import type { ReplyTarget } from './types';

const reply: ReplyTarget = { eventId: '$e', sender: '@bob:x', senderDisplayName: 'Bob', body: 'hi', preview: { kind: 'text', body: 'hi' } };

function setup(storage: Storage = window.localStorage) {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <ComposerDraftsProvider userId="@me:x" storage={storage}>
      {children}
    </ComposerDraftsProvider>
  );
  return renderHook(() => useComposerDrafts(), { wrapper });
}

describe('composer drafts', () => {
  it('survive a restart of the page', () => {
    window.localStorage.clear();
    const first = setup();
    act(() => first.result.current.setComposerDraft('!a:x', null, { value: fromPlainText('half a thought'), replyTarget: reply }));
    act(() => first.result.current.setComposerDraft('!a:x', '$t', { value: fromPlainText('in thread') }));
    first.unmount();
    const second = setup();
    expect(second.result.current.getComposerDraft('!a:x', null)?.replyTarget).toEqual(reply);
    expect(second.result.current.draftPreviewByRoomId.get('!a:x')).toBe('half a thought');
    expect(second.result.current.getComposerDraft('!a:x', '$t')).toBeDefined();
  });

  it('belong to the account: none before it is known, and each account reads and keeps its own', () => {
    window.localStorage.clear();
    let userId: string | null = '@me:x';
    const wrapper = ({ children }: { children: ReactNode }) => (
      <ComposerDraftsProvider userId={userId}>{children}</ComposerDraftsProvider>
    );
    const me = renderHook(() => useComposerDrafts(), { wrapper });
    act(() => me.result.current.setComposerDraft('!a:x', null, { value: fromPlainText('mine') }));
    me.unmount();

    userId = null;
    const { result, rerender } = renderHook(() => useComposerDrafts(), { wrapper });
    expect(result.current.getComposerDraft('!a:x', null)).toBeUndefined();
    userId = '@me:x';
    rerender();
    expect(result.current.draftPreviewByRoomId.get('!a:x')).toBe('mine');
    userId = '@other:x';
    rerender();
    expect(result.current.getComposerDraft('!a:x', null)).toBeUndefined();
    act(() => result.current.setComposerDraft('!b:x', null, { value: fromPlainText('theirs') }));
    expect(window.localStorage.getItem(draftStorageKey('@me:x'))).toContain('mine');
    expect(window.localStorage.getItem(draftStorageKey('@me:x'))).not.toContain('theirs');
    expect(window.localStorage.getItem(draftStorageKey('@other:x'))).toContain('theirs');
  });

  it('drop the reply target when the text is cleared, and the draft when nothing is left', () => {
    window.localStorage.clear();
    const { result } = setup();
    act(() => result.current.setComposerDraft('!a:x', null, { value: fromPlainText('x'), replyTarget: reply }));
    act(() => result.current.setComposerDraft('!a:x', null, { value: emptyValue() }));
    expect(result.current.getComposerDraft('!a:x', null)).toBeUndefined();
    expect(window.localStorage.getItem(draftStorageKey('@me:x'))).toBeNull();
  });

  it.each([['not json', '{'], ['not a list', '{"a":1}'], ['a bad entry', '[{"roomId":1},{"roomId":"!b:x","value":"nope"}]']])(
    'ignore stored %s',
    (_name, stored) => {
      window.localStorage.setItem(draftStorageKey('@me:x'), stored);
      const { result } = setup();
      expect(result.current.draftPreviewByRoomId.size).toBe(0);
    },
  );

  it('bound what one draft stores', () => {
    window.localStorage.clear();
    const { result } = setup();
    act(() => result.current.setComposerDraft('!a:x', null, { value: fromPlainText('y'.repeat(kMaxStoredDraftChars * 2)) }));
    expect(window.localStorage.getItem(draftStorageKey('@me:x'))!.length).toBeLessThan(kMaxStoredDraftChars + 2000);
  });

  it('are only available inside the provider', () => {
    const Probe = () => {
      useComposerDrafts();
      return null;
    };
    expect(() => render(<Probe />)).toThrow('useComposerDrafts must be used within ComposerDraftsProvider');
  });
});
