import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { AudioSources } from './audio-sources';
import { recordingStateOf } from './model/types';
import type { MinutesRecordingStatus } from '../../api/contract.generated';
import { recordingState } from './testing/minutes-fixtures';
import { useMicrophoneDevices } from './use-microphone-devices';
import type { RecordingControl } from './use-recording';
import type { RecordingState } from './model/types';

// The tab with the window's microphone state, as the recording hook holds it.
function Sources({ recording, setRecording }: { recording: RecordingState | null; setRecording: (s: RecordingState) => void }) {
  const microphone = useMicrophoneDevices(recording, () => {});
  const control = { recording, setRecording, microphone } as unknown as RecordingControl;
  return <AudioSources control={control} canEdit setError={() => {}} />;
}

let ipc: IpcDouble;
beforeEach(async () => {
  await i18n.changeLanguage('en');
});
afterEach(() => {
  vi.useRealTimers();
  ipc.uninstall();
});

describe('audio sources', () => {
  it('falls back to the system choice once when the chosen microphone is unplugged', async () => {
    let devices = [{ id: 'auto', name: '自动选择' }, { id: 'usb', name: 'USB microphone' }];
    ipc = installIpcDouble({
      windowLabel: 'minutes',
      handlers: {
        minutes_list_microphone_devices: () => ({ devices }),
        minutes_set_microphone_device: () => null,
        minutes_set_microphone_muted: ({ muted }) => ({ ...recordingState('recording', 'm1'), microphone: { muted, deviceId: null } }),
      },
    });
    const setRecording = vi.fn();
    const recording = recordingStateOf(recordingState('recording', 'm1') as unknown as MinutesRecordingStatus);
    render(
      <I18nextProvider i18n={i18n}>
        <Sources recording={recording} setRecording={setRecording} />
      </I18nextProvider>,
    );
    const menu = screen.getByRole('combobox', { name: '麦克风输入' });
    await screen.findByRole('option', { name: 'USB microphone' });
    await userEvent.selectOptions(menu, 'usb');
    await waitFor(() => expect(ipc.callsOf('minutes_set_microphone_device')).toEqual([{ deviceId: 'usb' }]));
    await waitFor(() => expect((menu as HTMLSelectElement).value).toBe('usb'));

    // The list is read again every two seconds of real time: faked timers would also stop the
    // polling of waitFor, which then looks again only when the page changes, and the back end is
    // told of the fallback after the page has drawn it.
    devices = [{ id: 'auto', name: '自动选择' }];
    await waitFor(() => expect((menu as HTMLSelectElement).value).toBe('auto'), { timeout: 10_000 });
    await waitFor(() => expect(ipc.callsOf('minutes_set_microphone_device')).toEqual([{ deviceId: 'usb' }, { deviceId: 'auto' }]), { timeout: 10_000 });

    await userEvent.click(screen.getByRole('button', { name: 'Mute' }));
    await waitFor(() => expect(setRecording).toHaveBeenCalledWith(expect.objectContaining({ microphone: { muted: true, active: false, deviceId: null } })));
  }, 30_000);

  // The microphone's device unplugged mid-recording, as the capture reports it afterwards.
  it.each([
    ['the capture stopped with nothing left', false, 'mic', [], 'The microphone is unavailable'],
    ['the capture still names the device the list lost', true, 'mic', [{ id: 'headset', name: 'Headset' }], 'The microphone is unavailable'],
    ['the capture went on from the headset', true, 'headset', [{ id: 'headset', name: 'Headset' }], 'Recording from the microphone'],
  ])('shows the microphone when %s', async (_case, active, deviceId, left, shown) => {
    ipc = installIpcDouble({
      windowLabel: 'minutes',
      handlers: { minutes_list_microphone_devices: () => ({ devices: [{ id: 'auto', name: '自动选择' }, ...left] }) },
    });
    const state = {
      ...recordingState('recording', 'm1'),
      microphone: { active, muted: false, deviceId },
      systemAudio: { active: true, muted: false },
      error: 'microphone capture failed: microphone source lost: Entity killed',
    };
    const recording = recordingStateOf(state as unknown as MinutesRecordingStatus);
    render(
      <I18nextProvider i18n={i18n}>
        <Sources recording={recording} setRecording={vi.fn()} />
      </I18nextProvider>,
    );
    expect(await screen.findByText(shown)).toBeInTheDocument();
    expect(document.querySelector('.minutes-card p')?.textContent).toBe(shown);
  });

  it.each([
    ['en', '麦克风输入', '自动选择 (USB microphone)'],
    ['zh-CN', '麦克风输入', '自动选择 (USB microphone)'],
  ])('names the picker and the system choice with their own words in the %s interface', async (language, label, automatic) => {
    await i18n.changeLanguage(language);
    ipc = installIpcDouble({
      windowLabel: 'minutes',
      handlers: {
        // The back end names its own entry, in one language.
        minutes_list_microphone_devices: () => ({ devices: [{ id: 'auto', name: '自动选择' }, { id: 'usb', name: 'USB microphone' }] }),
      },
    });
    const state = { ...recordingState('recording', 'm1'), microphone: { muted: false, deviceId: 'usb' } };
    const recording = recordingStateOf(state as unknown as MinutesRecordingStatus);
    render(
      <I18nextProvider i18n={i18n}>
        <Sources recording={recording} setRecording={vi.fn()} />
      </I18nextProvider>,
    );
    const menu = screen.getByRole('combobox', { name: label });
    await screen.findByRole('option', { name: 'USB microphone' });
    expect(within(menu).getAllByRole('option').map((o) => o.textContent)).toEqual([automatic, 'USB microphone']);
  });
});
