import { act, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TimelineMessage } from '../../api/room-types';
import { i18n } from '../../i18n';
import { acceptsReactions, MessageItem } from './message-item';
import { kRoom, message } from './testing/timeline-fixtures';

const messageOf = (over: Partial<TimelineMessage>) => (message(2, over) as { message: TimelineMessage }).message;
const draw = (m: TimelineMessage) =>
  render(<I18nextProvider i18n={i18n}><MessageItem message={m} roomId={kRoom} groupStart /></I18nextProvider>);

afterEach(() => vi.useRealTimers());

describe('message item', () => {
  it('shows the sending spinner of an own message only after one second', () => {
    vi.useFakeTimers();
    draw(messageOf({ sendState: 'sending', isOwn: true }));
    act(() => void vi.advanceTimersByTime(999));
    expect(screen.queryByRole('status', { name: 'Sending' })).toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.getByRole('status', { name: 'Sending' })).toBeInTheDocument();
  });

  it('marks a failed send that cannot be retried', () => {
    draw(messageOf({ sendState: 'failed', sendStateRetryable: false, isOwn: true }));
    expect(screen.getByRole('img', { name: 'Failed to send' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Retry send' })).toBeNull();
  });

  it.each([
    ['a sent message', {}, true],
    ['a message on its way', { sendState: 'sending' as const }, false],
    ['a removed message', { content: { kind: 'redacted' } }, false],
    ['a token-usage notice', { msgtype: 'm.notice', tokenUsage: {} }, false],
  ])('takes reactions for %s: %s', (_, over, takes) => {
    expect(acceptsReactions(messageOf(over))).toBe(takes);
  });

  it('draws the body and the actions the caller gives', () => {
    render(
      <I18nextProvider i18n={i18n}>
        <MessageItem message={messageOf({ body: 'plain' })} roomId={kRoom} groupStart
          renderBody={(m) => <strong>rich {m.body}</strong>}
          renderActions={() => <button type="button">More actions</button>} />
      </I18nextProvider>,
    );
    expect(screen.getByText('rich plain').tagName).toBe('STRONG');
    expect(screen.getByRole('button', { name: 'More actions' })).toBeInTheDocument();
  });
});
