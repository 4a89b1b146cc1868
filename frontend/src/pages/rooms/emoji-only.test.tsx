import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { beforeAll, describe, expect, it } from 'vitest';
import type { TimelineMessage } from '../../api/room-types';
import { i18n } from '../../i18n';
import { emojiOnlyCount, loadEmojiSet, type EmojiSet } from './emoji-only';
import { MessageItem } from './message-item';
import { kRoom, message } from './testing/timeline-fixtures';

let set: EmojiSet;
beforeAll(async () => {
  set = await loadEmojiSet();
});

describe('emoji-only text', () => {
  it.each([
    ['one emoji', '😀', 1],
    ['a thumbs-up with a skin tone', '👍🏽', 1],
    ['three thumbs-up', '👍👍👍', 3],
    ['four thumbs-up', '👍👍👍👍', 0],
    ['mixed skin tones', '👍🏻👍🏿', 2],
    ['a heart with and without U+FE0F', '❤️❤', 2],
    ['a family joined by ZWJ', '👨‍👩‍👧‍👦', 1],
    ['a flag', '🇨🇳', 1],
    ['a keycap', '1️⃣', 1],
    ['an emoji and a word', '👍 ok', 0],
    ['an emoji and a space', '👍 ', 0],
    ['a digit alone', '1', 0],
    ['plain text', 'hello', 0],
    ['empty text', '', 0],
    ['a long text', '👍'.repeat(5000), 0],
  ])('%s: %s counts %i', (_, text, count) => expect(emojiOnlyCount(text, set)).toBe(count));
});

describe('emoji-only message row', () => {
  const draw = (over: Partial<TimelineMessage>) => render(
    <QueryClientProvider client={new QueryClient()}>
      <I18nextProvider i18n={i18n}>
        <MessageItem message={(message(3, over) as { message: TimelineMessage }).message} roomId={kRoom} groupStart
          renderBody={(m) => <p>rich {m.body}</p>} />
      </I18nextProvider>
    </QueryClientProvider>,
  );

  it('draws three emoji large without a bubble', async () => {
    const { container } = draw({ body: '👍👍👍' });
    await waitFor(() => expect(container.querySelector('.emoji-only-message.emoji-only-message-3')).not.toBeNull());
    expect(screen.getByText('👍👍👍')).toBeInTheDocument();
    expect(screen.queryByText(/rich/)).toBeNull();
  });

  it('draws the emoji of an agent text large, with its token usage and suggestions after them', async () => {
    const { container } = draw({
      body: '👍👍', tokenUsage: { total: { inputTokens: 10, outputTokens: 5, totalTokens: 15 } },
      nextStepSuggestions: { sender: '@agent:example.org', actions: [{ action: 'Run the tests' }] },
    });
    await waitFor(() => expect(container.querySelector('.emoji-only-message.emoji-only-message-2')).not.toBeNull());
    const large = container.querySelector('.emoji-only-message')!;
    expect(large).toHaveTextContent('👍👍');
    expect(large.querySelector('[data-message-bubble]')).toBeNull();
    expect(screen.queryByText(/rich/)).toBeNull();
    expect(large).toHaveTextContent(/15/);
    expect(within(large as HTMLElement).getByRole('button', { name: /Run the tests/ })).toBeInTheDocument();
  });

  it.each([
    ['four emoji', { body: '👍👍👍👍' }],
    ['a tool call', { body: '👍', toolCall: { toolName: 'Bash', status: 'running' } }],
    ['a question', { body: '👍', askUser: { questions: [{ question: 'Go?' }] } }],
    ['a notice', { body: '👍', msgtype: 'm.notice' }],
    ['a file', { body: '👍', content: { kind: 'file' } }],
  ])('keeps the bubble for %s', async (_, over) => {
    const { container } = draw(over);
    await loadEmojiSet();
    await new Promise((r) => setTimeout(r, 0));
    expect(container.querySelector('.emoji-only-message')).toBeNull();
  });
});
