import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { createRef, useState } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../../i18n';
import './editable-dom';
import { MessageComposer, type MessageComposerHandle, type MessageComposerProps } from './composer';
import { fromPlainText, type ComposerValue } from './document';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { LocalOutbox } from './local-outbox';

/** The composer's inputs for a pane's outbox, as the room page gives them. */
const optimistic = (outbox: LocalOutbox): Partial<MessageComposerProps> => ({
  onSubmitOptimistically: (submission) => void outbox.enqueue(submission, submission.callbacks),
  queueTextOptimistically: outbox.hasPendingWork,
});
import { ComposerDraftsProvider, useComposerDrafts, type ComposerDrafts } from './drafts-provider';
import { forkDraftPatch, type ComposerDraft, type ComposerDraftPatch } from './types';
import { kComposerFragmentType, kEditorFragmentType } from './clipboard-fragment';
import { offerReference, type OfferedReference } from './references';
import { installEditCommandRelay } from '../../../bootstrap/edit-commands';
import { composerKeys, windowKeys } from '../../../ui/held-keys';
import { imageFileFrom } from './pasted-images';
import { PaneNavigateContext } from '../pane-focus';

vi.mock('./pasted-images', async (original) => ({ ...(await original<typeof import('./pasted-images')>()), imageFileFrom: vi.fn() }));

const draftOf = (value: ComposerValue): ComposerDraft => ({
  roomId: '!r:x',
  threadRootEventId: null,
  value,
  replyTarget: null,
  forkTarget: null,
  fileReference: null,
  taskReference: null,
  attachments: [],
});

function setup(props: Partial<MessageComposerProps> = {}, text = 'hello') {
  const onSend = vi.fn<MessageComposerProps['onSend']>(() => Promise.resolve('item-1'));
  const onDraftChange = vi.fn();
  const onDraftClear = vi.fn();
  const view = render(
    <I18nextProvider i18n={i18n}>
      <MessageComposer
        roomId="!r:x"
        ownUserId="@me:x"
        draft={draftOf(fromPlainText(text))}
        onSend={onSend}
        onDraftChange={onDraftChange}
        onDraftClear={onDraftClear}
        {...props}
      />
    </I18nextProvider>,
  );
  const box = screen.getByRole('textbox', { name: 'Message' });
  return { ...view, box, onSend, onDraftChange, onDraftClear };
}

beforeEach(() => localStorage.clear());

function fakeClipboard(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    files: [] as File[],
    types: [] as string[],
    getData: (type: string) => data.get(type) ?? '',
    setData: (type: string, value: string) => void data.set(type, value),
  };
}
const editorFragment = (nodes: unknown) => window.btoa(encodeURIComponent(JSON.stringify(nodes)));
/** Selects the whole text as a user's drag would, or puts the cursor at its end. */
async function selectAll(box: HTMLElement, collapse = false) {
  box.focus();
  const selection = window.getSelection()!;
  selection.selectAllChildren(box);
  if (collapse) selection.collapseToEnd();
  await act(async () => {
    document.dispatchEvent(new Event('selectionchange'));
    await new Promise((r) => setTimeout(r, 150));
  });
}

// The text of each paragraph, without the placeholder an empty editor shows in its first one
// (drawn a moment after the text goes).
const paragraphs = (box: HTMLElement) =>
  Array.from(box.querySelectorAll('p')).map((p) => {
    const text = p.cloneNode(true) as HTMLElement;
    text.querySelectorAll('[data-slate-placeholder]').forEach((n) => n.remove());
    return (text.textContent ?? '').replace(/\ufeff/g, '');
  });

describe('the window coming back', () => {
  it('gives the focus back to the composer that had it when the window lost it', async () => {
    const { box } = setup();
    act(() => box.focus());
    act(() => void window.dispatchEvent(new Event('blur')));
    act(() => box.blur());
    expect(document.activeElement).not.toBe(box);
    act(() => void window.dispatchEvent(new Event('focus')));
    await waitFor(() => expect(document.activeElement).toBe(box));
  });

  it('leaves the focus alone when the composer did not have it', async () => {
    const { box } = setup();
    act(() => void window.dispatchEvent(new Event('blur')));
    act(() => void window.dispatchEvent(new Event('focus')));
    await new Promise((r) => setTimeout(r, 50));
    expect(document.activeElement).not.toBe(box);
  });
});

describe('a focus request', () => {
  afterEach(() => vi.useRealTimers());

  // The editor's field refuses the focus (still being drawn, in the page's eyes) until `landsAt`
  // ms after the request, counted by the frames and timers the test lets pass.
  it.each<[string, number, number | null]>([
    ['at once', 0, 0],
    ['in the first frame after it', 12, 16],
    ['in the second frame after it', 20, 32],
    ['80 ms after it', 50, 80],
    ['never, when it is refused beyond 80 ms', 81, null],
  ])('puts the focus in the editor, the cursor at the end: %s', async (_, refusedFor, landsAt) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance', 'Date'] });
    const onSend = vi.fn<MessageComposerProps['onSend']>(() => Promise.resolve('item-1'));
    const composer = (focusToken?: number) => (
      <I18nextProvider i18n={i18n}>
        <MessageComposer roomId="!r:x" ownUserId="@me:x" focusToken={focusToken} draft={draftOf(fromPlainText('draft'))}
          onSend={onSend} onDraftChange={vi.fn()} onDraftClear={vi.fn()} />
      </I18nextProvider>
    );
    const view = render(composer());
    const box = screen.getByRole('textbox', { name: 'Message' });
    const asked = Date.now();
    box.focus = (options?: FocusOptions) => {
      if (Date.now() - asked >= refusedFor) HTMLElement.prototype.focus.call(box, options);
    };
    view.rerender(composer(1));
    const focusedAt: number[] = [];
    for (let at = 0; at <= 200; at += 1) {
      if (document.activeElement === box) {
        focusedAt.push(at);
        break;
      }
      await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    }
    expect(focusedAt[0] ?? null).toBe(landsAt);
    if (landsAt !== null) {
      const selection = window.getSelection()!;
      expect(selection.anchorNode?.textContent).toBe('draft');
      expect(selection.anchorOffset).toBe(5);
    }
  });
});

describe('composer keys', () => {
  it('Enter sends the document as markdown and empties the composer', async () => {
    const { box, onSend, onDraftClear } = setup();
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(onSend).toHaveBeenCalledWith({ msgtype: 'm.text', body: 'hello', markdown: true }));
    expect(onDraftClear).toHaveBeenCalled();
    await waitFor(() => expect(screen.getByText('Write a message…')).toBeInTheDocument());
  });

  it('Shift+Enter breaks the line and does not send', async () => {
    const { box, onSend } = setup();
    act(() => box.focus());
    fireEvent.keyDown(box, { key: 'Enter', shiftKey: true });
    await waitFor(() => expect(box.querySelectorAll('p')).toHaveLength(2));
    expect(onSend).not.toHaveBeenCalled();
  });

  it('with enter-for-newline on, only Ctrl+Enter sends', async () => {
    const { box, onSend } = setup({ enterForNewline: true });
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(onSend).not.toHaveBeenCalled();
    fireEvent.keyDown(box, { key: 'Enter', ctrlKey: true });
    await waitFor(() => expect(onSend).toHaveBeenCalledTimes(1));
  });

  it('Up in an empty composer with nothing sent from it opens nothing and edits nothing', () => {
    const onCancelEdit = vi.fn();
    const { box } = setup({ onCancelEdit }, '');
    expect(fireEvent.keyDown(box, { key: 'ArrowUp' })).toBe(true);
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.queryByText('Editing again')).toBeNull();
  });

  it.each([
    ['a text', { kind: 'text', body: 'the plan' }, 'the plan'],
    ['a picture', { kind: 'media', msgtype: 'm.image' }, '[Image]'],
    ['a file', { kind: 'media', msgtype: 'm.file', filename: 'plan.pdf' }, '[File] plan.pdf'],
    ['a removed message', { kind: 'redacted' }, 'Message removed'],
  ] as const)('quotes %s it replies to as the timeline does, jumping to it on a click', (_name, preview, text) => {
    const navigate = vi.fn();
    const onClearReplyTarget = vi.fn();
    render(
      <I18nextProvider i18n={i18n}>
        <PaneNavigateContext.Provider value={navigate}>
          <MessageComposer roomId="!r:x" ownUserId="@me:x" onSend={vi.fn()} onClearReplyTarget={onClearReplyTarget}
            replyTarget={{ eventId: '$q', sender: '@bob:x', senderDisplayName: null, body: 'the plan', preview }} />
        </PaneNavigateContext.Provider>
      </I18nextProvider>,
    );
    // Named by what it shows, so the name holds the visible text; the jump is its description.
    const quote = screen.getByRole('button', { name: `bob${text}` });
    expect(quote).toHaveAttribute('title', 'Go to referenced message');
    fireEvent.click(quote);
    expect(navigate).toHaveBeenCalledWith('$q');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel reply' }));
    expect(onClearReplyTarget).toHaveBeenCalled();
  });

  // Only the buttons end them: Escape with no menu open is not a way to lose an edit's text.
  it('Escape leaves an edit and a reply as they are', () => {
    const onCancelEdit = vi.fn();
    const edit = setup({ editTarget: { eventId: '$e', body: 'old text' }, onCancelEdit, onEdit: vi.fn() });
    fireEvent.keyDown(edit.box, { key: 'Escape' });
    expect(onCancelEdit).not.toHaveBeenCalled();
    expect(screen.getByText('Editing again')).toBeInTheDocument();
    edit.unmount();
    const onClearReplyTarget = vi.fn();
    const reply = setup({
      replyTarget: { eventId: '$q', sender: '@bob:x', senderDisplayName: 'Bob', body: 'q', preview: { kind: 'text', body: 'q' } },
      onClearReplyTarget,
    });
    fireEvent.keyDown(reply.box, { key: 'Escape' });
    expect(onClearReplyTarget).not.toHaveBeenCalled();
  });
});

describe('where the writing goes', () => {
  it('goes to the text after files were picked, not to the attach button', async () => {
    const { box, container } = setup({ onSendAttachment: vi.fn() }, 'see');
    const attach = screen.getByRole('button', { name: 'Attach file' });
    act(() => attach.focus());
    const input = container.querySelector<HTMLInputElement>('input[type="file"]')!;
    fireEvent.change(input, { target: { files: [new File(['data'], 'report.pdf', { type: 'application/pdf' })] } });
    await waitFor(() => expect(box).toHaveFocus());
    expect(box.querySelector('[data-attachment-id]')).toHaveTextContent('report.pdf');
  });

  it('a click on the composer around the text puts the caret at its end; its buttons keep their clicks', async () => {
    const { box, container } = setup({}, 'draft');
    fireEvent.click(screen.getByRole('button', { name: 'Choose emoji' }));
    expect(box).not.toHaveFocus();
    fireEvent.click(container.querySelector('.composer-row')!);
    await waitFor(() => expect(box).toHaveFocus());
    act(() => box.blur());
    fireEvent.click(container.querySelector('.composer')!);
    await waitFor(() => expect(box).toHaveFocus());
  });
});

describe('a press beside the text', () => {
  // The press's own focus move, as a browser makes it: to the page when nothing focusable is under it.
  const pressBeside = (target: Element) => {
    if (fireEvent.mouseDown(target, { button: 0 })) (document.activeElement as HTMLElement | null)?.blur();
    fireEvent.mouseUp(target, { button: 0 });
  };

  it.each<[string, () => void]>([
    ['the text had the focus', () => {}],
    ['a button had it', () => screen.getByRole('button', { name: 'Choose emoji' }).focus()],
  ])('leaves the focus in the text before the click lands, so Enter sends at once (%s)', (_, before) => {
    const { box, container, onSend } = setup({}, 'draft');
    act(() => box.focus());
    act(before);
    pressBeside(container.querySelector('.composer-row')!);
    expect(box).toHaveFocus();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Enter' });
    expect(onSend).toHaveBeenCalledWith({ msgtype: 'm.text', body: 'draft', markdown: true });
  });
});

describe('keys typed before the composer took the focus', () => {
  afterEach(() => composerKeys.stop());
  const typeOnPage = (text: string) => [...text].forEach((key) => fireEvent.keyDown(document.body, { key }));

  it('go in first when it takes the focus, and a held Enter sends them', async () => {
    (document.activeElement as HTMLElement | null)?.blur();
    composerKeys.hold();
    typeOnPage('typed at once');
    const { box, onSend } = setup({}, '');
    expect(box).not.toHaveTextContent('typed');
    act(() => box.focus());
    await waitFor(() => expect(paragraphs(box)).toEqual(['typed at once']));
    expect(onSend).not.toHaveBeenCalled();

    act(() => box.blur());
    composerKeys.hold();
    typeOnPage(' now');
    fireEvent.keyDown(document.body, { key: 'Enter' });
    act(() => box.focus());
    await waitFor(() => expect(onSend).toHaveBeenCalledWith({ msgtype: 'm.text', body: 'typed at once now', markdown: true }));
  });

  it('stay out of a read-only composer', () => {
    composerKeys.hold();
    typeOnPage('lost');
    const { box } = setup({ disabled: true }, '');
    act(() => box.focus());
    expect(box).not.toHaveTextContent('lost');
  });
});

describe('a key typed at the composer the focus went to, while the keys typed before are handed over', () => {
  afterEach(() => {
    vi.useRealTimers();
    composerKeys.stop();
    // The keys typed here are forgotten, for the cases after.
    composerKeys.unwatch();
    composerKeys.watch(document);
  });
  const draftIn = (root: string | null, text: string) => ({ ...draftOf(fromPlainText(text)), threadRootEventId: root });
  const stamped = <E extends Event>(event: E, at: number) => {
    Object.defineProperty(event, 'timeStamp', { value: at });
    return event;
  };
  const caretIn = (field: HTMLElement) => {
    const selection = window.getSelection();
    return !!selection && selection.rangeCount > 0 && field.contains(selection.anchorNode);
  };

  it('keeps its caret when the composer left behind draws again, having missed its blur', async () => {
    // On the virtual clock from the start: the retries of the first focus (the editor's and the
    // composer's own timers) run out before the keys come, however long the page takes to draw.
    vi.useFakeTimers();
    // The room's composer, drawn again on its own once the thread's has the focus.
    let drawMainAgain = () => {};
    function Main() {
      const [serial, setSerial] = useState(0);
      drawMainAgain = () => setSerial((n) => n + 1);
      return (
        <MessageComposer roomId="!r:x" ownUserId="@me:x" focusToken={1} canMentionRoom={serial > 0} draft={draftIn(null, '')}
          onSend={vi.fn()} onDraftChange={vi.fn()} onDraftClear={vi.fn()} />
      );
    }
    const thread = (
      <MessageComposer roomId="!r:x" ownUserId="@me:x" threadRootEventId="$t" draft={draftIn('$t', '')}
        onSend={vi.fn()} onDraftChange={vi.fn()} onDraftClear={vi.fn()} />
    );
    render(
      <I18nextProvider i18n={i18n}>
        <Main />
        <button type="button">Thread row</button>
        {thread}
      </I18nextProvider>,
    );
    const [main, threadBox] = screen.getAllByRole('textbox', { name: 'Message' });
    const row = screen.getByRole('button', { name: 'Thread row' });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(main).toHaveFocus();
    // The page is busy from here on: what it queues (the editor's own timers) comes after the input.
    // "b" reaches the room's composer before the click on the thread's row that it came with;
    // the editor draws it and puts the page's selection after it.
    window.getSelection()!.collapse(main, 0);
    await act(async () => {
      main.dispatchEvent(stamped(new KeyboardEvent('keydown', { key: 'b', bubbles: true, cancelable: true }), 101));
      fireEvent.keyPress(main, { key: 'b', charCode: 98, which: 98 });
      await Promise.resolve();
    });
    expect(paragraphs(main)).toEqual(['b']);
    // The click: the row takes the focus, and the thread is chosen with what was typed for it.
    act(() => {
      row.dispatchEvent(stamped(new MouseEvent('pointerdown', { bubbles: true }), 100));
      row.focus();
      composerKeys.hold();
    });
    for (const key of 'ob ty') expect(row.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }))).toBe(false);
    // The thread's composer takes the focus and the keys; the room's composer draws again.
    act(() => threadBox.focus());
    await act(async () => {
      await Promise.resolve();
    });
    expect(paragraphs(threadBox)).toEqual(['bob ty']);
    await act(async () => {
      drawMainAgain();
      await Promise.resolve();
    });
    expect(threadBox).toHaveFocus();
    // The next key is typed where the caret is: in the thread's text.
    expect(caretIn(threadBox)).toBe(true);
    expect(paragraphs(main)).toEqual(['']);
  });

  it('goes in at the caret when the page\'s selection is not in its text, and puts the selection back there', async () => {
    const { box } = setup({}, 'bob ty');
    act(() => box.focus());
    await selectAll(box, true);
    act(() => window.getSelection()!.removeAllRanges());
    // The web view inserts nothing for a key typed so: the composer does.
    expect(box.dispatchEvent(new KeyboardEvent('keydown', { key: 'p', bubbles: true, cancelable: true }))).toBe(false);
    await waitFor(() => expect(paragraphs(box)).toEqual(['bob typ']));
    await waitFor(() => expect(caretIn(box)).toBe(true));
    act(() => window.getSelection()!.removeAllRanges());
    expect(box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Backspace', bubbles: true, cancelable: true }))).toBe(false);
    await waitFor(() => expect(paragraphs(box)).toEqual(['bob ty']));
    // With the selection in the text, the web view inserts the key as ever; shortcuts stay the page's.
    expect(box.dispatchEvent(new KeyboardEvent('keydown', { key: 'e', bubbles: true, cancelable: true }))).toBe(true);
    act(() => window.getSelection()!.removeAllRanges());
    expect(box.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true, cancelable: true }))).toBe(true);
    expect(paragraphs(box)).toEqual(['bob ty']);
  });
});

describe('keys typed into it for a window a click opened', () => {
  afterEach(() => windowKeys.stop());
  // A key as the desktop stamps it, long after the cases before.
  const keyAt = (target: Element, key: string, at: number) => {
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
    Object.defineProperty(event, 'timeStamp', { value: at });
    target.dispatchEvent(event);
  };

  it('go back from the end of its text once the focus has left it, and only while it ends with them', async () => {
    const { box } = setup({}, 'draft bo');
    const since = 1e12;
    keyAt(box, 'b', since + 1);
    keyAt(box, 'o', since + 2);
    // The caret went with the focus; the keys were typed at the end.
    expect(windowKeys.take(since)).toEqual([{ key: 'b', at: since + 1 }, { key: 'o', at: since + 2 }]);
    await waitFor(() => expect(paragraphs(box)).toEqual(['draft ']));
    // The text no longer ends with what was typed: it stays.
    keyAt(box, 'x', since + 10);
    expect(windowKeys.take(since + 5)).toEqual([]);
    expect(paragraphs(box)).toEqual(['draft ']);
  });
});

describe('composer sending', () => {
  it('edits: loads the message and Enter sends the change', async () => {
    const onEdit = vi.fn(() => Promise.resolve());
    const { box, onSend } = setup({ editTarget: { eventId: '$e', body: 'old **text**' }, onEdit }, 'draft that is replaced');
    await waitFor(() => expect(paragraphs(box)).toEqual(['old **text**']));
    expect(screen.getByText('Editing again')).toBeInTheDocument();
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() =>
      expect(onEdit).toHaveBeenCalledWith({ msgtype: 'm.text', body: 'old **text**', markdown: true }),
    );
    expect(onSend).not.toHaveBeenCalled();
  });

  describe('an edit on its way', () => {
    const pendingEdit = () => {
      let settle: { resolve: () => void; reject: (e: unknown) => void } | null = null;
      const onEdit = vi.fn(() => new Promise<void>((resolve, reject) => void (settle = { resolve, reject })));
      return { onEdit, settle: () => settle! };
    };

    it.each([
      ['saved: the composer is cleared and the edit ends', true, [''], 1, null],
      ['failed: the text stays, still being edited', false, ['old changed'], 0, null],
    ])('%s', async (_name, saved, shown, ended, alert) => {
      const { onEdit, settle } = pendingEdit();
      const onCancelEdit = vi.fn();
      const { box } = setup({ editTarget: { eventId: '$e', body: 'old changed' }, onEdit, onCancelEdit }, '');
      await waitFor(() => expect(paragraphs(box)).toEqual(['old changed']));
      fireEvent.keyDown(box, { key: 'Enter' });
      await waitFor(() => expect(onEdit).toHaveBeenCalledTimes(1));
      // Until the answer the text stands, the composer shown busy.
      expect(paragraphs(box)).toEqual(['old changed']);
      expect(box.closest('.composer')).toHaveAttribute('aria-busy', 'true');
      await act(async () => (saved ? settle().resolve() : settle().reject(new Error('offline'))));
      await waitFor(() => expect(paragraphs(box)).toEqual(shown));
      expect(onCancelEdit).toHaveBeenCalledTimes(ended);
      if (alert) expect(screen.getByRole('alert')).toHaveTextContent(alert);
      else expect(screen.queryByRole('alert')).toBeNull();
    });
  });

  it.each([
    ['files', { files: [new File(['data'], 'report.pdf', { type: 'application/pdf' })], getData: () => '' }],
    ['a picture alone', { files: [], items: [], types: ['text/html'],
      getData: (type: string) => (type === 'text/html' ? '<img src="blob:tovra://localhost/3">' : '') }],
  ])('while editing, pasted %s are refused with the editing text', async (_name, clipboardData) => {
    const { box } = setup({ editTarget: { eventId: '$e', body: 'old' }, onEdit: vi.fn(), onSendAttachment: vi.fn() }, '');
    await waitFor(() => expect(paragraphs(box)).toEqual(['old']));
    fireEvent.paste(box, { clipboardData });
    expect(await screen.findByRole('alert')).toHaveTextContent('Attachments and references cannot be changed while editing a message.');
    expect(box.querySelectorAll('[data-attachment-id]')).toHaveLength(0);
    expect(imageFileFrom).not.toHaveBeenCalled();
  });

  it.each([
    ['any failure', { kind: 'NotLoggedIn', message: 'not logged in' }, 'The message was not sent'],
    ['a full disk, named', { code: 'DiskFull', message: 'not enough disk space' }, 'Not enough disk space to send the message. It is back in the composer.'],
  ])('puts the text back when the send fails (%s), so nothing typed is lost', async (_name, failure, shown) => {
    const onSend = vi.fn(() => Promise.reject(failure));
    const { box } = setup({ onSend });
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent(shown));
    expect(paragraphs(box)).toEqual(['hello']);
  });

  it('replies carry the target and mention its sender once in a group', async () => {
    const members = new Map([
      ['@me:x', { displayName: 'Me' }],
      ['@bob:x', { displayName: 'Bob' }],
      ['@carol:x', { displayName: 'Carol' }],
    ]);
    const replyTarget = { eventId: '$q', sender: '@bob:x', senderDisplayName: 'Bob', body: 'q', preview: { kind: 'text' as const, body: 'q' } };
    const { box, onSend } = setup({ members, replyTarget }, 'sure');
    await waitFor(() => expect(box.querySelectorAll('[data-user-id="@bob:x"]')).toHaveLength(1));
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() =>
      expect(onSend).toHaveBeenCalledWith({
        msgtype: 'm.text',
        body: '[@Bob](@bob) sure',
        markdown: true,
        mentions: { userIds: ['@bob:x'] },
        replyTo: { eventId: '$q' },
      }),
    );
  });

  it.each([
    ['the member\'s display name', { displayName: 'Bob' }, '@Bob'],
    ['the local part when the member has no display name', {}, '@bob'],
  ])('names the quoted sender with %s, never the name the message carried', async (_name, bob, shown) => {
    const members = new Map<string, { displayName?: string }>([['@me:x', { displayName: 'Me' }], ['@bob:x', bob], ['@carol:x', {}]]);
    const replyTarget = { eventId: '$q', sender: '@bob:x', senderDisplayName: 'Robert', body: 'q', preview: { kind: 'text' as const, body: 'q' } };
    const { box } = setup({ members, replyTarget }, 'sure');
    await waitFor(() => expect(box.querySelectorAll('[data-user-id="@bob:x"]')).toHaveLength(1));
    expect(box.querySelector('[data-user-id="@bob:x"]')).toHaveTextContent(shown);
    expect(box).not.toHaveTextContent('Robert');
  });

  const kGroup = new Map([['@me:x', {}], ['@bob:x', {}], ['@cy:x', {}]]);
  const withHandle = (props: Partial<MessageComposerProps>, text: string) => {
    const handle = createRef<MessageComposerHandle>();
    return { ...setup({ ...props, ref: handle }, text), handle };
  };

  it('mentions a member through its handle at the end, spaced from the word before it', async () => {
    const { box, onSend, handle } = withHandle({ members: kGroup }, 'see');
    act(() => handle.current!.insertMention({ userId: '@bob:x', displayName: 'Bob', serial: 1 }));
    await waitFor(() => expect(box.querySelectorAll('[data-user-id="@bob:x"]')).toHaveLength(1));
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(onSend).toHaveBeenCalledWith(expect.objectContaining({ body: 'see [@Bob](@bob)', mentions: { userIds: ['@bob:x'] } })));
  });

  it.each([
    ['in a room of two', new Map([['@me:x', {}], ['@bob:x', {}]]), '@bob:x'],
    ['who is not a joined member', kGroup, '@dan:x'],
  ])('mentions nobody %s', async (_name, members, userId) => {
    const { box, handle } = withHandle({ members }, 'see');
    act(() => handle.current!.insertMention({ userId, displayName: 'Someone', serial: 1 }));
    await act(async () => undefined);
    expect(box.querySelectorAll('[data-user-id]')).toHaveLength(0);
  });

  it('puts a mention asked for at the caret, spaced from the word before it', async () => {
    const { box, onSend, handle } = withHandle({ members: kGroup }, 'see you');
    box.focus();
    const text = box.querySelector('[data-slate-string]')?.firstChild as Text;
    const selection = window.getSelection()!;
    selection.collapse(text, 3);
    await act(async () => {
      document.dispatchEvent(new Event('selectionchange'));
      await new Promise((r) => setTimeout(r, 150));
    });
    act(() => handle.current!.insertMention({ userId: '@bob:x', displayName: 'Bob', serial: 1 }));
    await waitFor(() => expect(box.querySelectorAll('[data-user-id="@bob:x"]')).toHaveLength(1));
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(onSend).toHaveBeenCalledWith(expect.objectContaining({ body: 'see [@Bob](@bob)  you' })));
  });

  it('adds attachments and appends text through its handle, refusing attachments it cannot send', async () => {
    const { box, handle, unmount } = withHandle({ onSendAttachment: vi.fn() }, 'see');
    let added = false;
    act(() => void (added = handle.current!.addAttachments([new File(['x'], 'a.pdf', { type: 'application/pdf' })])));
    expect(added).toBe(true);
    await waitFor(() => expect(box.querySelector('[data-attachment-id]')).toHaveTextContent('a.pdf'));
    act(() => handle.current!.appendText('one\ntwo'));
    await waitFor(() => expect(paragraphs(box).slice(-2)).toEqual(['one', 'two']));
    unmount();
    const plain = withHandle({}, 'x');
    act(() => void (added = plain.handle.current!.addAttachments([new File(['x'], 'b.pdf')])));
    expect(added).toBe(false);
  });

  it('does not mention the sender in a room of two', async () => {
    const members = new Map([['@me:x', {}], ['@bob:x', {}]]);
    const replyTarget = { eventId: '$q', sender: '@bob:x', senderDisplayName: 'Bob', body: 'q', preview: { kind: 'text' as const, body: 'q' } };
    const { box } = setup({ members, replyTarget }, 'sure');
    await act(async () => undefined);
    expect(box.querySelector('[data-user-id]')).toBeNull();
  });

  it.each([
    ['a room of two', new Map([['@me:x', {}], ['@bob:x', {}]])],
    ['a group', new Map([['@me:x', {}], ['@bob:x', {}], ['@carol:x', {}]])],
  ])('choosing to reply in %s moves the focus to the composer', async (_, members) => {
    const replyTarget = { eventId: '$q', sender: '@bob:x', senderDisplayName: 'Bob', body: 'q', preview: { kind: 'text' as const, body: 'q' } };
    const { box, rerender } = setup({ members }, '');
    const other = document.createElement('button');
    document.body.append(other);
    act(() => other.focus());
    rerender(
      <I18nextProvider i18n={i18n}>
        <MessageComposer roomId="!r:x" ownUserId="@me:x" draft={draftOf(fromPlainText(''))} members={members} replyTarget={replyTarget} onSend={vi.fn()} />
      </I18nextProvider>,
    );
    await waitFor(() => expect(document.activeElement).toBe(box));
    other.remove();
  });

  it('sends plain text directly while the outbox has nothing unsent', async () => {
    const outbox = new LocalOutbox();
    const { box, onSend } = setup({ ...optimistic(outbox), onSendAttachment: vi.fn() });
    onSend.mockReturnValue(new Promise(() => undefined));
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(onSend).toHaveBeenCalledTimes(1));
    expect(outbox.getPendingMessages()).toEqual([]);
    expect(box).not.toHaveTextContent('hello');
  });

  it.each([
    ['a room this device does not hold', { code: 'RoomNotFound', message: 'room not found: !r:x' }, 'The message was not sent'],
    ['a full disk', { code: 'DiskFull', message: 'not enough disk space' }, 'Not enough disk space to send the message. It is back in the composer.'],
  ])('through the outbox, a send refused for %s comes back to the composer with the reason', async (_name, failure, shown) => {
    const outbox = new LocalOutbox();
    let refuse: (e: unknown) => void = () => undefined;
    const onSend = vi.fn(() => new Promise<string>((_resolve, reject) => void (refuse = reject)));
    const { box, onDraftChange } = setup({ ...optimistic(outbox), onSend, onSendAttachment: vi.fn() });
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(onSend).toHaveBeenCalledTimes(1));
    expect(box).not.toHaveTextContent('hello');
    await act(async () => refuse(failure));
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent(shown));
    expect(paragraphs(box)).toEqual(['hello']);
    // Kept as the draft too, so that it outlives the pane; and no failed row beside it.
    expect(onDraftChange).toHaveBeenLastCalledWith(expect.objectContaining({ value: [{ type: 'paragraph', children: [{ text: 'hello' }] }] }));
    expect(outbox.getPendingMessages()).toEqual([]);
  });

  it("a send refused once its room's page closed waits as that room's draft", async () => {
    const outbox = new LocalOutbox();
    let refuse: (e: unknown) => void = () => undefined;
    const onSend = vi.fn(() => new Promise<string>((_resolve, reject) => void (refuse = reject)));
    let seen: ComposerDrafts | null = null;
    const Reader = () => {
      seen = useComposerDrafts();
      return null;
    };
    const tree = (shown: boolean) => (
      <I18nextProvider i18n={i18n}>
        <ComposerDraftsProvider userId="@me:x">
          {shown && <MessageComposer roomId="!r:x" ownUserId="@me:x" draft={draftOf(fromPlainText('hello'))} onSend={onSend}
            {...optimistic(outbox)} onSendAttachment={vi.fn()} />}
          <Reader />
        </ComposerDraftsProvider>
      </I18nextProvider>
    );
    const view = render(tree(true));
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Message' }), { key: 'Enter' });
    await waitFor(() => expect(onSend).toHaveBeenCalledTimes(1));
    // The page closes while the send is out: its composer and its pane go.
    view.rerender(tree(false));
    await act(async () => refuse({ code: 'RoomNotFound', message: 'room not found: !r:x' }));
    await waitFor(() => expect(seen!.draftPreviewByRoomId.get('!r:x')).toBe('hello'));
  });

  it('a refused send goes back before what was typed meanwhile, and says why', async () => {
    let refuse: (e: unknown) => void = () => undefined;
    const onSend = vi.fn(() => new Promise<string>((_resolve, reject) => void (refuse = reject)));
    const { box } = setup({ ...optimistic(new LocalOutbox()), onSend, onSendAttachment: vi.fn() });
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(onSend).toHaveBeenCalledTimes(1));
    await selectAll(box, true);
    fireEvent.paste(box, { clipboardData: fakeClipboard({ 'text/plain': 'next one' }) });
    await waitFor(() => expect(paragraphs(box)).toEqual(['next one']));
    await act(async () => refuse({ code: 'RoomNotFound', message: 'room not found: !r:x' }));
    await waitFor(() => expect(screen.getByText('The message was not sent. It is back in the composer.')).toBeInTheDocument());
    expect(paragraphs(box)).toEqual(['hello', 'next one']);
  });

  it('through the outbox, behind an upload, a refused text stays a failed row when something new was typed meanwhile', async () => {
    let uploaded: (id: string) => void = () => undefined;
    const upload = { promise: new Promise<string>((resolve) => void (uploaded = resolve)), resolve: (id: string) => uploaded(id) };
    const outbox = new LocalOutbox({ payload: (file) => Promise.resolve({ filename: file.name, mimeType: file.type, bytes: [1] }) });
    outbox.enqueue({ roomId: '!r:x', replyTarget: null, content: null, attachments: [{ id: 'a', file: new File(['x'], 'a.bin'), previewUrl: '' }] }, {
      onSend: vi.fn(), onSendAttachment: () => upload.promise,
    });
    let refuse: (e: unknown) => void = () => undefined;
    const onSend = vi.fn(() => new Promise<string>((_resolve, reject) => void (refuse = reject)));
    const { box } = setup({ ...optimistic(outbox), onSend, onSendAttachment: vi.fn() });
    fireEvent.keyDown(box, { key: 'Enter' });
    await act(async () => upload.resolve('item-a'));
    await waitFor(() => expect(onSend).toHaveBeenCalledTimes(1));
    await selectAll(box, true);
    fireEvent.paste(box, { clipboardData: fakeClipboard({ 'text/plain': 'next one' }) });
    await waitFor(() => expect(paragraphs(box)).toEqual(['next one']));
    await act(async () => refuse({ code: 'RoomNotFound', message: 'room not found: !r:x' }));
    await waitFor(() => expect(outbox.getPendingMessages().filter((m) => m.kind === 'text').map((m) => [m.body, m.sendState])).toEqual([['hello', 'failed']]));
    expect(paragraphs(box)).toEqual(['next one']);
  });

  it('queues text behind unfinished outbox work', async () => {
    const outbox = new LocalOutbox({ payload: () => new Promise(() => undefined), measure: () => new Promise(() => undefined) });
    outbox.enqueue({ roomId: '!r:x', replyTarget: null, content: null, attachments: [{ id: 'a', file: new File(['x'], 'a.bin'), previewUrl: '' }] }, {
      onSend: () => Promise.resolve(),
      onSendAttachment: () => Promise.resolve(),
    });
    const { box, onSend } = setup({ ...optimistic(outbox), onSendAttachment: vi.fn() });
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(outbox.getPendingMessages().map((m) => m.body)).toEqual(['a.bin', 'hello']));
    expect(onSend).not.toHaveBeenCalled();
  });

  it('turns a long paste into a text file that goes through the outbox before the text', async () => {
    const outbox = new LocalOutbox({ payload: () => new Promise(() => undefined), measure: () => new Promise(() => undefined) });
    const { box } = setup({ ...optimistic(outbox), onSendAttachment: vi.fn() }, 'see the log');
    const text = 'x'.repeat(2500);
    fireEvent.paste(box, { clipboardData: { files: [], getData: (type: string) => (type === 'text/plain' ? text : '') } });
    await waitFor(() => expect(box.querySelector('[data-attachment-id]')).toHaveTextContent(/^pasted-text-\d{6}-\d{6}\.txt/));
    expect(box).not.toHaveTextContent('xxxx');
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(outbox.getPendingMessages().map((m) => m.kind)).toEqual(['attachment', 'text']));
    expect(outbox.getPendingMessages()[1].body).toBe('see the log');
  });

  it('puts a log that became a file back into the text on request', async () => {
    const { box } = setup({ onSendAttachment: vi.fn() }, 'see');
    const log = Array.from({ length: 6 }, (_, i) => `2026-01-02T10:00:0${i} INFO step ${i} of the long running job`).join('\n');
    fireEvent.paste(box, { clipboardData: { files: [], getData: () => log } });
    const show = await screen.findByRole('button', { name: 'Show in text field' });
    fireEvent.click(show);
    await waitFor(() => expect(box.querySelector('[data-attachment-id]')).toBeNull());
    expect(paragraphs(box)).toEqual(['see', ...log.split('\n'), '']);
  });

  it('puts a log back on lines of its own between the text around its chip', async () => {
    const { box } = setup({ onSendAttachment: vi.fn() }, 'see it');
    const text = box.querySelector('[data-slate-string]')!.firstChild!;
    box.focus();
    window.getSelection()!.setBaseAndExtent(text, 4, text, 4);
    await act(async () => {
      document.dispatchEvent(new Event('selectionchange'));
      await new Promise((r) => setTimeout(r, 150));
    });
    const log = Array.from({ length: 6 }, (_, i) => `2026-01-02T10:00:0${i} INFO step ${i} of the long running job`).join('\n');
    fireEvent.paste(box, { clipboardData: { files: [], getData: () => log } });
    fireEvent.click(await screen.findByRole('button', { name: 'Show in text field' }));
    await waitFor(() => expect(box.querySelector('[data-attachment-id]')).toBeNull());
    expect(paragraphs(box).map((line) => line.trim())).toEqual(['see', ...log.split('\n'), 'it']);
  });

  it('copies chips with their files and pastes them back as attachments of their own', async () => {
    const clipboard = fakeClipboard();
    const { box, onDraftChange } = setup({ onSendAttachment: vi.fn() }, 'see');
    fireEvent.paste(box, { clipboardData: { files: [new File(['data'], 'report.pdf', { type: 'application/pdf' })], getData: () => '' } });
    await waitFor(() => expect(box.querySelector('[data-attachment-id]')).toHaveTextContent('report.pdf'));
    const first = box.querySelector('[data-attachment-id]')!.getAttribute('data-attachment-id');
    await selectAll(box);
    fireEvent.copy(box, { clipboardData: clipboard });
    const written = JSON.parse(clipboard.getData(kComposerFragmentType)) as { version: number; token: string; fragment: unknown[] };
    expect(written.version).toBe(1);
    expect(written.token).toMatch(/^[0-9a-f-]{36}$/);
    await selectAll(box, true);
    fireEvent.paste(box, { clipboardData: clipboard });
    await waitFor(() => expect(box.querySelectorAll('[data-attachment-id]')).toHaveLength(2));
    const ids = Array.from(box.querySelectorAll('[data-attachment-id]')).map((c) => c.getAttribute('data-attachment-id'));
    expect(new Set(ids).size).toBe(2);
    expect(ids).toContain(first);
    const attachments = onDraftChange.mock.calls.map(([p]) => (p as ComposerDraftPatch).attachments).filter(Boolean).at(-1)!;
    expect(attachments.map((a) => a.file.name)).toEqual(['report.pdf', 'report.pdf']);
  });

  it.each([
    ['the format of another window\'s copy', () => ({ [kComposerFragmentType]: JSON.stringify({ version: 1, token: 'elsewhere', fragment: [
      { type: 'paragraph', children: [{ text: 'from ', bold: true }, { type: 'file', attachmentId: 'a1', filename: 'x.pdf', mimeType: 'application/pdf', size: 1, children: [{ text: '' }] }] },
    ] }), 'text/plain': 'plain words' }), ['plain words'], 0],
    ['a broken copy of the composer\'s format', () => ({ [kComposerFragmentType]: '{"version":1', 'text/plain': 'plain words' }), ['plain words'], 0],
    ['the editor\'s fragment, with a mention and a node it does not know', () => ({
      [kEditorFragmentType]: editorFragment([{ type: 'paragraph', children: [
        { text: 'ask ' },
        { type: 'mention', id: '@bob:x', name: '@Bob', mentionType: 'user', children: [{ text: '' }] },
        { type: 'script', children: [{ text: 'evil' }] },
        { type: 'image', attachmentId: 'gone', filename: 'a.png', mimeType: 'image/png', size: 3, children: [{ text: '' }] },
      ] }]),
      'text/plain': 'ask @Bob evil',
    }), ['seeask @Bob'], 1],
    ['an undecodable editor fragment', () => ({ [kEditorFragmentType]: '%%%', 'text/plain': 'plain words' }), ['plain words'], 0],
  ])('reads %s, and never a chip without its file', async (_name, data, shown, mentions) => {
    const { box } = setup({}, 'see');
    const clipboard = fakeClipboard(data());
    await selectAll(box, true);
    fireEvent.paste(box, { clipboardData: clipboard });
    await waitFor(() => expect(paragraphs(box).join('\n')).toContain(shown[0].slice(-5)));
    expect(box.querySelector('[data-attachment-id]')).toBeNull();
    expect(box.querySelectorAll('[data-user-id]')).toHaveLength(mentions);
    expect(box).not.toHaveTextContent('evil');
  });

  it('without an outbox, the text names every uploaded attachment, also one the back end gave no id for', async () => {
    const answers = ['item-1', undefined];
    const onSendAttachment = vi.fn(() => Promise.resolve(answers.shift()));
    const { box, onSend } = setup({ onSendAttachment }, 'caption');
    fireEvent.paste(box, { clipboardData: { files: [new File(['a'], 'a.pdf', { type: 'application/pdf' }), new File(['b'], 'b.pdf', { type: 'application/pdf' })], getData: () => '' } });
    await waitFor(() => expect(box.querySelectorAll('[data-attachment-id]')).toHaveLength(2));
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(onSend).toHaveBeenCalledTimes(1));
    expect(onSendAttachment).toHaveBeenCalledTimes(2);
    expect(onSend.mock.calls[0][0]).toMatchObject({ body: 'caption', attachmentReferences: ['a.pdf', 'b.pdf'] });
  });

  it('without an outbox, a failed upload is marked and stops the text, which stays', async () => {
    const onSendAttachment = vi.fn(() => Promise.reject(new Error('too big')));
    const { box, onSend } = setup({ onSendAttachment }, 'caption');
    fireEvent.paste(box, { clipboardData: { files: [new File(['data'], 'report.pdf', { type: 'application/pdf' })], getData: () => '' } });
    await waitFor(() => expect(box.querySelector('[data-attachment-id]')).toHaveTextContent('report.pdf'));
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(screen.getByRole('img', { name: 'Failed to upload attachment' })).toBeInTheDocument());
    expect(onSendAttachment).toHaveBeenCalledWith({ filename: 'report.pdf', mimeType: 'application/pdf', bytes: [100, 97, 116, 97] });
    expect(onSend).not.toHaveBeenCalled();
    expect(paragraphs(box)[0]).toContain('caption');
  });

  it('makes an attachment of a picture pasted alone, as file items or as the webview’s own picture', async () => {
    const { box, onDraftChange } = setup({ onSendAttachment: vi.fn() }, 'see');
    const shot = new File(['png'], 'image.png', { type: 'image/png' });
    fireEvent.paste(box, { clipboardData: { files: [], items: [{ kind: 'file', getAsFile: () => shot }], types: ['Files'], getData: () => '' } });
    await waitFor(() => expect(box.querySelectorAll('.composer-chip.image')).toHaveLength(1));
    const converted = new File(['drawn'], 'image.png', { type: 'image/png' });
    vi.mocked(imageFileFrom).mockResolvedValueOnce(converted);
    await selectAll(box, true);
    fireEvent.paste(box, { clipboardData: { files: [], items: [], types: ['text/html'],
      getData: (type: string) => (type === 'text/html' ? '<img src="blob:tovra://localhost/1">' : '') } });
    await waitFor(() => expect(box.querySelectorAll('.composer-chip.image')).toHaveLength(2));
    expect(imageFileFrom).toHaveBeenCalledWith('blob:tovra://localhost/1');
    const attachments = onDraftChange.mock.calls.map(([p]) => (p as ComposerDraftPatch).attachments).filter(Boolean).at(-1)!;
    expect(attachments.map((a) => [a.file.name.replace(/\d/g, '0'), a.file.type])).toEqual([
      ['image-000000-000000.png', 'image/png'], ['image-000000-000000.png', 'image/png'],
    ]);
  });

  it('says so when a pasted picture cannot be read, and keeps the text', async () => {
    const { box } = setup({ onSendAttachment: vi.fn() }, 'see');
    vi.mocked(imageFileFrom).mockRejectedValueOnce(new Error('the pasted image could not be read'));
    fireEvent.paste(box, { clipboardData: { files: [], items: [], types: ['text/html'],
      getData: (type: string) => (type === 'text/html' ? '<img src="blob:tovra://localhost/2">' : '') } });
    expect(await screen.findByRole('alert')).toHaveTextContent('The pasted picture could not be read. Copy it again, or attach it as a file.');
    expect(box.querySelectorAll('.composer-chip.image')).toHaveLength(0);
    expect(paragraphs(box)[0]).toContain('see');
  });

  it('leaves a paste that offers the page nothing (a picture alone, as the webview gives it) to the webview', () => {
    const { box } = setup({ onSendAttachment: vi.fn() }, 'see');
    const nothing = { files: [], items: [], types: [], getData: () => '' };
    // Not cancelled: the webview's own paste reads the picture and inserts it, as a paste of pictures.
    expect(fireEvent.paste(box, { clipboardData: nothing })).toBe(true);
    expect(fireEvent.paste(box, { clipboardData: { ...nothing, types: ['text/plain'], getData: (type: string) => (type === 'text/plain' ? 'x' : '') } })).toBe(false);
  });

  it('keeps the send button disabled while the document is empty', () => {
    setup({}, '  ');
    expect(screen.getByRole('button', { name: 'Send message' })).toBeDisabled();
  });
});

describe('composer lists', () => {
  let ipc: IpcDouble | undefined;
  afterEach(() => ipc?.uninstall());

  const commands = { fork: { name: '/fork', description: 'Fork the session' }, review: { name: 'review', description: 'Review the change' } };

  it('the commands button lists the configured commands and writes the chosen one', async () => {
    const { box } = setup({ slashCommands: commands }, '');
    fireEvent.click(screen.getByRole('button', { name: 'Commands' }));
    const menu = screen.getByRole('listbox', { name: 'Commands' });
    expect(within(menu).getAllByRole('option').map((o) => o.textContent)).toEqual(['/forkFork the session', '/reviewReview the change']);
    fireEvent.mouseDown(within(menu).getByRole('option', { name: /review/ }));
    await waitFor(() => expect(paragraphs(box)).toEqual(['/review ']));
  });

  it.each([
    ['at the start of the text', '', '/re', true],
    ['at the start of a second line', 'first\n', '/re', true],
    ['after a space', 'see', ' /re', true],
    ['after a letter', 'see', '/re', false],
  ])('a slash typed %s opens the commands menu: %s', async (_name, text, typed, opens) => {
    const { box } = setup({ slashCommands: commands, focusToken: 1 }, text);
    await waitFor(() => expect(document.activeElement).toBe(box));
    for (const ch of typed) fireEvent.keyPress(box, { key: ch, charCode: ch.charCodeAt(0), which: ch.charCodeAt(0) });
    await waitFor(() => expect(box).toHaveTextContent(`${text.trim()}${typed}`));
    if (opens) {
      const menu = await screen.findByRole('listbox', { name: 'Commands' });
      expect(within(menu).getAllByRole('option').map((o) => o.textContent)).toEqual(['/reviewReview the change']);
    } else {
      expect(screen.queryByRole('listbox', { name: 'Commands' })).toBeNull();
    }
  });

  it('offers no commands button without commands', () => {
    setup({}, '');
    expect(screen.queryByRole('button', { name: 'Commands' })).toBeNull();
  });

  it('Up in an empty composer brings back what was sent from it', async () => {
    const { box, onSend } = setup({}, 'first');
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(onSend).toHaveBeenCalledTimes(1));
    await screen.findByText('Write a message…');
    fireEvent.keyDown(box, { key: 'ArrowUp' });
    const menu = await screen.findByRole('listbox', { name: 'Recent messages' });
    expect(within(menu).getByRole('option', { name: 'first' })).toHaveAttribute('aria-selected', 'true');
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(paragraphs(box)).toEqual(['first']));
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('inserts a quick phrase, records it again, and removes one', async () => {
    const phrase = { body: 'On my way', createdAt: 5, formattedBody: null, markdown: true, mentions: null };
    ipc = installIpcDouble({
      handlers: {
        matrix_get_saved_phrases: () => [phrase],
        matrix_record_saved_phrase: () => [phrase],
        matrix_remove_saved_phrase: () => [],
        app_log_frontend: () => null,
      },
    });
    const { box } = setup({ ownUserId: '@phrases:x' }, 'draft');
    fireEvent.click(await screen.findByRole('button', { name: 'Quick phrases' }));
    fireEvent.mouseDown(within(screen.getByRole('listbox', { name: 'Quick phrases' })).getByRole('option', { name: 'On my way' }));
    await waitFor(() => expect(paragraphs(box)).toEqual(['On my way']));
    await waitFor(() => expect(ipc!.callsOf('matrix_record_saved_phrase')).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: 'Quick phrases' }));
    fireEvent.click(screen.getByRole('button', { name: 'Remove quick phrase: On my way' }));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Quick phrases' })).toBeNull());
    expect(ipc.callsOf('matrix_remove_saved_phrase')[0]).toEqual({ phrase: { ...phrase } });
  });

  it('puts the emoji chosen in the picker into the text and closes the picker', async () => {
    ipc = installIpcDouble({ handlers: { matrix_get_recent_emojis: () => [], matrix_add_recent_emoji: () => null, matrix_get_saved_phrases: () => [] } });
    const { box } = setup({ ownUserId: '@emoji:x' }, 'hi ');
    fireEvent.click(screen.getByRole('button', { name: 'Choose emoji' }));
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search emoji' }), { target: { value: 'party popper' } });
    fireEvent.click(await screen.findByRole('button', { name: 'party popper' }));
    await waitFor(() => expect(paragraphs(box)).toEqual(['hi 🎉']));
    expect(screen.queryByRole('dialog', { name: 'Choose emoji' })).toBeNull();
  });
});

describe('file and task references from other windows', () => {
  const fileOffer = (workspaceId = 'w1', roomId: string | null = null): OfferedReference => ({
    kind: 'file', offer: { reference: { path: 'src/app.ts', kind: 'file', workspaceId, workspaceName: 'Repo' }, roomId },
  });
  const taskOffer: OfferedReference = { kind: 'task', reference: { slug: 'T-1', title: 'Fix login', status: 'open' } };
  const offer = (r: OfferedReference) => act(() => void offerReference(r));

  it('an accepted file reference is a chip that is on; sending carries it, alone with a blank body', async () => {
    const { onSend, onDraftChange } = setup({ workspaceIds: ['w1'] }, '');
    expect(screen.getByRole('button', { name: 'Send message' })).toBeDisabled();
    offer(fileOffer());
    const chip = screen.getByRole('button', { name: 'Toggle file reference' });
    expect(chip).toHaveAttribute('aria-pressed', 'true');
    expect(chip).toHaveTextContent('app.ts');
    expect(onDraftChange).toHaveBeenCalledWith({ fileReference: { path: 'src/app.ts', kind: 'file', workspaceId: 'w1', workspaceName: 'Repo' } });
    fireEvent.click(screen.getByRole('button', { name: 'Send message' }));
    await waitFor(() => expect(onSend).toHaveBeenCalledTimes(1));
    expect(onSend.mock.calls[0][0]).toMatchObject({ body: ' ', fileReference: { path: 'src/app.ts', workspaceId: 'w1' } });
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Toggle file reference' })).toBeNull());
  });

  it('a chip toggled off stays out of the message', async () => {
    const { box, onSend } = setup({ workspaceIds: ['w1'] });
    offer(taskOffer);
    fireEvent.click(screen.getByRole('button', { name: 'Toggle task reference' }));
    expect(screen.getByRole('button', { name: 'Toggle task reference' })).toHaveAttribute('aria-pressed', 'false');
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(onSend).toHaveBeenCalledWith({ msgtype: 'm.text', body: 'hello', markdown: true }));
  });

  it('a task reference goes with the text', async () => {
    const { box, onSend } = setup({ workspaceIds: ['w1'] });
    offer(taskOffer);
    expect(screen.getByRole('button', { name: 'Toggle task reference' })).toHaveTextContent('Fix login');
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(onSend).toHaveBeenCalledWith(expect.objectContaining({ body: 'hello', taskReference: { slug: 'T-1', title: 'Fix login', status: 'open' } })));
  });

  it.each([
    ['a file of another workspace', ['w1'], fileOffer('w9')],
    ['a file picked for another room', ['w1'], fileOffer('w1', '!other:x')],
    ['a task in a room without workspace', [], taskOffer],
  ])('%s is turned away', (_, workspaceIds, r) => {
    setup({ workspaceIds });
    offer(r);
    expect(screen.queryByRole('button', { name: /Toggle (file|task) reference/ })).toBeNull();
  });

  it('while editing, a reference is refused with the editing text', () => {
    setup({ workspaceIds: ['w1'], editTarget: { eventId: '$e', body: 'old' } });
    offer(fileOffer());
    expect(screen.queryByRole('button', { name: 'Toggle file reference' })).toBeNull();
    expect(screen.getByRole('alert')).toHaveTextContent('Attachments and references cannot be changed while editing a message.');
  });

  it('while attachments upload, a reference is refused with the sending text; a text on its way refuses none', async () => {
    let uploaded: (id: string) => void = () => undefined;
    const { box } = setup({ workspaceIds: ['w1'], isSending: true, onSendAttachment: () => new Promise<string>((resolve) => void (uploaded = resolve)) }, 'see');
    // The text sent before is already out of the composer: the reference is for what comes next.
    offer(taskOffer);
    expect(screen.getByRole('button', { name: 'Toggle task reference' })).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.paste(box, { clipboardData: { files: [new File(['data'], 'report.pdf', { type: 'application/pdf' })], getData: () => '' } });
    await waitFor(() => expect(box.querySelector('[data-attachment-id]')).toHaveTextContent('report.pdf'));
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(screen.getByRole('status', { name: 'Sending message' })).toBeInTheDocument());
    offer(fileOffer());
    expect(screen.getByRole('alert')).toHaveTextContent('Wait for the current message to finish sending before adding a reference.');
    expect(screen.queryByRole('button', { name: 'Toggle file reference' })).toBeNull();
    await act(async () => uploaded('item-1'));
  });

  it('a draft keeps its references; a new clear token drops them and the reply target', () => {
    const onClearReplyTarget = vi.fn();
    const draft = { ...draftOf(fromPlainText('hi')), taskReference: { slug: 'T-2', title: 'Docs' } };
    const { rerender, onSend, onDraftChange } = setup({ draft, clearReferencesToken: 0, onClearReplyTarget });
    expect(screen.getByRole('button', { name: 'Toggle task reference' })).toHaveTextContent('Docs');
    rerender(
      <I18nextProvider i18n={i18n}>
        <MessageComposer roomId="!r:x" ownUserId="@me:x" draft={draft} onSend={onSend} onDraftChange={onDraftChange} clearReferencesToken={1} onClearReplyTarget={onClearReplyTarget} />
      </I18nextProvider>,
    );
    expect(screen.queryByRole('button', { name: 'Toggle task reference' })).toBeNull();
    expect(onClearReplyTarget).toHaveBeenCalled();
    expect(onDraftChange).toHaveBeenCalledWith(expect.objectContaining({ taskReference: null, fileReference: null, replyTarget: null }));
  });
});

describe("the edit menu's undo and redo", () => {
  let ipc: IpcDouble;
  let uninstallRelay: () => void;
  beforeEach(async () => {
    ipc = installIpcDouble();
    uninstallRelay = await installEditCommandRelay();
  });
  afterEach(() => {
    uninstallRelay();
    ipc.uninstall();
  });

  it('undo and redo act on the focused composer', async () => {
    const { box } = setup({}, 'hello');
    act(() => box.focus());
    fireEvent.keyDown(box, { key: 'Enter', shiftKey: true });
    await waitFor(() => expect(paragraphs(box)).toEqual(['hello', '']));
    act(() => ipc.fire('edit:undo', undefined, 'main'));
    await waitFor(() => expect(paragraphs(box)).toEqual(['hello']));
    act(() => ipc.fire('edit:redo', undefined, 'main'));
    await waitFor(() => expect(paragraphs(box)).toEqual(['hello', '']));
  });

  it('leaves the composer alone when the focus is elsewhere', async () => {
    const { box } = setup({}, 'hello');
    act(() => box.focus());
    fireEvent.keyDown(box, { key: 'Enter', shiftKey: true });
    await waitFor(() => expect(paragraphs(box)).toEqual(['hello', '']));
    const other = document.body.appendChild(document.createElement('input'));
    act(() => other.focus());
    const execCommand = vi.fn(() => true);
    document.execCommand = execCommand;
    act(() => ipc.fire('edit:undo', undefined, 'main'));
    expect(execCommand).toHaveBeenCalledWith('undo');
    expect(paragraphs(box)).toEqual(['hello', '']);
    other.remove();
  });
});

describe('the editor height', () => {
  it('the editor takes the stored height and the handle changes it', () => {
    localStorage.setItem('composer:editorHeight', '96');
    const { box } = setup();
    expect(box.style.minHeight).toBe('96px');
    fireEvent.keyDown(screen.getByRole('separator', { name: 'Resize message composer' }), { key: 'Home' });
    expect(box.style.minHeight).toBe('60px');
  });
});

describe('input-method composition', () => {
  afterEach(() => vi.restoreAllMocks());

  it('Enter right after a composition ended commits it and does not send; later it sends', async () => {
    const { box, onSend } = setup();
    const now = vi.spyOn(performance, 'now').mockReturnValue(5_000);
    window.dispatchEvent(new CompositionEvent('compositionend'));
    now.mockReturnValue(5_040);
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(onSend).not.toHaveBeenCalled();
    now.mockReturnValue(5_200);
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(onSend).toHaveBeenCalledTimes(1));
  });
});

describe('dropping onto the pane', () => {
  const files = (...names: string[]) => ({ types: ['Files'], files: names.map((n) => new File(['data'], n, { type: 'text/plain' })), items: [], getData: () => '' });
  const text = (value: string) => ({ types: ['text/plain'], files: [], items: [], getData: (type: string) => (type === 'text/plain' ? value : '') });

  it('shows what a drag will do, counting nested enters and leaves, and attaches dropped files', async () => {
    const { box } = setup({ onSendAttachment: vi.fn() }, 'see');
    const pane = box.closest('.composer')!.parentElement!;
    fireEvent.dragEnter(pane, { dataTransfer: files('notes.txt') });
    fireEvent.dragEnter(box, { dataTransfer: files('notes.txt') });
    expect(screen.getByRole('status')).toHaveTextContent('Drop files to attach');
    fireEvent.dragLeave(pane, { dataTransfer: files('notes.txt') });
    expect(screen.getByRole('status')).toHaveTextContent('Drop files to attach');
    fireEvent.drop(box, { dataTransfer: files('notes.txt') });
    expect(screen.queryByRole('status')).toBeNull();
    await waitFor(() => expect(box.querySelector('[data-attachment-id]')).toHaveTextContent('notes.txt'));
  });

  it('appends dropped text at the end', async () => {
    const { box } = setup({}, 'see');
    fireEvent.dragEnter(box, { dataTransfer: text('a\nb') });
    expect(screen.getByRole('status')).toHaveTextContent('Drop text or links to append');
    fireEvent.drop(box, { dataTransfer: text('a\nb') });
    await waitFor(() => expect(paragraphs(box)).toEqual(['seea', 'b']));
  });

  it.each([
    ['editing', { editTarget: { eventId: '$e', body: 'old' }, onEdit: vi.fn(), onSendAttachment: vi.fn() }, files('a.txt'), false],
    ['without attachment support', {}, files('a.txt'), false],
    ['read-only, text', { disabled: true }, text('hi'), false],
    ['editing, text', { editTarget: { eventId: '$e', body: 'old' }, onEdit: vi.fn() }, text('hi'), true],
  ])('%s: the drag is taken: %s', (_name, props, transfer, taken) => {
    const { box } = setup(props, '');
    fireEvent.dragEnter(box, { dataTransfer: transfer });
    expect(screen.queryByRole('status') !== null).toBe(taken);
    // A refused drag may not be dropped anywhere in the pane, the composer's field included.
    const over = { ...transfer, dropEffect: 'move' };
    fireEvent.dragOver(box, { dataTransfer: over });
    expect(over.dropEffect).toBe(taken ? 'copy' : 'none');
  });
});

describe('starting an edit over content', () => {
  const editOf = (eventId: string, body: string) => ({ eventId, body });
  const reply = { eventId: '$q', sender: '@bob:x', senderDisplayName: 'Bob', body: 'q', preview: { kind: 'text' as const, body: 'q' } };

  function mount(props: Partial<MessageComposerProps>, text: string) {
    const base = { roomId: '!r:x', ownUserId: '@me:x', draft: draftOf(fromPlainText(text)), onSend: vi.fn(), onEdit: vi.fn(), onCancelEdit: vi.fn(), onRestoreEdit: vi.fn() };
    const jsx = (extra: Partial<MessageComposerProps>) => (
      <I18nextProvider i18n={i18n}>
        <MessageComposer {...base} {...props} {...extra} />
      </I18nextProvider>
    );
    const view = render(jsx({}));
    const box = screen.getByRole('textbox', { name: 'Message' });
    return { ...view, box, base, edit: (target: MessageComposerProps['editTarget']) => view.rerender(jsx({ editTarget: target })) };
  }

  it.each([
    ['blank text', {}, '  ', false],
    ['text', {}, 'half-written', true],
    ['a reply', { replyTarget: reply }, '', true],
  ])('with %s it asks: %s', (_name, props, text, asks) => {
    const { box, edit } = mount(props, text);
    edit(editOf('$e', 'old text'));
    if (asks) {
      expect(screen.getByRole('alertdialog', { name: 'Clear the composer and edit this message?' })).toBeInTheDocument();
    } else {
      expect(screen.queryByRole('alertdialog')).toBeNull();
      expect(paragraphs(box)).toEqual(['old text']);
    }
  });

  it('keeping the content drops the new edit and leaves the text', async () => {
    const { box, edit, base } = mount({}, 'half-written');
    edit(editOf('$e', 'old text'));
    fireEvent.click(screen.getByRole('button', { name: 'Keep current content' }));
    expect(base.onCancelEdit).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(paragraphs(box)).toEqual(['half-written']);
    expect(screen.queryByText('Editing again')).toBeNull();
  });

  it('clearing loads the message; a second edit asks again and keeping goes back to the first', async () => {
    const { box, edit, base } = mount({}, 'half-written');
    edit(editOf('$e', 'old text'));
    fireEvent.click(screen.getByRole('button', { name: 'Clear and edit' }));
    await waitFor(() => expect(paragraphs(box)).toEqual(['old text']));
    expect(screen.getByText('Editing again')).toBeInTheDocument();
    // The focus the edit asked for lands once the dialog has gone, before another edit is asked
    // (a person takes longer than the retries of the focus to ask again).
    await waitFor(() => expect(box).toHaveFocus());
    edit(editOf('$f', 'other'));
    fireEvent.click(screen.getByRole('button', { name: 'Keep current content' }));
    expect(base.onRestoreEdit).toHaveBeenCalledWith(editOf('$e', 'old text'));
    edit(editOf('$e', 'old text'));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(paragraphs(box)).toEqual(['old text']);
    // The first edit is still the one that Enter sends; once saved, the composer is empty.
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(base.onEdit).toHaveBeenCalledTimes(1));
    await waitFor(() => expect(paragraphs(box)).toEqual(['']));
  });

  // The dialog has no button of its own that opened it: closing it must not leave the focus on the
  // page, where what the user types next goes nowhere.
  it.each([
    ['"Keep current content" over text', 'half-written', 'click'],
    ['"Keep current content" over a pending edit', null, 'click'],
    ['Escape over a pending edit', null, 'escape'],
  ])('%s gives the focus back to the composer', async (_name, text, close) => {
    const { box, edit } = mount({}, text ?? 'half-written');
    if (text === null) {
      edit(editOf('$e', 'old text'));
      fireEvent.click(screen.getByRole('button', { name: 'Clear and edit' }));
      await waitFor(() => expect(box).toHaveFocus());
    }
    edit(editOf('$f', 'other'));
    const dialog = screen.getByRole('alertdialog');
    await waitFor(() => expect(dialog).toContainElement(document.activeElement as HTMLElement));
    if (close === 'click') fireEvent.click(screen.getByRole('button', { name: 'Keep current content' }));
    else fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    await waitFor(() => expect(box).toHaveFocus());
    expect(paragraphs(box)).toEqual([text ?? 'old text']);
  });
});

describe('the thread composer header', () => {
  it.each([
    ['the main composer', {}, null],
    ['a thread composer', { threadRootEventId: '$root', threadContextTitle: 'Release plan' }, 'Replying in thread·Release plan'],
    ['a thread without a title yet', { threadRootEventId: '$root' }, 'Replying in thread'],
  ])('%s', (_name, props, header) => {
    const { container } = setup(props);
    const row = container.querySelector('.composer-thread-context');
    if (header === null) expect(row).toBeNull();
    else expect(row).toHaveTextContent(header);
    expect(screen.queryByRole('button', { name: 'Back to main timeline' })).toBeNull();
  });

  it('offers the way back when the pane gives one', () => {
    const onBackToMainTimeline = vi.fn();
    setup({ threadRootEventId: '$root', threadContextTitle: 'Release plan', onBackToMainTimeline });
    fireEvent.click(screen.getByRole('button', { name: 'Back to main timeline' }));
    expect(onBackToMainTimeline).toHaveBeenCalledTimes(1);
  });
});

describe('the agent-response toggle', () => {
  it.each([
    [false, 'Enable agent replies', 'false'],
    [true, 'Disable agent replies', 'true'],
  ])('enabled %s: labelled %s', (enabled, label, pressed) => {
    const onToggleAgentResponse = vi.fn();
    setup({ agentResponseEnabled: enabled, onToggleAgentResponse });
    const button = screen.getByRole('button', { name: label });
    expect(button).toHaveAttribute('aria-pressed', pressed);
    fireEvent.click(button);
    expect(onToggleAgentResponse).toHaveBeenCalledTimes(1);
  });

  it('is absent without a toggle and disabled while a change runs', () => {
    const { unmount } = setup();
    expect(screen.queryByRole('button', { name: /agent replies/ })).toBeNull();
    unmount();
    setup({ agentResponseEnabled: true, agentResponsePending: true, onToggleAgentResponse: vi.fn() });
    expect(screen.getByRole('button', { name: 'Disable agent replies' })).toBeDisabled();
  });
});

describe('forking an agent message', () => {
  it('loads the fork command when the fork target comes, without mentioning the agent, and sends forkFrom', async () => {
    const members = new Map([
      ['@me:x', { displayName: 'Me' }],
      ['@bob:x', { displayName: 'Bob' }],
      ['@_agent_a:x', { displayName: 'Agent' }],
    ]);
    const target = { eventId: '$a', sender: '@_agent_a:x', senderDisplayName: 'Agent', body: 'done', preview: { kind: 'text' as const, body: 'done' }, forkCommand: '/fork' as const };
    const onSend = vi.fn<MessageComposerProps['onSend']>(() => Promise.resolve('item-1'));
    const jsx = (draft: ComposerDraft, replyTarget: MessageComposerProps['replyTarget']) => (
      <I18nextProvider i18n={i18n}>
        <MessageComposer roomId="!r:x" ownUserId="@me:x" members={members} draft={draft} replyTarget={replyTarget} onSend={onSend} />
      </I18nextProvider>
    );
    const view = render(jsx(draftOf(fromPlainText('old words')), null));
    const box = screen.getByRole('textbox', { name: 'Message' });
    view.rerender(jsx({ ...draftOf(fromPlainText('')), ...forkDraftPatch(target) }, target));
    await waitFor(() => expect(paragraphs(box)).toEqual(['/fork ']));
    expect(box.querySelector('[data-user-id]')).toBeNull();
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() =>
      expect(onSend).toHaveBeenCalledWith({ msgtype: 'm.text', body: '/fork', markdown: true, replyTo: { eventId: '$a' }, forkFrom: { eventId: '$a' } }),
    );
  });
});
