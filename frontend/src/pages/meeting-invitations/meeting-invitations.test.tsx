import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { MeetingInvitationsPage, type MeetingInvitation } from './meeting-invitations-page';

const invitation = (eventId: string, code: string, extra: Partial<MeetingInvitation> = {}): MeetingInvitation => ({
  eventId,
  code,
  joinUrl: `https://meet.example.org/j/${code}`,
  senderDisplayName: `Sender ${eventId}`,
  ...extra,
});

let ipc: IpcDouble;

async function renderPage(initial: MeetingInvitation[]) {
  ipc.handle('meeting_invitation_window_ready', () => initial);
  render(
    <I18nextProvider i18n={i18n}>
      <MeetingInvitationsPage />
    </I18nextProvider>,
  );
  await act(async () => {});
}

const card = (eventId: string) => document.querySelector<HTMLElement>(`[data-event-id="${eventId}"]`);

beforeEach(async () => {
  ipc = installIpcDouble({ windowLabel: 'meeting-invitations', handlers: { app_log_frontend: () => null } });
  await i18n.changeLanguage('en');
});

afterEach(() => {
  ipc.uninstall();
  vi.restoreAllMocks();
});

const logged = () => ipc.callsOf('app_log_frontend');

describe('meeting invitations window', () => {
  it('a failed start is only logged: the window shows nothing and still follows updates', async () => {
    ipc.handle('meeting_invitation_window_ready', () => Promise.reject(new Error('not ready')));
    render(
      <I18nextProvider i18n={i18n}>
        <MeetingInvitationsPage />
      </I18nextProvider>,
    );
    await act(async () => {});
    expect(logged()).toEqual([{ level: 'error', message: 'Failed to initialize Meeting invitations' }]);
    expect(screen.queryByRole('main')).toBeNull();
    act(() => ipc.fire('meeting-invitations:updated', [invitation('$a', 'ABCD-EFGH-JKMN-PQRS')]));
    expect(card('$a')).not.toBeNull();
  });

  it('lists the invitations and follows the back end’s updates', async () => {
    await renderPage([invitation('$a', 'ABCD-EFGH-JKMN-PQRS')]);
    expect(ipc.listenerCount('meeting-invitations:updated')).toBe(1);
    expect(screen.getByText('Sender $a invited you to a meeting')).toBeTruthy();
    expect(screen.getByText('Meeting code: ABCD-EFGH-JKMN-PQRS')).toBeTruthy();
    act(() => ipc.fire('meeting-invitations:updated', [invitation('$b', 'ZZZZ-EFGH-JKMN-PQRS')]));
    expect(card('$a')).toBeNull();
    expect(card('$b')).not.toBeNull();
    act(() => ipc.fire('meeting-invitations:updated', []));
    expect(screen.queryByRole('main')).toBeNull();
  });

  it('joining removes every invitation to that meeting, whatever the letter case', async () => {
    const room = invitation('$a', 'ABCD-EFGH-JKMN-PQRS', { roomId: '!r:x.org' });
    await renderPage([room, invitation('$b', 'abcd-efgh-jkmn-pqrs'), invitation('$c', 'ZZZZ-EFGH-JKMN-PQRS')]);
    ipc.handle('open_meeting_window', () => true);
    await act(async () => fireEvent.click(within(card('$a')!).getByText('Join meeting')));
    expect(ipc.callsOf('open_meeting_window')).toEqual([
      { request: { mode: 'join', joinUrl: room.joinUrl, roomId: '!r:x.org' } },
    ]);
    expect(card('$a')).toBeNull();
    expect(card('$b')).toBeNull();
    expect(card('$c')).not.toBeNull();
  });

  it('an invitation without a room sends no room, and the list is named for assistive technology', async () => {
    const plain = invitation('$a', 'ABCD-EFGH-JKMN-PQRS');
    await renderPage([plain]);
    expect(screen.getByRole('main', { name: 'Meeting invitations' })).toBeTruthy();
    ipc.handle('open_meeting_window', () => false);
    await act(async () => fireEvent.click(within(card('$a')!).getByText('Join meeting')));
    expect(ipc.callsOf('open_meeting_window')).toEqual([{ request: { mode: 'join', joinUrl: plain.joinUrl } }]);
    expect(card('$a')).not.toBeNull();
  });

  it('a failed join marks the card, and a second join waits for the first', async () => {
    await renderPage([invitation('$a', 'ABCD-EFGH-JKMN-PQRS'), invitation('$b', 'ZZZZ-EFGH-JKMN-PQRS')]);
    let finish: (value: unknown) => void = () => {};
    ipc.handle('open_meeting_window', () => new Promise((resolve) => (finish = resolve)));
    await act(async () => fireEvent.click(within(card('$a')!).getByText('Join meeting')));
    expect(within(card('$a')!).getByText('Opening')).toBeTruthy();
    await act(async () => fireEvent.click(within(card('$b')!).getByText('Join meeting')));
    expect(ipc.callsOf('open_meeting_window')).toHaveLength(1);
    await act(async () => finish(Promise.reject(new Error('no window'))));
    expect(within(card('$a')!).getByRole('alert').textContent).toBe('Could not open meeting');
    expect(logged()).toEqual([{ level: 'error', message: 'Failed to open Meeting invitation' }]);
    // An update that no longer lists it forgets the mark.
    act(() => ipc.fire('meeting-invitations:updated', [invitation('$b', 'ZZZZ-EFGH-JKMN-PQRS')]));
    act(() => ipc.fire('meeting-invitations:updated', [invitation('$a', 'ABCD-EFGH-JKMN-PQRS')]));
    expect(within(card('$a')!).queryByRole('alert')).toBeNull();
  });

  it('shows the failure alert last in the card, after the buttons', async () => {
    await renderPage([invitation('$a', 'ABCD-EFGH-JKMN-PQRS')]);
    ipc.handle('open_meeting_window', () => Promise.reject(new Error('no window')));
    await act(async () => fireEvent.click(within(card('$a')!).getByText('Join meeting')));
    const alert = within(card('$a')!).getByRole('alert');
    expect(card('$a')!.lastElementChild).toBe(alert);
    expect(alert.previousElementSibling!.contains(within(card('$a')!).getByText('Join meeting'))).toBe(true);
  });

  it('names the column for assistive technology without a heading of its own', async () => {
    await renderPage([invitation('$a', 'ABCD-EFGH-JKMN-PQRS')]);
    expect(screen.getByRole('main', { name: 'Meeting invitations' }).firstElementChild).toBe(card('$a'));
    expect(screen.queryByRole('heading')).toBeNull();
  });

  it('later keeps the card unless the back end dropped it', async () => {
    await renderPage([invitation('$a', 'ABCD-EFGH-JKMN-PQRS'), invitation('$b', 'ZZZZ-EFGH-JKMN-PQRS')]);
    ipc.handle('meeting_invitation_dismiss', (args) => args.eventId === '$b');
    await act(async () => fireEvent.click(within(card('$a')!).getByText('Later')));
    expect(card('$a')).not.toBeNull();
    await act(async () => fireEvent.click(within(card('$b')!).getByText('Later')));
    expect(card('$b')).toBeNull();
  });

  it('a failed Later marks the card until the next attempt', async () => {
    await renderPage([invitation('$a', 'ABCD-EFGH-JKMN-PQRS')]);
    let answer: (value: unknown) => void = () => {};
    ipc.handle('meeting_invitation_dismiss', () => {
      throw new Error('offline');
    });
    await act(async () => fireEvent.click(within(card('$a')!).getByText('Later')));
    expect(within(card('$a')!).getByRole('alert').textContent).toBe('Could not open meeting');
    expect(logged()).toEqual([{ level: 'error', message: 'Failed to dismiss Meeting invitation' }]);
    ipc.handle('meeting_invitation_dismiss', () => new Promise((done) => (answer = done)));
    await act(async () => fireEvent.click(within(card('$a')!).getByText('Later')));
    expect(within(card('$a')!).queryByRole('alert')).toBeNull();
    await act(async () => answer(false));
    expect(within(card('$a')!).queryByRole('alert')).toBeNull();
  });
});
