import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../../i18n';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { EmojiPicker } from './emoji-picker';

let ipc: IpcDouble | undefined;
afterEach(() => ipc?.uninstall());

function open(userId: string, recent: unknown) {
  ipc = installIpcDouble({
    handlers: { matrix_get_recent_emojis: () => recent, matrix_add_recent_emoji: () => null, app_log_frontend: () => null },
  });
  const onChoose = vi.fn();
  const onClose = vi.fn();
  render(
    <I18nextProvider i18n={i18n}>
      <EmojiPicker userId={userId} onChoose={onChoose} onClose={onClose} />
    </I18nextProvider>,
  );
  return { onChoose, onClose, picker: screen.getByRole('dialog', { name: 'Choose emoji' }) };
}

describe('emoji picker', () => {
  it('opens on the recent emoji, and a chosen one comes first at once and is told to the back end', async () => {
    const { onChoose } = open('@a:x', ['🎉', '🎉', '👍']);
    const recentTab = await screen.findByRole('tab', { name: 'Recently used' });
    expect(recentTab).toHaveAttribute('aria-selected', 'true');
    const grid = screen.getByRole('group', { name: 'Recently used' });
    await waitFor(() => expect(within(grid).getAllByRole('button').map((b) => b.textContent)).toEqual(['🎉', '👍']));
    fireEvent.click(screen.getByRole('tab', { name: 'Animals & nature' }));
    fireEvent.click(await screen.findByRole('button', { name: 'dog face' }));
    expect(onChoose).toHaveBeenCalledWith('🐶');
    expect(ipc!.callsOf('matrix_add_recent_emoji')).toEqual([{ emoji: '🐶' }]);
    fireEvent.click(screen.getByRole('tab', { name: 'Recently used' }));
    expect(within(screen.getByRole('group', { name: 'Recently used' })).getAllByRole('button')[0]).toHaveTextContent('🐶');
  });

  it('without recent emoji opens on the smileys; searches both languages and short codes', async () => {
    open('@b:x', []);
    await waitFor(() => expect(screen.getByRole('tab', { name: 'Smileys & people' })).toHaveAttribute('aria-selected', 'true'));
    expect(screen.queryByRole('tab', { name: 'Recently used' })).toBeNull();
    const search = screen.getByRole('searchbox', { name: 'Search emoji' });
    fireEvent.change(search, { target: { value: '狗' } });
    expect(await screen.findByRole('button', { name: 'dog face' })).toBeInTheDocument();
    fireEvent.change(search, { target: { value: 'thumbsup' } });
    expect(await screen.findByRole('button', { name: 'thumbs up' })).toBeInTheDocument();
    fireEvent.change(search, { target: { value: 'no such emoji at all' } });
    expect(await screen.findByText('No matching emoji')).toBeInTheDocument();
  });

  it('closes on Escape and on a press outside', async () => {
    const { onClose } = open('@c:x', []);
    fireEvent.keyDown(screen.getByRole('searchbox', { name: 'Search emoji' }), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.pointerDown(document.body);
    expect(onClose).toHaveBeenCalledTimes(2);
    await screen.findByRole('tab', { name: 'Smileys & people' });
  });
});
