import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { minutesDetailPayload } from './detail-payload';
import { MinutesDetailPage } from './minutes-detail-page';

const kGlobals = { initial: '__MinutesDetailInitialPayload__', receive: '__MinutesDetail_receive__' };
type Globals = Record<string, unknown>;
const globals = () => window as unknown as Globals;

const session = (over: Record<string, unknown> = {}) => ({
  accessToken: 'mws_secret',
  expiresIn: 5370,
  meetingId: 'm-1',
  subject: 'sub-1',
  ...over,
});

let ipc: IpcDouble;
beforeEach(async () => {
  ipc = installIpcDouble({ windowLabel: 'minutes-detail', handlers: { minutes_detail_event: () => null } });
  await i18n.changeLanguage('en');
});
afterEach(() => {
  ipc.uninstall();
  delete globals()[kGlobals.initial];
});

function mount(initial: unknown) {
  if (initial !== undefined) globals()[kGlobals.initial] = initial;
  return render(
    <I18nextProvider i18n={i18n}>
      <AuxiliaryPage page="minutes-detail" globals={kGlobals} normalize={minutesDetailPayload}>
        {(payload) => <MinutesDetailPage payload={payload} />}
      </AuxiliaryPage>
    </I18nextProvider>,
  );
}

describe('minutes detail payload', () => {
  it.each([
    ['no object', 'm-1', null],
    ['no meeting', { session: session() }, { meetingId: '', session: { subject: 'sub-1', expiresIn: 5370, meetingId: 'm-1' } }],
    ['no session', { meetingId: 'm-1' }, { meetingId: 'm-1', session: null }],
    ['a null session', { meetingId: 'm-1', session: null }, { meetingId: 'm-1', session: null }],
    ['a session without subject', { meetingId: 'm-1', session: session({ subject: undefined, name: 'Ana' }) }, { meetingId: 'm-1', session: { subject: '', name: 'Ana', expiresIn: 5370, meetingId: 'm-1' } }],
    ['a lifetime that is no number', { meetingId: 'm-1', session: session({ expiresIn: 'soon' }) }, { meetingId: 'm-1', session: { subject: 'sub-1', expiresIn: null, meetingId: 'm-1' } }],
  ])('reads %s', (_name, raw, expected) => {
    expect(minutesDetailPayload(raw)).toEqual(expected);
  });
});

describe('minutes detail window', () => {
  it('shows the ready session with its identity and remaining minutes, never the token', async () => {
    mount({ meetingId: 'm-1', session: session({ name: 'Alice' }) });
    expect(screen.getByRole('heading', { level: 1, name: 'Listening note details' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe('Read-only session ready');
    expect(screen.getByText('Alice')).toBeTruthy();
    expect(screen.getByText('Session expires in 90 min')).toBeTruthy();
    expect(document.body.textContent).not.toContain('mws_secret');
    await waitFor(() => expect(ipc.callsOf('minutes_detail_event')).toEqual([{ kind: 'ready' }]));
  });

  it('shows the failure and the meeting alone without a session, and sends no ready', async () => {
    mount({ meetingId: 'm-1' });
    expect(screen.getByRole('status').textContent).toBe('Failed to establish read-only session');
    expect(screen.getByText('m-1')).toBeTruthy();
    expect(screen.queryByText('Identity')).toBeNull();
    expect(ipc.callsOf('minutes_detail_event')).toEqual([]);
    // A session that comes later is told once: nothing went out for the window without one.
    act(() => (globals()[kGlobals.receive] as (p: unknown) => void)({ meetingId: 'm-1', session: session({ subject: 'sub-late' }) }));
    expect(await screen.findByText('sub-late')).toBeTruthy();
    await waitFor(() => expect(ipc.callsOf('minutes_detail_event')).toEqual([{ kind: 'ready' }]));
  });

  it('counts a session without subject or lifetime as ready, and shows a payload without meeting', async () => {
    mount({ session: { name: 'Ana', expiresIn: 'soon' } });
    expect(screen.getByRole('status').textContent).toBe('Read-only session ready');
    expect(screen.getByText('Ana')).toBeTruthy();
    expect(screen.getByText('Listening note')).toBeTruthy();
    expect(screen.queryByText(/Session expires in/)).toBeNull();
    await waitFor(() => expect(ipc.callsOf('minutes_detail_event')).toEqual([{ kind: 'ready' }]));
  });

  it('sends ready again for each new session, and a refresh request on the button', async () => {
    mount({ meetingId: 'm-1', session: session() });
    await waitFor(() => expect(ipc.callsOf('minutes_detail_event')).toEqual([{ kind: 'ready' }]));
    const receive = globals()[kGlobals.receive] as (p: unknown) => void;
    act(() => receive({ meetingId: 'm-1', session: session({ subject: 'sub-2' }) }));
    expect(await screen.findByText('sub-2')).toBeTruthy();
    await waitFor(() => expect(ipc.callsOf('minutes_detail_event')).toEqual([{ kind: 'ready' }, { kind: 'ready' }]));
    await userEvent.click(screen.getByRole('button', { name: 'Request refresh' }));
    await waitFor(() => expect(ipc.callsOf('minutes_detail_event')).toEqual([{ kind: 'ready' }, { kind: 'ready' }, { kind: 'requestRefresh' }]));
  });
});
