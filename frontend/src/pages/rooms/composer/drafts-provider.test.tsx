import { act, render, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { emptyValue, fromPlainText } from './document';
import { kLegacyDraftStoragePrefix } from './draft-store';
import { ComposerDraftsProvider, useComposerDrafts } from './drafts-provider';
import type { ReplyTarget } from './types';

const reply: ReplyTarget = { eventId: '$e', sender: '@bob:x', senderDisplayName: 'Bob', body: 'hi', preview: { kind: 'text', body: 'hi' } };

function setup() {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <ComposerDraftsProvider userId="@me:x">
      {children}
    </ComposerDraftsProvider>
  );
  return renderHook(() => useComposerDrafts(), { wrapper });
}

describe('composer drafts', () => {
  it('live in memory: they outlast the composer that wrote them but not the window, and none is stored', () => {
    window.localStorage.clear();
    let show = true;
    const Writer = () => {
      const drafts = useComposerDrafts();
      return <button type="button" onClick={() => drafts.setComposerDraft('!a:x', null, { value: fromPlainText('half a thought'), replyTarget: reply })} />;
    };
    let seen: ReturnType<typeof useComposerDrafts> | null = null;
    const Reader = () => {
      seen = useComposerDrafts();
      return null;
    };
    const tree = () => (
      <ComposerDraftsProvider userId="@me:x">
        {show && <Writer />}
        <Reader />
      </ComposerDraftsProvider>
    );
    const view = render(tree());
    act(() => view.container.querySelector('button')!.click());
    act(() => seen!.setComposerDraft('!a:x', '$t', { value: fromPlainText('in thread') }));
    // Another room: the composer goes, its draft stays.
    show = false;
    view.rerender(tree());
    expect(seen!.getComposerDraft('!a:x', null)?.replyTarget).toEqual(reply);
    expect(seen!.draftPreviewByRoomId.get('!a:x')).toBe('half a thought');
    expect(seen!.getComposerDraft('!a:x', '$t')).toBeDefined();
    expect(JSON.stringify({ ...window.localStorage })).not.toContain('half a thought');
    // A reload: a new window, no drafts.
    view.unmount();
    const again = setup();
    expect(again.result.current.getComposerDraft('!a:x', null)).toBeUndefined();
  });

  it('take a text offered back only where nothing is written, also with an empty draft there', () => {
    const { result } = setup();
    let taken = false;
    act(() => void (taken = result.current.offerComposerDraft('!a:x', null, { value: fromPlainText('not sent'), replyTarget: reply })));
    expect(taken).toBe(true);
    expect(result.current.draftPreviewByRoomId.get('!a:x')).toBe('not sent');
    expect(result.current.getComposerDraft('!a:x', null)?.replyTarget).toEqual(reply);
    // Something written there stays: the offer is declined.
    act(() => result.current.setComposerDraft('!b:x', null, { value: fromPlainText('mine') }));
    act(() => void (taken = result.current.offerComposerDraft('!b:x', null, { value: fromPlainText('not sent') })));
    expect(taken).toBe(false);
    expect(result.current.draftPreviewByRoomId.get('!b:x')).toBe('mine');
    // A draft with no text (a reply target alone) takes it.
    act(() => result.current.setComposerDraft('!c:x', null, { value: emptyValue(), attachments: [] }));
    act(() => void (taken = result.current.offerComposerDraft('!c:x', '$t', { value: fromPlainText('in thread') })));
    expect(taken).toBe(true);
    expect(result.current.getComposerDraft('!c:x', '$t')).toBeDefined();
  });

  it('remove the drafts an earlier version stored, and keep other stored keys', () => {
    window.localStorage.clear();
    window.localStorage.setItem(`${kLegacyDraftStoragePrefix}${encodeURIComponent('@me:x')}`, '[{"roomId":"!a:x"}]');
    window.localStorage.setItem('roomSidebar:width', '300');
    setup();
    expect(Object.keys({ ...window.localStorage })).toEqual(['roomSidebar:width']);
  });

  it('belong to the account: none before it is known, and another account sees none of them', () => {
    let userId: string | null = null;
    const wrapper = ({ children }: { children: ReactNode }) => (
      <ComposerDraftsProvider userId={userId}>{children}</ComposerDraftsProvider>
    );
    const { result, rerender } = renderHook(() => useComposerDrafts(), { wrapper });
    act(() => result.current.setComposerDraft('!a:x', null, { value: fromPlainText('lost') }));
    expect(result.current.draftPreviewByRoomId.size).toBe(0);
    userId = '@me:x';
    rerender();
    act(() => result.current.setComposerDraft('!a:x', null, { value: fromPlainText('mine') }));
    userId = '@other:x';
    rerender();
    expect(result.current.getComposerDraft('!a:x', null)).toBeUndefined();
    act(() => result.current.setComposerDraft('!b:x', null, { value: fromPlainText('theirs') }));
    userId = '@me:x';
    rerender();
    expect([...result.current.draftPreviewByRoomId]).toEqual([['!a:x', 'mine']]);
  });

  it('drop the reply target when the text is cleared, and the draft when nothing is left', () => {
    window.localStorage.clear();
    const { result } = setup();
    act(() => result.current.setComposerDraft('!a:x', null, { value: fromPlainText('x'), replyTarget: reply }));
    act(() => result.current.setComposerDraft('!a:x', null, { value: emptyValue() }));
    expect(result.current.getComposerDraft('!a:x', null)).toBeUndefined();
  });

  it('are only available inside the provider', () => {
    const Probe = () => {
      useComposerDrafts();
      return null;
    };
    expect(() => render(<Probe />)).toThrow('useComposerDrafts must be used within ComposerDraftsProvider');
  });
});
