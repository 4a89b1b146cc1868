import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installContextMenuPolicy } from '../../../bootstrap/context-menu-policy';
import { i18n } from '../../../i18n';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { ForwardDialog } from './forward-dialog';
import { composerKeys } from '../../../ui/held-keys';
import { MessageActions, pickerPlace, type MessageActionsProps } from './message-actions';
import { menuEntries, type ActionMessage } from './menu-entries';
import { SelectableRow } from './selectable-row';
import { SelectionBar } from './selection-bar';
import { useMessageSelection } from './use-message-selection';

// Radix measures and observes what it positions; jsdom has neither.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const sent: ActionMessage = {
  itemId: 'i1',
  eventId: '$e1',
  sender: '@me:x',
  senderDisplayName: 'Me',
  isOwn: true,
  msgtype: 'm.text',
  body: 'hello',
  sendState: 'sent',
};

const agent: ActionMessage = { ...sent, isOwn: false, sender: '@_agent:x', conversationId: 'conv-7', forkCommand: '/clone' };

let ipc: IpcDouble;
beforeEach(() => {
  ipc = installIpcDouble({ windowLabel: 'main' });
});
afterEach(() => ipc.uninstall());

const show = (props: Partial<MessageActionsProps> = {}) =>
  render(
    <I18nextProvider i18n={i18n}>
      <MessageActions message={sent} roomId="!r:x" conditions={{ reactionsAllowed: true }} {...props} />
    </I18nextProvider>,
  );

const actionsOf = (m: ActionMessage, c = {}) => menuEntries(m, c).map((e) => e.action);


let forwardClient = new QueryClient();
beforeEach(() => (forwardClient = new QueryClient()));

describe('menu entries', () => {
  it.each([
    ['a sent own message', sent, {}, ['reply', 'copy', 'forward', 'multiSelect', 'edit', 'redact']],
    ['a failed own message (retried from its row)', { ...sent, sendState: 'failed' as const, sendStateRetryable: true }, {}, ['copy', 'delete']],
    ['a pending outbox row', { ...sent, itemId: 'outbox:s:text', eventId: 'outbox:s:text', sendState: 'sending' as const, pendingOutbox: true }, {}, ['copy']],
    ['a failed outbox row', { ...sent, itemId: 'outbox:s:text', eventId: 'outbox:s:text', sendState: 'failed' as const, sendStateRetryable: true, pendingOutbox: true }, {}, ['copy', 'delete']],
    ['another user\'s message', { ...sent, isOwn: false, sender: '@bob:x' }, { reactionsAllowed: true }, ['addReaction', 'reply', 'copy', 'forward', 'multiSelect']],
    ['a redacted message, which can still be answered', { ...sent, redacted: true, body: '' }, {}, ['reply']],
    ['a right click on a link with selected text', sent, { linkAddress: 'https://a', selectedText: 'ell' }, ['reply', 'copy', 'copySelectedText', 'forward', 'multiSelect', 'copyLinkAddress', 'edit', 'redact']],
    ['developer mode', sent, { developerMode: true }, ['reply', 'copy', 'forward', 'multiSelect', 'edit', 'viewSource', 'redact']],
    ['a read-only pane', sent, { readOnly: true }, []],
    ['the main pane, where threads start', sent, { threadsAllowed: true }, ['reply', 'copy', 'forward', 'multiSelect', 'edit', 'replyInThread', 'redact']],
    ['a tool call', { ...agent, agentOutput: true }, {}, ['reply', 'copy', 'copyConversationId', 'clone']],
    ['code changes of the coding agent', { ...agent, agentOutput: true, forkCommand: '/fork' as const }, {}, ['reply', 'copy', 'copyConversationId', 'fork']],
    ['an agent reply', agent, {}, ['reply', 'copy', 'copyConversationId', 'forward', 'multiSelect', 'clone']],
    ['an agent error', { ...agent, agentError: { code: 'agent.access_denied', message: 'no' } }, {}, ['reply', 'copy', 'copyAgentError', 'copyConversationId', 'forward', 'multiSelect', 'clone']],
    ['a token-usage notice (its conversation id alone makes no menu)', { ...agent, msgtype: 'm.notice', notice: true, tokenUsage: true }, { reactionsAllowed: true, threadsAllowed: true }, []],
    ['an agent notice with an error, a link and selected text', { ...agent, msgtype: 'm.notice', notice: true, agentError: { code: 'x' } }, { linkAddress: 'https://a', selectedText: 'ell', canSavePhrase: true }, []],
    ['a redacted message right-clicked on a link', { ...sent, redacted: true, body: '' }, { linkAddress: 'https://a', mainTimelineEventId: '$e1' }, ['reply', 'copyLinkAddress', 'locateInMainTimeline']],
    ['a redacted agent message', { ...agent, redacted: true, body: '' }, { threadsAllowed: true }, ['reply', 'copyConversationId', 'replyInThread', 'clone']],
    ['an agent notice in developer mode', { ...agent, msgtype: 'm.notice', notice: true }, { developerMode: true }, ['copyConversationId', 'viewSource']],
    ['an own reply with token usage', { ...sent, tokenUsage: true }, { canSavePhrase: true }, ['reply', 'copy', 'forward', 'multiSelect', 'redact']],
    ['the thread root in its thread pane', sent, { mainTimelineEventId: '$e1' }, ['reply', 'copy', 'forward', 'multiSelect', 'edit', 'locateInMainTimeline', 'redact']],
    ['another message in a thread pane', { ...sent, eventId: '$e2' }, { mainTimelineEventId: '$e1' }, ['reply', 'copy', 'forward', 'multiSelect', 'edit', 'redact']],
    ['a redacted message in the main pane', { ...sent, redacted: true, body: '' }, { threadsAllowed: true }, ['reply', 'replyInThread']],
    ['a pane that keeps quick phrases', sent, { canSavePhrase: true }, ['reply', 'copy', 'forward', 'multiSelect', 'edit', 'savePhrase', 'redact']],
    ['another user\'s message where phrases are kept', { ...sent, isOwn: false }, { canSavePhrase: true }, ['reply', 'copy', 'forward', 'multiSelect']],
    ['an own notice where phrases are kept', { ...sent, msgtype: 'm.notice' }, { canSavePhrase: true }, ['reply', 'copy', 'forward', 'multiSelect', 'redact']],
    ['an own context compaction line in developer mode (not withdrawn)', { ...sent, notice: true }, { developerMode: true }, ['viewSource']],
    ['a failed own notice line', { ...sent, notice: true, sendState: 'failed' as const }, { developerMode: true }, []],
  ])('%s', (_name, message, conditions, expected) => {
    expect(actionsOf(message, conditions)).toEqual(expected);
  });

  it('copies an agent\'s error as JSON and its conversation id', async () => {
    const error = { code: 'agent.access_denied', message: 'denied' };
    ipc.handle('plugin:clipboard-manager|write_text', () => null);
    show({ message: { ...agent, agentError: error } });
    await userEvent.click(screen.getByRole('button', { name: 'Message actions' }));
    await userEvent.click(await screen.findByRole('menuitem', { name: 'Copy error info' }));
    await userEvent.click(screen.getByRole('button', { name: 'Message actions' }));
    await userEvent.click(await screen.findByRole('menuitem', { name: 'Copy conversation ID' }));
    await waitFor(() => expect(ipc.callsOf('plugin:clipboard-manager|write_text')).toHaveLength(2));
    const [copiedError, copiedId] = ipc.callsOf('plugin:clipboard-manager|write_text') as { text: string }[];
    expect(JSON.parse(copiedError.text)).toEqual(error);
    expect(copiedId.text).toBe('conv-7');
  });

  it.each([
    ['/clone' as const, 'Clone conversation'],
    ['/fork' as const, 'Fork'],
  ])('starts a %s of the conversation at the message', async (forkCommand, label) => {
    const onFork = vi.fn();
    show({ message: { ...agent, forkCommand }, onFork });
    await userEvent.click(screen.getByRole('button', { name: 'Message actions' }));
    await userEvent.click(await screen.findByRole('menuitem', { name: label }));
    expect(onFork).toHaveBeenCalledWith(expect.objectContaining({ eventId: '$e1', sender: '@_agent:x', forkCommand }));
  });

  it('goes to the thread root\'s place in the main timeline', async () => {
    const onLocateInMainTimeline = vi.fn();
    show({ conditions: { mainTimelineEventId: '$e1' }, onLocateInMainTimeline });
    await userEvent.click(screen.getByRole('button', { name: 'Message actions' }));
    await userEvent.click(await screen.findByRole('menuitem', { name: 'Go to chat location' }));
    expect(onLocateInMainTimeline).toHaveBeenCalledWith('$e1');
  });

  it('saves a message as a quick phrase from the menu', async () => {
    const onSavePhrase = vi.fn();
    show({ conditions: { canSavePhrase: true }, onSavePhrase });
    await userEvent.click(screen.getByRole('button', { name: 'Message actions' }));
    await userEvent.click(await screen.findByRole('menuitem', { name: 'Save as quick phrase' }));
    expect(onSavePhrase).toHaveBeenCalledWith(sent);
  });

  it('disables reply and edit while the composer submits', () => {
    const entries = menuEntries(sent, { composerSubmitting: true });
    expect(entries.filter((e) => e.disabled).map((e) => e.action)).toEqual(['reply', 'edit']);
  });

  it.each([
    ['the pane\'s composer edits', { composerEditing: true }, ['reply', 'fork']],
    ['a thread pane\'s composer submits', { composerSubmitting: true, mainComposerSubmitting: false, mainComposerEditing: false }, ['reply', 'edit']],
    ['the main composer a thread pane forks into edits', { mainComposerEditing: true }, ['fork']],
    ['nothing is busy', {}, []],
  ])('disables what writes in a busy composer: %s', (_name, conditions, disabled) => {
    const agentReply = { ...sent, forkCommand: '/fork' as const };
    expect(menuEntries(agentReply, conditions).filter((e) => e.disabled).map((e) => e.action)).toEqual(disabled);
  });
});

describe('message actions by keyboard', () => {
  it('withdraws a message after confirmation, from the keyboard alone', async () => {
    const user = userEvent.setup();
    ipc.handle('matrix_redact_timeline_message', () => null);
    show();
    await user.tab();
    expect(screen.getByRole('button', { name: 'Message actions' })).toHaveFocus();
    await user.keyboard('{Enter}');
    const menu = await screen.findByRole('menu');
    const items = within(menu).getAllByRole('menuitem').map((i) => i.textContent);
    expect(items).toEqual(['Add reaction', 'Reply', 'Copy', 'Forward', 'Select messages', 'Edit again', 'Withdraw']);
    await user.keyboard('{End}{Enter}');
    const dialog = await screen.findByRole('dialog', { name: 'Withdraw message?' });
    expect(ipc.callsOf('matrix_redact_timeline_message')).toEqual([]);
    await user.click(within(dialog).getByRole('button', { name: 'Withdraw' }));
    await waitFor(() => expect(ipc.callsOf('matrix_redact_timeline_message')).toEqual([{ roomId: '!r:x', eventId: '$e1' }]));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('deletes a failed message by its item id and shows a refusal in the dialog', async () => {
    const user = userEvent.setup();
    ipc.handle('matrix_delete_failed_timeline_message', () => {
      throw { code: 'InvalidArgument', arg: 'message is not a failed local echo' };
    });
    show({ message: { ...sent, sendState: 'failed', sendStateRetryable: true }, threadRootEventId: '$t' });
    await user.click(screen.getByRole('button', { name: 'Message actions' }));
    await user.click(await screen.findByRole('menuitem', { name: 'Delete' }));
    const dialog = await screen.findByRole('dialog', { name: 'Delete failed message?' });
    await user.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(within(dialog).getByRole('alert')).toBeInTheDocument());
    expect(ipc.callsOf('matrix_delete_failed_timeline_message')).toEqual([{ roomId: '!r:x', threadRootEventId: '$t', itemId: 'i1' }]);
  });

  it('offers no retry in the menu of a failed message: its row has the retry button', async () => {
    const user = userEvent.setup();
    show({ message: { ...sent, sendState: 'failed' as const, sendStateRetryable: true } });
    await user.click(screen.getByRole('button', { name: 'Message actions' }));
    expect(await screen.findByRole('menuitem', { name: 'Delete' })).toBeInTheDocument();
    expect(screen.queryByRole('menuitem', { name: 'Retry sending' })).toBeNull();
  });

  it('reacts with any emoji from the picker the reaction menu opens', async () => {
    const user = userEvent.setup();
    ipc.handle('matrix_toggle_timeline_reaction', () => true);
    ipc.handle('matrix_get_recent_emojis', () => []);
    ipc.handle('matrix_add_recent_emoji', () => null);
    show({ message: { ...sent, isOwn: false }, ownUserId: '@me:x' });
    await user.tab();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(screen.getByRole('menuitem', { name: 'Add reaction' })).toHaveFocus());
    await user.keyboard('{Enter}');
    const picker = await screen.findByRole('dialog', { name: 'Choose emoji' });
    fireEvent.change(within(picker).getByRole('searchbox', { name: 'Search emoji' }), { target: { value: 'dog face' } });
    await user.click(await within(picker).findByRole('button', { name: 'dog face' }));
    await waitFor(() => expect(ipc.callsOf('matrix_toggle_timeline_reaction')).toEqual([
      { roomId: '!r:x', threadRootEventId: null, eventId: sent.eventId, key: '🐶' },
    ]));
    expect(screen.queryByRole('dialog', { name: 'Choose emoji' })).toBeNull();
    expect(ipc.callsOf('matrix_add_recent_emoji')).toEqual([{ emoji: '🐶' }]);
  });

  it('opens the emoji picker from "Add reaction" itself, with no list of its own to choose from first', async () => {
    const user = userEvent.setup();
    ipc.handle('matrix_get_recent_emojis', () => []);
    show({ message: { ...sent, isOwn: false } });
    await user.tab();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(screen.getByRole('menuitem', { name: 'Add reaction' })).toHaveFocus());
    await user.keyboard('{ArrowRight}');
    expect(screen.queryByRole('menuitem', { name: '👍' })).toBeNull();
    expect(screen.queryByRole('menuitem', { name: 'More emoji' })).toBeNull();
    await user.keyboard('{Enter}');
    expect(await screen.findByRole('dialog', { name: 'Choose emoji' })).toBeInTheDocument();
    expect(ipc.callsOf('matrix_toggle_timeline_reaction')).toEqual([]);
  });

  it('opens on right click in the window, where the page refuses the browser’s own menu', async () => {
    const stop = installContextMenuPolicy(document);
    try {
      show({ children: <p>right here</p> });
      fireEvent.contextMenu(screen.getByText('right here'));
      expect(await screen.findByRole('menu')).toBeInTheDocument();
    } finally {
      stop();
    }
  });

  it.each([
    ['the context-menu key', '{ContextMenu}'],
    ['Shift+F10', '{Shift>}{F10}{/Shift}'],
  ])('opens on the focused row with %s, walks it by keyboard and gives the focus back', async (_what, keys) => {
    const user = userEvent.setup();
    const onReply = vi.fn();
    show({
      onReply,
      message: { ...sent, isOwn: false, sender: '@bob:x' },
      children: (button) => (
        // eslint-disable-next-line jsx-a11y/no-noninteractive-tabindex -- a message row takes the focus
        <article aria-label="Bob" tabIndex={0}>
          <p>row text</p>
          {button}
        </article>
      ),
    });
    const row = screen.getByRole('article', { name: 'Bob' });
    // An ordinary row has no button: the right click and the menu key open its menu.
    expect(within(row).queryByRole('button', { name: 'Message actions' })).toBeNull();
    row.focus();
    await user.keyboard(keys);
    const menu = await screen.findByRole('menu');
    // Opened by keyboard, the first entry has the focus; the arrows walk to the others.
    await waitFor(() => expect(within(menu).getAllByRole('menuitem')[0]).toHaveFocus());
    await user.keyboard('{ArrowDown}');
    expect(within(menu).getByRole('menuitem', { name: 'Reply' })).toHaveFocus();
    // The menu key again inside the open menu is the menu's own: still one menu.
    await user.keyboard('{ContextMenu}');
    expect(screen.getAllByRole('menu')).toHaveLength(1);
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
    await waitFor(() => expect(row).toHaveFocus());
    await user.keyboard(keys);
    await screen.findByRole('menu');
    await user.keyboard('{ArrowDown}{Enter}');
    expect(onReply).toHaveBeenCalledWith(expect.objectContaining({ eventId: '$e1', sender: '@bob:x' }));
  });

  it('marks its row while the button’s menu, the right-click menu or the emoji picker is open', async () => {
    const user = userEvent.setup();
    ipc.handle('matrix_get_recent_emojis', () => []);
    // A reply that carries token usage: its card has the button.
    show({ message: { ...sent, isOwn: false, tokenUsage: true }, children: (button) => <article aria-label="Bob"><p>row text</p>{button}</article> });
    const row = screen.getByRole('article', { name: 'Bob' }).parentElement as HTMLElement;
    const marked = () => row.hasAttribute('data-menu-open');
    expect(marked()).toBe(false);
    // The button's menu.
    await user.click(screen.getByRole('button', { name: 'Message actions' }));
    await screen.findByRole('menu');
    expect(marked()).toBe(true);
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
    expect(marked()).toBe(false);
    // The right-click menu, then the picker its reaction entry opens.
    fireEvent.contextMenu(screen.getByText('row text'));
    await screen.findByRole('menu');
    expect(marked()).toBe(true);
    await user.click(screen.getByRole('menuitem', { name: 'Add reaction' }));
    await screen.findByRole('dialog', { name: 'Choose emoji' });
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
    expect(marked()).toBe(true);
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Choose emoji' })).toBeNull());
    expect(marked()).toBe(false);
  });

  it('leaves other keys of the row alone', async () => {
    const user = userEvent.setup();
    show({
      children: (button) => (
        // eslint-disable-next-line jsx-a11y/no-noninteractive-tabindex -- a message row takes the focus
        <article aria-label="row" tabIndex={0}>{button}</article>
      ),
    });
    screen.getByRole('article', { name: 'row' }).focus();
    await user.keyboard('{F10}{Shift>}{F9}{/Shift}{Enter}');
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('opens no menu on a row that has only copies of what was clicked', async () => {
    const notice: ActionMessage = { ...agent, msgtype: 'm.notice', notice: true, tokenUsage: true };
    show({ message: notice, children: <p>usage <a href="https://example.org/u">details</a></p> });
    expect(screen.queryByRole('button', { name: 'Message actions' })).toBeNull();
    fireEvent.contextMenu(screen.getByText('details'));
    // The same right click on a message with entries opens its menu at once (the test below).
    await act(async () => {});
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('offers the text selected in the row and keeps it painted while the menu is open', async () => {
    const painted = new Map<string, unknown>();
    const highlights = { set: (name: string, h: unknown) => void painted.set(name, h), delete: (name: string) => painted.delete(name) };
    vi.stubGlobal('CSS', { ...globalThis.CSS, highlights });
    vi.stubGlobal('Highlight', class { ranges: AbstractRange[]; constructor(...ranges: AbstractRange[]) { this.ranges = ranges; } });
    try {
      show({ message: { ...sent, isOwn: false }, children: <p>pick these words</p> });
      const text = screen.getByText('pick these words').firstChild as Text;
      const range = document.createRange();
      range.setStart(text, 5);
      range.setEnd(text, 10);
      window.getSelection()?.removeAllRanges();
      window.getSelection()?.addRange(range);
      fireEvent.contextMenu(screen.getByText('pick these words'));
      const menu = await screen.findByRole('menu');
      expect(within(menu).getByRole('menuitem', { name: 'Copy selected text' })).toBeInTheDocument();
      const shown = painted.get('message-context-selection') as { ranges: Range[] } | undefined;
      expect(shown?.ranges.map((r) => r.toString())).toEqual(['these']);
      fireEvent.keyDown(menu, { key: 'Escape' });
      await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
      expect(painted.has('message-context-selection')).toBe(false);
    } finally {
      window.getSelection()?.removeAllRanges();
      vi.unstubAllGlobals();
    }
  });

  it('replies with a reply target and offers a link address on right click', async () => {
    const user = userEvent.setup();
    const onReply = vi.fn();
    show({
      onReply,
      message: { ...sent, isOwn: false, sender: '@bob:x', senderDisplayName: 'Bob' },
      children: (
        <p>
          see <a href="https://example.org/x">this</a>
        </p>
      ),
    });
    fireEvent.contextMenu(screen.getByText('this'));
    const menu = await screen.findByRole('menu');
    expect(within(menu).getByRole('menuitem', { name: 'Copy link address' })).toBeInTheDocument();
    await user.click(within(menu).getByRole('menuitem', { name: 'Reply' }));
    expect(onReply).toHaveBeenCalledWith({
      eventId: '$e1',
      sender: '@bob:x',
      senderDisplayName: 'Bob',
      body: 'hello',
      preview: { kind: 'text', body: 'hello' },
    });
  });
});

describe('forwarding', () => {
  afterEach(() => composerKeys.stop());

  it.each([
    ['a forward that succeeds holds them for the composer', true, [{ kind: 'text', text: 'hi' }]],
    ['a forward that fails ends the holding', false, []],
  ])('keys typed while the forward is on its way: %s', async (_, succeeds, held) => {
    const user = userEvent.setup();
    let answer: (ok: boolean) => void = () => {};
    const forward = vi.fn(() => new Promise<{ target: { roomId: string }; eventIds: string[]; error: string | null }[]>((resolve, reject) => {
      answer = (ok) => (ok ? resolve([{ target: { roomId: '!a:x' }, eventIds: ['$1'], error: null }]) : reject(new Error('offline')));
    }));
    const onDone = vi.fn();
    render(
      <QueryClientProvider client={forwardClient}><I18nextProvider i18n={i18n}>
        <ForwardDialog open sourceRoomId="!s:x" rooms={[{ roomId: '!a:x', name: 'Alpha' }]} eventIds={['$m1']} mode="individually"
          onClose={vi.fn()} onDone={onDone} forward={forward} />
      </I18nextProvider></QueryClientProvider>,
    );
    await user.click(screen.getByRole('checkbox', { name: 'Alpha' }));
    await user.click(screen.getByRole('button', { name: 'Forward to 1' }));
    // The busy button gives up the focus: the keys reach the page.
    for (const key of 'hi') fireEvent.keyDown(document.body, { key });
    await act(async () => answer(succeeds));
    expect(onDone).toHaveBeenCalledTimes(succeeds ? 1 : 0);
    expect(composerKeys.take()).toEqual(held);
  });

  it.each([
    ['the name without its blanks', 'teamalpha', ['Team Alpha']],
    ['the full pinyin', 'chanpinzu', ['产品组']],
    ['the pinyin initials', 'cpz', ['产品组']],
    ['the room id', '!b:x', ['产品组']],
    ['a query with blanks', ' Team  Al ', ['Team Alpha']],
  ])('finds rooms by %s', async (_, query, expected) => {
    const user = userEvent.setup();
    render(
      <QueryClientProvider client={forwardClient}><I18nextProvider i18n={i18n}>
        <ForwardDialog open sourceRoomId="!s:x" rooms={[{ roomId: '!a:x', name: 'Team Alpha' }, { roomId: '!b:x', name: '产品组' }]}
          eventIds={['$m1']} mode="individually" onClose={vi.fn()} onDone={vi.fn()} forward={vi.fn()} />
      </I18nextProvider></QueryClientProvider>,
    );
    await user.type(screen.getByRole('searchbox', { name: 'Search rooms' }), query);
    // The pinyin dictionary the dialog asks for may still be on its way.
    const shown = () => ['Team Alpha', '产品组'].filter((name) => screen.queryByRole('checkbox', { name }) !== null);
    await waitFor(() => expect(shown()).toEqual(expected));
  });

  it('keeps only the targets that failed completely selected', async () => {
    const user = userEvent.setup();
    const forward = vi.fn(() =>
      Promise.resolve([
        { target: { roomId: '!a:x' }, eventIds: ['$1'], error: null },
        { target: { roomId: '!b:x' }, eventIds: [], error: 'boom' },
        { target: { roomId: '!c:x' }, eventIds: ['$2'], error: 'half' },
      ]),
    );
    render(
      <QueryClientProvider client={forwardClient}><I18nextProvider i18n={i18n}>
        <ForwardDialog
          open
          sourceRoomId="!s:x"
          rooms={[{ roomId: '!a:x', name: 'Alpha' }, { roomId: '!b:x', name: 'Beta' }, { roomId: '!c:x', name: 'Gamma' }]}
          eventIds={['$m1', '$m2']}
          mode="bundle"
          onClose={vi.fn()}
          onDone={vi.fn()}
          forward={forward}
        />
      </I18nextProvider></QueryClientProvider>,
    );
    for (const name of ['Alpha', 'Beta', 'Gamma']) await user.click(screen.getByRole('checkbox', { name }));
    await user.click(screen.getByRole('button', { name: 'Forward to 3' }));
    expect(forward).toHaveBeenCalledWith({
      sourceRoomId: '!s:x',
      targets: [{ roomId: '!a:x' }, { roomId: '!b:x' }, { roomId: '!c:x' }],
      eventIds: ['$m1', '$m2'],
      mode: 'bundle',
    });
    expect(await screen.findByRole('alert')).toHaveTextContent('Forwarded completely to 1 destinations; 1 failed; 1 received only some messages.');
    expect(screen.getAllByRole('checkbox').map((c) => (c as HTMLInputElement).checked)).toEqual([false, true, false]);
  });

  it.each([
    ['en', 'Could not forward to 1 destination.'],
    ['zh-CN', '无法转发到 1 个目标。'],
  ])('says in %s only how many destinations failed when a full disk is why, and keeps them selected', async (lang, text) => {
    await i18n.changeLanguage(lang);
    try {
      const user = userEvent.setup();
      // The back end's display text of a full disk: this device could not queue the messages.
      const forward = vi.fn(() => Promise.resolve([{ target: { roomId: '!a:x' }, eventIds: [], error: 'not enough disk space' }]));
      render(
        <QueryClientProvider client={forwardClient}><I18nextProvider i18n={i18n}>
          <ForwardDialog open sourceRoomId="!s:x" rooms={[{ roomId: '!a:x', name: 'Alpha' }]} eventIds={['$m1']} mode="individually"
            onClose={vi.fn()} onDone={vi.fn()} forward={forward} />
        </I18nextProvider></QueryClientProvider>,
      );
      await user.click(screen.getByRole('checkbox', { name: 'Alpha' }));
      await user.click(screen.getByRole('button', { name: i18n.t('message:forward.confirm', { count: 1 }) }));
      expect(await screen.findByRole('alert')).toHaveTextContent(new RegExp(`^${text.replace('.', '\\.')}$`));
      expect(screen.getByRole('checkbox', { name: 'Alpha' })).toBeChecked();
    } finally {
      await i18n.changeLanguage('en');
    }
  });

  it.each([
    ['the back end\'s text of a bundle that is too large', 'invalid argument: forward bundle is too large (49153 bytes); select fewer messages',
      'The forwarded bundle exceeds 48 KiB. Select fewer messages.'],
    ['another capitalisation, which is some other error', 'Please Select Fewer Messages', 'Please Select Fewer Messages'],
  ])('shows for a thrown error, %s, its own text or the bundle limit', async (_, thrown, shown) => {
    const user = userEvent.setup();
    const forward = vi.fn(() => Promise.reject(new Error(thrown)));
    render(
      <QueryClientProvider client={forwardClient}><I18nextProvider i18n={i18n}>
        <ForwardDialog open sourceRoomId="!s:x" rooms={[{ roomId: '!a:x', name: 'Alpha' }]} eventIds={['$m1']} mode="bundle"
          onClose={vi.fn()} onDone={vi.fn()} forward={forward} />
      </I18nextProvider></QueryClientProvider>,
    );
    await user.click(screen.getByRole('checkbox', { name: 'Alpha' }));
    await user.click(screen.getByRole('button', { name: 'Forward to 1' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(shown);
    expect(screen.getByRole('checkbox', { name: 'Alpha' })).toBeChecked();
  });

  it('forwards into a thread of a room, read once and paged on, found by its title', async () => {
    const user = userEvent.setup();
    const thread = (n: number, topic: string) => ({ roomId: '!a:x', threadRootEventId: `$t${n}`, topic, replyCount: n });
    let reads = 0;
    ipc.handle('matrix_get_room_threads', () => {
      reads++;
      return reads === 1
        ? { threads: [thread(1, 'Release plan')], pagination: { isLoadingMore: false, hasReachedEnd: false, loadMoreError: null } }
        : { threads: [thread(1, 'Release plan'), thread(2, 'Budget')], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } };
    });
    ipc.handle('matrix_load_more_room_threads', () => null);
    forwardClient.setQueryData(['threads', '!a:x', 'all'], { threads: [] });
    const forward = vi.fn(() => Promise.resolve([{ target: { roomId: '!a:x', threadRootEventId: '$t2' }, eventIds: ['$1'] }]));
    const onDone = vi.fn();
    render(
      <QueryClientProvider client={forwardClient}><I18nextProvider i18n={i18n}>
        <ForwardDialog open sourceRoomId="!s:x" rooms={[{ roomId: '!a:x', name: 'Alpha' }]} eventIds={['$m1']} mode="individually"
          onClose={vi.fn()} onDone={onDone} forward={forward} />
      </I18nextProvider></QueryClientProvider>,
    );
    await user.click(screen.getByRole('button', { name: 'Choose threads in Alpha' }));
    expect(await screen.findByText('Release plan')).toBeInTheDocument();
    expect(screen.getByText('1 reply')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Load more' }));
    expect(await screen.findByText('Budget')).toBeInTheDocument();
    expect(ipc.callsOf('matrix_load_more_room_threads')).toEqual([{ roomId: '!a:x', filter: 'all' }]);
    // The room's thread lists on the page are read again too.
    expect(forwardClient.getQueryState(['threads', '!a:x', 'all'])?.isInvalidated).toBe(true);
    expect(screen.queryByRole('button', { name: 'Load more' })).not.toBeInTheDocument();
    await user.type(screen.getByRole('searchbox', { name: 'Search threads' }), 'nothing');
    expect(screen.getByText('No matching threads')).toBeInTheDocument();
    await user.clear(screen.getByRole('searchbox', { name: 'Search threads' }));
    await user.type(screen.getByRole('searchbox', { name: 'Search threads' }), 'budg');
    expect(screen.queryByText('Release plan')).not.toBeInTheDocument();
    expect(screen.queryByText('No matching threads')).toBeNull();
    await user.click(screen.getByRole('checkbox', { name: /Budget/ }));
    // Back at the rooms and in again: the threads are not read again.
    await user.click(screen.getByRole('button', { name: 'Back to rooms' }));
    await user.click(screen.getByRole('button', { name: 'Choose threads in Alpha' }));
    expect(reads).toBe(2);
    await user.click(screen.getByRole('button', { name: 'Forward to 1' }));
    expect(forward).toHaveBeenCalledWith({ sourceRoomId: '!s:x', targets: [{ roomId: '!a:x', threadRootEventId: '$t2' }], eventIds: ['$m1'], mode: 'individually' });
    await waitFor(() => expect(onDone).toHaveBeenCalled());
  });

  it('has only the count and the forward button in its footer, closes by Escape, and says when a room has no threads', async () => {
    const user = userEvent.setup();
    let answer: (value: unknown) => void = () => {};
    ipc.handle('matrix_get_room_threads', () => new Promise((resolve) => { answer = resolve; }));
    const onClose = vi.fn();
    render(
      <QueryClientProvider client={forwardClient}><I18nextProvider i18n={i18n}>
        <ForwardDialog open sourceRoomId="!s:x" rooms={[{ roomId: '!a:x', name: 'Alpha' }]} eventIds={['$m1']} mode="individually"
          onClose={onClose} onDone={vi.fn()} forward={vi.fn()} />
      </I18nextProvider></QueryClientProvider>,
    );
    expect(screen.getByText('0 destinations selected')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Choose threads in Alpha' }));
    expect(await screen.findByRole('status')).toHaveTextContent('Loading…');
    expect(screen.queryByText('No matching threads')).toBeNull();
    await act(async () => answer({ threads: [], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } }));
    await waitFor(() => expect(screen.queryByRole('status')).toBeNull());
    expect(screen.getByRole('searchbox', { name: 'Search threads' })).toBeInTheDocument();
    expect(screen.getByText('No matching threads')).toBeInTheDocument();
    expect(screen.queryAllByRole('checkbox')).toEqual([]);
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['goes through', true, 'hi'],
    ['fails', false, null],
  ])('holds the keys typed while a forward runs for the composer when it %s', async (_, succeeds, held) => {
    const user = userEvent.setup();
    let finish: (ok: boolean) => void = () => {};
    const forward = vi.fn(() => new Promise<{ target: { roomId: string }; eventIds: string[]; error?: string }[]>((resolve) => {
      finish = (ok) => resolve(ok ? [{ target: { roomId: '!a:x' }, eventIds: ['$1'] }] : [{ target: { roomId: '!a:x' }, eventIds: [], error: 'refused' }]);
    }));
    render(
      <QueryClientProvider client={forwardClient}><I18nextProvider i18n={i18n}>
        <ForwardDialog open sourceRoomId="!s:x" rooms={[{ roomId: '!a:x', name: 'Alpha' }]} eventIds={['$m1']} mode="individually"
          onClose={vi.fn()} onDone={vi.fn()} forward={forward} />
      </I18nextProvider></QueryClientProvider>,
    );
    try {
      await user.click(screen.getByRole('checkbox', { name: /Alpha/ }));
      await user.click(screen.getByRole('button', { name: 'Forward to 1' }));
      // Typed while the forward is still on its way, the focus off the busy button.
      const typed = ['h', 'i'].map((key) => document.body.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })));
      expect(typed).toEqual([false, false]);
      await act(async () => finish(succeeds));
      if (held === null) {
        // The dialog stays for another try, and takes its keys again.
        await waitFor(() => expect(composerKeys.holding).toBe(false));
        expect(screen.getByRole('dialog')).toBeInTheDocument();
      } else {
        expect(composerKeys.take()).toEqual([{ kind: 'text', text: held }]);
      }
    } finally {
      composerKeys.stop();
    }
  });

  it('leaves selection mode on Escape', () => {
    const onCancel = vi.fn();
    render(
      <I18nextProvider i18n={i18n}>
        <SelectionBar count={2} busy={false} dialogOpen={false} onCancel={onCancel} onForward={vi.fn()} />
      </I18nextProvider>,
    );
    expect(screen.getByText('2 messages selected')).toBeInTheDocument();
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(onCancel).toHaveBeenCalled();
  });

  it('toggles forwardable rows by click or checkbox and leaves the others inert', async () => {
    const user = userEvent.setup();
    function Rows() {
      const selection = useMessageSelection();
      return (
        <>
          <button type="button" onClick={() => selection.start('$a')}>start</button>
          {['$a', '$b', '$c'].map((id) => (
            <SelectableRow key={id} selecting={selection.selecting} forwardable={id !== '$c'} selected={selection.selected.has(id)} onToggle={() => selection.toggle(id)}>
              <p>row {id}</p>
            </SelectableRow>
          ))}
          <output>{[...selection.selected].join(',')}</output>
        </>
      );
    }
    render(
      <I18nextProvider i18n={i18n}>
        <Rows />
      </I18nextProvider>,
    );
    await user.click(screen.getByRole('button', { name: 'start' }));
    expect(screen.getByRole('status')).toHaveTextContent('$a');
    await user.click(screen.getByText('row $b'));
    await user.click(screen.getAllByRole('checkbox', { name: 'Deselect message' })[0]);
    expect(screen.getByRole('status')).toHaveTextContent(/^\$b$/);
    expect(screen.getAllByRole('checkbox')).toHaveLength(2);
  });
});

describe('where the reaction picker opens', () => {
  const view = { width: 1200, height: 800 };
  it.each([
    ['above an entry low in the window', { left: 300, top: 600, bottom: 630 }, view, { left: 300, top: 592 }],
    ['below an entry near the top', { left: 300, top: 100, bottom: 130 }, view, { left: 300, top: 138 + 360 }],
    ['inside the right edge', { left: 1100, top: 600, bottom: 630 }, view, { left: 872, top: 592 }],
    ['inside a window too short for it', { left: 10, top: 100, bottom: 130 }, { width: 1200, height: 300 }, { left: 10, top: 8 + 360 }],
  ])('%s', (_what, entry, window, place) => {
    expect(pickerPlace(entry, window)).toEqual(place);
  });
});
