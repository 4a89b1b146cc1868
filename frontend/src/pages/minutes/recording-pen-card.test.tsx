import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import { installIpcDouble, type CommandHandler, type IpcDouble } from '../../testing/ipc-double';
import { recordingStateOf } from './model/types';
import type { MinutesRecordingStatus } from '../../api/contract.generated';
import { kNoPen, RecordingPenCard, type PenState } from './recording-pen-card';
import { recordingState } from './testing/minutes-fixtures';

let ipc: IpcDouble;
beforeEach(async () => {
  await i18n.changeLanguage('en');
});
afterEach(() => ipc.uninstall());

function Card({ onRealtime }: { onRealtime: () => void }) {
  const [pen, setPen] = useState<PenState>(kNoPen);
  return (
    <RecordingPenCard pen={pen} onPen={setPen} recording={recordingStateOf(recordingState('recording', 'm1') as unknown as MinutesRecordingStatus)} meetingId="m1" onRealtime={onRealtime} />
  );
}

function mount(handlers: Record<string, CommandHandler>) {
  ipc = installIpcDouble({ windowLabel: 'minutes', handlers });
  const onRealtime = vi.fn();
  render(
    <I18nextProvider i18n={i18n}>
      <Card onRealtime={onRealtime} />
    </I18nextProvider>,
  );
  return onRealtime;
}

const kPens = [{ deviceId: 'AA:01', name: 'Pen One', rssi: -48 }];

describe('recording pen during a recording', () => {
  it('scans, connects and adds the pen as a live transcription source', async () => {
    const onRealtime = mount({
      minutes_scan_recording_pens: () => kPens,
      minutes_connect_recording_pen: ({ deviceId }) => ({ connected: true, deviceId, deviceName: 'Pen One' }),
      minutes_start_realtime_session: () => ({ phase: 'streaming', transcript: [] }),
      minutes_disconnect_recording_pen: () => ({ connected: false }),
    });
    expect(screen.getByText('Not connected; can join during recording')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Scan' }));
    await userEvent.click(await screen.findByRole('button', { name: 'Pen One · AA:01 · -48 dBm' }));
    await waitFor(() => expect(ipc.callsOf('minutes_start_realtime_session')).toEqual([{ meetingId: 'm1', source: 'recording_pen' }]));
    expect(onRealtime).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Pen One')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Disconnect' }));
    await screen.findByText('Not connected; can join during recording');
  });

  it('keeps the connected pen when its transcription cannot start, and says so', async () => {
    mount({
      minutes_scan_recording_pens: () => kPens,
      minutes_connect_recording_pen: () => ({ connected: true, deviceId: 'AA:01', deviceName: 'Pen One' }),
      minutes_start_realtime_session: () => {
        throw { code: 'MINUTES_NATIVE_FAILURE' };
      },
    });
    await userEvent.click(screen.getByRole('button', { name: 'Scan' }));
    await userEvent.click(await screen.findByRole('button', { name: /Pen One/ }));
    await screen.findByText(/its live transcription could not start/);
    expect(screen.getByRole('button', { name: 'Disconnect' })).toBeTruthy();
  });
});
