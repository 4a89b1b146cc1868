import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { beforeEach, expect, it, vi } from 'vitest';
import { i18n } from '../../../i18n';
import './editable-dom';
import { MessageComposer, type MessageComposerProps } from './composer';
import { fromPlainText } from './document';

beforeEach(() => localStorage.clear());

const paragraphs = (box: HTMLElement) => Array.from(box.querySelectorAll('p')).map((p) => (p.textContent ?? '').replace(/\ufeff/g, ''));

function setup(props: Partial<MessageComposerProps>) {
  const onSend = vi.fn<MessageComposerProps['onSend']>(() => Promise.resolve('item-1'));
  render(
    <I18nextProvider i18n={i18n}>
      <MessageComposer
        roomId="!r:x"
        ownUserId="@me:x"
        draft={{ roomId: '!r:x', threadRootEventId: null, value: fromPlainText(''), replyTarget: null, forkTarget: null, fileReference: null, taskReference: null, attachments: [] }}
        onSend={onSend}
        {...props}
      />
    </I18nextProvider>,
  );
  return { box: screen.getByRole('textbox', { name: 'Message' }), onSend };
}

it.each([
  ['saved: they are all the composer holds once the edit ends', true, ['next one'], 1],
  ['failed: they follow the text that was not saved', false, ['old changednext one'], 0],
])('keys typed while an edit is being saved are kept; %s', async (_name, saved, shown, ended) => {
  let settle: { resolve: () => void; reject: (e: unknown) => void } | null = null;
  const onEdit = vi.fn(() => new Promise<void>((resolve, reject) => void (settle = { resolve, reject })));
  const onCancelEdit = vi.fn();
  const { box, onSend } = setup({ editTarget: { eventId: '$e', body: 'old changed' }, onEdit, onCancelEdit });
  await waitFor(() => expect(paragraphs(box)).toEqual(['old changed']));
  fireEvent.keyDown(box, { key: 'Enter' });
  await waitFor(() => expect(onEdit).toHaveBeenCalledTimes(1));
  for (const key of 'nexx') fireEvent.keyDown(box, { key });
  fireEvent.keyDown(box, { key: 'Backspace' });
  fireEvent.keyDown(box, { key: 't' });
  fireEvent.paste(box, { clipboardData: { files: [], types: ['text/plain'], getData: (type: string) => (type === 'text/plain' ? ' one' : '') } });
  // Enter and Escape change nothing while the save runs: no second save, the edit goes on.
  fireEvent.keyDown(box, { key: 'Enter' });
  fireEvent.keyDown(box, { key: 'Escape' });
  // The text being saved stands as it is until the answer.
  expect(paragraphs(box)).toEqual(['old changed']);
  expect(onEdit).toHaveBeenCalledTimes(1);
  await act(async () => (saved ? settle!.resolve() : settle!.reject(new Error('offline'))));
  await waitFor(() => expect(paragraphs(box)).toEqual(shown));
  expect(onCancelEdit).toHaveBeenCalledTimes(ended);
  expect(onSend).not.toHaveBeenCalled();
});

it('saves an edit without covering the composer or reporting an upload', async () => {
  let settle: () => void = () => {};
  const onEdit = vi.fn(() => new Promise<void>((resolve) => (settle = resolve)));
  const onSubmittingChange = vi.fn();
  const { box } = setup({ editTarget: { eventId: '$e', body: 'old changed' }, onEdit, onSubmittingChange });
  await waitFor(() => expect(paragraphs(box)).toEqual(['old changed']));
  fireEvent.keyDown(box, { key: 'Enter' });
  await waitFor(() => expect(onEdit).toHaveBeenCalledTimes(1));
  expect(screen.queryByRole('status', { name: 'Sending message' })).not.toBeInTheDocument();
  // The send button and cancelling wait for the save all the same.
  expect(screen.getByRole('button', { name: 'Send message' })).toBeDisabled();
  expect(screen.getByRole('button', { name: 'Cancel editing' })).toBeDisabled();
  await act(async () => settle());
  await waitFor(() => expect(paragraphs(box)).toEqual(['']));
  expect(onSubmittingChange).not.toHaveBeenCalled();
});
