import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TimelineMessage } from '../../api/room-types';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { acceptsReactions, MessageItem, showsEditedMark } from './message-item';
import { kRoom, message } from './testing/timeline-fixtures';

const messageOf = (over: Partial<TimelineMessage>) => (message(2, over) as { message: TimelineMessage }).message;
const draw = (m: TimelineMessage) =>
  render(
    <QueryClientProvider client={new QueryClient()}>
      <I18nextProvider i18n={i18n}><MessageItem message={m} roomId={kRoom} groupStart /></I18nextProvider>
    </QueryClientProvider>,
  );

let ipc: IpcDouble | undefined;
afterEach(() => {
  vi.useRealTimers();
  ipc?.uninstall();
  ipc = undefined;
});

describe('message item', () => {
  it('shows the sending spinner of an own message only after one second', () => {
    vi.useFakeTimers();
    draw(messageOf({ sendState: 'sending', isOwn: true }));
    act(() => void vi.advanceTimersByTime(999));
    expect(screen.queryByRole('status', { name: 'Sending' })).toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.getByRole('status', { name: 'Sending' })).toBeInTheDocument();
  });

  it.each([
    ['an own message', { isOwn: true }, 'beside'],
    ['another user\'s message', { isOwn: false }, 'below'],
  ] as const)('puts "Edited" of %s %s the bubble', (_, over, where) => {
    const { container } = draw(messageOf({ edited: true, ...over }));
    const mark = screen.getByText('Edited');
    expect(mark).toHaveAttribute('data-edited-mark', where);
    const bubble = container.querySelector('[data-message-bubble]');
    expect(bubble?.parentElement?.contains(mark)).toBe(where === 'beside');
  });

  it('marks a failed send that cannot be retried', () => {
    draw(messageOf({ sendState: 'failed', sendStateRetryable: false, isOwn: true }));
    expect(screen.getByRole('img', { name: 'Failed to send' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Retry send' })).toBeNull();
  });

  it('says in words that a send failed for lack of disk space, and only then', () => {
    const { unmount } = draw(messageOf({ sendState: 'failed', sendStateRetryable: true, sendErrorCode: 'DiskFull', isOwn: true }));
    expect(screen.getByRole('alert')).toHaveTextContent('Not enough disk space to send the message. It will be sent once space is freed, while Tovra stays open.');
    unmount();
    draw(messageOf({ sendState: 'failed', sendStateRetryable: true, sendErrorCode: 'Matrix', isOwn: true }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows the fallback text of a message left undecrypted, as of any unsupported one', () => {
    draw(messageOf({ eventType: 'm.room.encrypted', msgtype: 'm.room.encrypted', body: '[unable to decrypt]',
      content: { kind: 'unsupported', fallback: 'Waiting for keys' } }));
    expect(screen.getByText('Waiting for keys')).not.toHaveAttribute('title');
    expect(screen.queryByText(/\[unable to decrypt\]/)).toBeNull();
  });

  it.each([
    ['a sent message', {}, true],
    ['a message on its way', { sendState: 'sending' as const }, false],
    ['a removed message', { content: { kind: 'redacted' } }, false],
    ['a token-usage notice', { msgtype: 'm.notice', tokenUsage: {} }, false],
  ])('takes reactions for %s: %s', (_, over, takes) => {
    expect(acceptsReactions(messageOf(over))).toBe(takes);
  });

  it.each([
    ['a reply', { kind: 'text' }, true],
    ['a removed reply', { kind: 'redacted' }, false],
  ] as const)('draws %s with its quote and edited mark only while it is not removed', (_, content, shown) => {
    draw(messageOf({
      content, edited: true,
      replySummary: { eventId: '$q', sender: '@bo:x', senderDisplayName: 'Bo', body: 'who brings the slides?' },
    }));
    expect(screen.queryByRole('button', { name: 'Go to referenced message' }) !== null).toBe(shown);
    expect(screen.queryByText('who brings the slides?') !== null).toBe(shown);
    expect(screen.queryByText('Edited') !== null).toBe(shown);
    expect(screen.queryByText('Message removed') !== null).toBe(!shown);
  });

  it.each([
    ['a text message', {}, true],
    ['a removed message', { content: { kind: 'redacted' } }, false],
    ['a tool call', { toolCall: { name: 'Bash' } }, false],
    ['a process stream', { processSse: { streamId: 's' } }, false],
    ['a question', { askUser: { questions: [] } }, false],
    ['an activity line', { agentActivity: { kind: 'thinking' } }, false],
    ['a diff summary', { diff: { files: [] } }, true],
  ])('an edited %s shows "Edited": %s', (_, over, shown) => {
    expect(showsEditedMark(messageOf({ edited: true, ...over }))).toBe(shown);
  });

  it.each([
    ['an image', { kind: 'media', msgtype: 'm.image' }, 'pic.png', '[Image]'],
    ['a named file', { kind: 'media', msgtype: 'm.file', filename: 'plan.pdf' }, 'plan.pdf', '[File] plan.pdf'],
    ['a voice message', { kind: 'media', msgtype: 'm.audio' }, 'voice.ogg', '[Voice]'],
    ['forwarded messages', { kind: 'text', body: '[Forwarded messages] two' }, '[Forwarded messages] two', '[Chat history]'],
    ['a plain text', { kind: 'text', body: 'see you' }, 'see you', 'see you'],
    ['no preview', null, 'the body', 'the body'],
    ['nothing at all', null, '', 'Message'],
  ])('quotes %s as the room list previews it', (_, preview, body, shown) => {
    draw(messageOf({ replySummary: { eventId: '$q', sender: '@bo:x', senderDisplayName: 'Bo', body, preview } }));
    expect(screen.getByRole('button', { name: 'Go to referenced message' })).toHaveTextContent(`Bo${shown}`);
  });

  it.each([
    ['a plain image', {}],
    ['an image with its token usage', { tokenUsage: { total: { inputTokens: 10, outputTokens: 5, totalTokens: 15 } } }],
    ['an image with suggestions', { nextStepSuggestions: { sender: '@agent:example.org', actions: [{ action: 'Crop it' }] } }],
  ])('opens the preview of %s', (_, over) => {
    ipc = installIpcDouble({ handlers: { media_read_file_bytes: () => [1, 2, 3] } });
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:cat');
    const onOpenImage = vi.fn();
    const m = messageOf({
      msgtype: 'm.image', body: 'cat.png', ...over,
      content: { kind: 'image', media: { source: '/home/u/cat.png', mimetype: 'image/png' }, width: 40, height: 30 },
    });
    render(
      <QueryClientProvider client={new QueryClient()}>
        <I18nextProvider i18n={i18n}><MessageItem message={m} roomId={kRoom} groupStart onOpenImage={onOpenImage} /></I18nextProvider>
      </QueryClientProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Preview image' }));
    expect(onOpenImage).toHaveBeenCalledWith(m);
  });

  it('draws the body and the actions the caller gives', () => {
    render(
      <QueryClientProvider client={new QueryClient()}>
        <I18nextProvider i18n={i18n}>
          <MessageItem message={messageOf({ body: 'plain' })} roomId={kRoom} groupStart
            renderBody={(m) => <strong>rich {m.body}</strong>}
            renderActions={(_m, row) => <section aria-label="menu area">{row(<button type="button">More actions</button>)}</section>} />
        </I18nextProvider>
      </QueryClientProvider>,
    );
    expect(screen.getByText('rich plain').tagName).toBe('STRONG');
    // The caller's wrapper holds the whole row, with its button inside the row.
    const area = screen.getByRole('region', { name: 'menu area' });
    const row = within(area).getByRole('article');
    expect(within(row).getByRole('button', { name: 'More actions' })).toBeInTheDocument();
    expect(row).toHaveAttribute('tabindex', '0');
  });
});

describe('sender avatar', () => {
  const avatarOf = (container: HTMLElement) => container.querySelector('[data-avatar]')!;

  it('opens a card that looks the picture up when the room member has none, whatever the timeline drew', async () => {
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => ({}),
        matrix_get_room_members: () => [{ roomId: kRoom, userId: '@bo:example.org', displayName: 'Bo', avatarUrl: null, membership: 'join', powerLevel: 0 }],
        matrix_refresh_user_avatar: () => '/home/u/.local/share/tovra/media-store/avatars/bo-profile',
        media_read_file_bytes: () => [1],
      },
    });
    draw(messageOf({ sender: '@bo:example.org', senderDisplayName: 'Bo', isOwn: false, senderAvatarUrl: '/home/u/.local/share/tovra/media-store/avatars/bo' }));
    fireEvent.click(screen.getByRole('button', { name: 'Open the card of Bo' }));
    await waitFor(() => expect(ipc!.callsOf('matrix_refresh_user_avatar')).toEqual([{ userId: '@bo:example.org' }]));
    await waitFor(() => expect(ipc!.callsOf('media_read_file_bytes').map((c) => c.path)).toContain('/home/u/.local/share/tovra/media-store/avatars/bo-profile'));
  });

  it('shows the initial until the stored picture has loaded, then the picture', async () => {
    ipc = installIpcDouble({ handlers: { media_read_file_bytes: () => [1, 2, 3] } });
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:bo');
    const { container } = draw(messageOf({ senderDisplayName: 'Bo', senderAvatarUrl: '/home/u/.local/share/tovra/media-store/avatars/bo' }));
    expect(avatarOf(container)).toHaveTextContent('B');
    await waitFor(() => expect(container.querySelector('img[src="blob:bo"]')).not.toBeNull());
    expect(avatarOf(container)).toHaveTextContent('B');
    fireEvent.load(container.querySelector('img')!);
    expect(avatarOf(container)).toHaveAttribute('data-avatar', 'image');
    expect(avatarOf(container)).not.toHaveTextContent('B');
    expect(ipc.callsOf('media_read_file_bytes')).toEqual([{ path: '/home/u/.local/share/tovra/media-store/avatars/bo', maxBytes: 4 * 1024 * 1024 }]);
  });

  it.each([
    ['a content address', 'mxc://example.org/bo', false],
    ['a picture that does not draw', '/home/u/.local/share/tovra/media-store/avatars/broken', true],
  ])('keeps the initial for %s', async (_what, source, read) => {
    ipc = installIpcDouble({ handlers: { media_read_file_bytes: () => [1] } });
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:x');
    const { container } = draw(messageOf({ senderDisplayName: 'Bo', senderAvatarUrl: source }));
    if (read) {
      await waitFor(() => expect(container.querySelector('img')).not.toBeNull());
      fireEvent.error(container.querySelector('img')!);
    }
    expect(container.querySelector('img')).toBeNull();
    expect(avatarOf(container)).toHaveTextContent('B');
    expect(ipc.callsOf('media_read_file_bytes')).toHaveLength(read ? 1 : 0);
    expect(container.querySelector('img[src^="mxc"], img[src^="http"]')).toBeNull();
  });
});

describe('reaction pills', () => {
  const reactions = [
    { key: '👍', count: 2, senderIds: ['@ana:example.org', '@cy:example.org'], hasOwnReaction: true },
    { key: '🎉', count: 1, senderIds: ['@bo:example.org'], hasOwnReaction: false },
  ];

  it('show who reacted by the names of the room members, else the user id', async () => {
    ipc = installIpcDouble({ handlers: {
      matrix_get_room_members: () => [
        { userId: '@ana:example.org', displayName: 'Ana', membership: 'join' },
        { userId: '@bo:example.org', displayName: 'Bo', membership: 'join' },
      ],
    } });
    draw(messageOf({ reactions }));
    const group = screen.getByRole('group');
    await waitFor(() => expect(group).toHaveTextContent('👍 Ana, @cy:example.org'));
    expect(group).toHaveTextContent('🎉 Bo');
    expect(within(group).getByRole('button', { name: '👍 Ana, @cy:example.org' })).toHaveAttribute('aria-pressed', 'true');
  });

  it('use the names the timeline gives', () => {
    render(
      <QueryClientProvider client={new QueryClient()}>
        <I18nextProvider i18n={i18n}>
          <MessageItem message={messageOf({ reactions })} roomId={kRoom} groupStart nameOf={(id) => id.slice(1, 3).toUpperCase()} />
        </I18nextProvider>
      </QueryClientProvider>,
    );
    expect(screen.getByRole('group')).toHaveTextContent('👍 AN, CY🎉 BO');
  });
});
