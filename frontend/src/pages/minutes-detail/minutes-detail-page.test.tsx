import { act, render, screen } from '@testing-library/react';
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
  expiresIn: 1800,
  meetingId: 'm-1',
  subject: 'sub-1',
  organizationId: 'org-1',
  workspaceId: 'ws-1',
  ...over,
});

let ipc: IpcDouble;
beforeEach(async () => {
  ipc = installIpcDouble({ windowLabel: 'minutes-detail', handlers: {} });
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
    ['no object', 'm-1'],
    ['no session', { meetingId: 'm-1' }],
    ['an empty meeting', { meetingId: '', session: session() }],
    ['no access token', { meetingId: 'm-1', session: session({ accessToken: '' }) }],
    ['no subject', { meetingId: 'm-1', session: session({ subject: undefined }) }],
    ['a negative lifetime', { meetingId: 'm-1', session: session({ expiresIn: -1 }) }],
    ['a workspace that is no text', { meetingId: 'm-1', session: session({ workspaceId: 7 }) }],
  ])('refuses %s', (_name, raw) => {
    expect(minutesDetailPayload(raw)).toBeNull();
  });

  it('keeps the session as the back end wrote it, mail and name only when given', () => {
    expect(minutesDetailPayload({ meetingId: 'm-1', session: session({ name: 'Alice' }) })).toEqual({
      meetingId: 'm-1',
      session: { ...session(), name: 'Alice' },
    });
    expect(minutesDetailPayload({ meetingId: 'm-1', session: session({ email: null }) })?.session).not.toHaveProperty(
      'email',
    );
  });
});

describe('minutes detail page', () => {
  it('shows the meeting and the identity it was opened with, never the token', () => {
    mount({ meetingId: 'm-1', session: session({ email: 'alice@example.org' }) });
    expect(screen.getByRole('heading', { level: 1, name: 'Meeting minutes' })).toBeTruthy();
    expect(screen.getByRole('heading', { level: 2, name: 'Meeting m-1' })).toBeTruthy();
    expect(screen.getByText('Signed in as alice@example.org')).toBeTruthy();
    expect(screen.getByText('Workspace ws-1')).toBeTruthy();
    expect(document.body.textContent).not.toContain('mws_secret');
  });

  it('takes the next meeting through its receiver and ignores what is no payload', () => {
    mount({ meetingId: 'm-1', session: session() });
    const receive = globals()[kGlobals.receive] as (p: unknown) => void;
    expect(typeof receive).toBe('function');
    act(() => receive({ meetingId: 'm-2', session: session({ name: 'Alice', meetingId: 'm-2' }) }));
    expect(screen.getByRole('heading', { level: 2, name: 'Meeting m-2' })).toBeTruthy();
    expect(screen.getByText('Signed in as Alice')).toBeTruthy();
    act(() => receive({ meetingId: 'm-3' }));
    expect(screen.getByRole('heading', { level: 2, name: 'Meeting m-2' })).toBeTruthy();
  });

  it('waits for a payload when it has none yet', () => {
    mount(undefined);
    expect(screen.getByRole('status').textContent).toBe('Opening the meeting…');
    expect(screen.queryByRole('heading', { level: 2 })).toBeNull();
  });
});
