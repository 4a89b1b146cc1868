// The minutes window under test: the page with its frame over the IPC double, and a minutes back
// end that answers as a signed-in editor of one space would.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, render } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { AuxiliaryPage } from '../../../frame/auxiliary-page';
import { payloadGlobals } from '../../../frame/page-payload';
import { i18n } from '../../../i18n';
import type { CommandResultTypes } from '../../../api/contract.generated';
import type { CommandHandler } from '../../../testing/ipc-double';
import { MinutesWindow } from '../minutes-app';

export const kMinutesGlobals = payloadGlobals('Minutes');

export const meeting = (id: string, extra: Record<string, unknown> = {}) => ({
  meetingId: id,
  title: `Meeting ${id}`,
  status: 'completed',
  revision: 1,
  createdAt: '2026-03-09T02:00:00Z',
  durationMs: 65_000,
  initiatorName: 'Ana',
  summaryExcerpt: null,
  recordingLease: null,
  workflow: null,
  ...extra,
});

/** A handler of `command` whose answer the compiler holds to the command's generated result type. */
export const answering =
  <C extends keyof CommandResultTypes>(_command: C, answer: (args: Record<string, unknown>) => CommandResultTypes[C]): CommandHandler =>
    answer;

export const recordingState = (phase: string, meetingId: string | null = null, elapsedSeconds = 0) => ({
  phase,
  meetingId,
  elapsedSeconds,
  microphone: { muted: false, deviceId: null },
  systemAudio: { muted: false },
});

export function minutesBackend(extra: Record<string, CommandHandler> = {}): Record<string, CommandHandler> {
  return {
    matrix_get_tamsi_config: () => ({
      wexel: { allowedOrganizationIds: ['org1'] },
      minutes: { baseUrl: 'https://minutes.example' },
      workspaces: { wexelProvider: { id: 'wexel-bridge' } },
    }),
    matrix_get_organization_context: () => ({ organization: { id: 'org1', name: 'Acme' }, role: 'member' }),
    bridge_workspaces_list: () => ({ workspaces: [{ id: 'ws1', name: 'Alpha' }, { id: 'ws2', name: 'Beta' }], total: 2 }),
    minutes_create_native_session: ({ workspaceId }) => ({ expiresIn: 3600, featureFlags: {}, identity: { workspaceId } }),
    minutes_get_native_session: () => ({ workspaceId: 'ws1', workspacePlatform: 'wexel', workspaceRole: 'editor', subject: 'u1' }),
    minutes_disconnect_recording_pen: () => ({ connected: false }),
    minutes_list_meetings: () => ({ meetings: [meeting('m1')], nextCursor: null, hasMore: false, total: 1 }),
    minutes_recover_pending_archives: () => null,
    minutes_get_recording_state: () => recordingState('idle'),
    minutes_get_realtime_state: () => ({ phase: 'idle', transcript: [] }),
    minutes_list_microphone_devices: () => ({ devices: [{ id: 'auto', name: '自动选择' }] }),
    app_log_frontend: () => null,
    ...extra,
  };
}

export function mountMinutes(initial?: unknown) {
  const globals = window as unknown as Record<string, unknown>;
  if (initial !== undefined) globals[kMinutesGlobals.initial] = initial;
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <I18nextProvider i18n={i18n}>
        <AuxiliaryPage page="minutes" globals={kMinutesGlobals} closeOnEscape={false}>
          {(payload) => <MinutesWindow request={payload} />}
        </AuxiliaryPage>
      </I18nextProvider>
    </QueryClientProvider>,
  );
}

export const settle = async (rounds = 8) => {
  for (let i = 0; i < rounds; i++) await act(() => Promise.resolve());
};
