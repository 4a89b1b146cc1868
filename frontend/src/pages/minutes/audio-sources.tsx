// The audio sources of a running recording: the microphone (mute, device) and the system audio.
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../api/matrix-api';
import { Button } from '../../ui/button';
import { minutesApi } from './api/minutes-api';
import { classifyMinutesError, type MinutesErrorState } from './model/errors';
import type { RecordingState } from './model/types';
import type { MicrophoneDevice } from './use-microphone-devices';
import type { RecordingControl } from './use-recording';
import { Select } from '../../ui/select';

// The device menu's own words, the same in every language.
const kMicrophoneInput = '麦克风输入';
const kAutomatic = '自动选择';

export function AudioSources({
  control,
  canEdit,
  setError,
}: {
  control: RecordingControl;
  canEdit: boolean;
  setError: (error: MinutesErrorState | null) => void;
}) {
  const { t } = useTranslation('workspaces');
  const state = control.recording;
  // The list and the choice are the window's: they outlive this tab.
  const { devices, listRead, selected, setSelected, readList } = control.microphone;
  const [busy, setBusy] = useState<'mic' | 'system' | 'device' | null>(null);

  const run = async (which: 'mic' | 'system' | 'device', call: () => Promise<unknown>) => {
    setBusy(which);
    try {
      await call();
    } catch (error) {
      setError(classifyMinutesError(error, 'minutesWindow.live.audioControlFailed', () => void run(which, call)));
    } finally {
      setBusy(null);
    }
  };
  const micMuted = state?.microphone.muted ?? false;
  const systemMuted = state?.systemAudio.muted ?? false;
  const paused = state?.phase === 'paused';
  const activeDevice = devices.find((d) => d.id !== 'auto' && d.id === state?.microphone.deviceId);
  // After its device went away the capture either stopped or went on from another input: a device
  // the list no longer has is not recorded from, whatever the capture still names.
  const microphoneGone = state?.microphoneLost === true || (state?.microphoneFailed === true && listRead && !activeDevice);
  const take = (next: RecordingState | null) => {
    if (next) control.setRecording(next);
  };
  // The system's choice keeps its own name, with the device it records from.
  const label = (d: MicrophoneDevice) => {
    if (d.id !== 'auto') return d.name;
    const name = d.name || kAutomatic;
    return activeDevice ? `${name} (${activeDevice.name})` : name;
  };

  return (
    <div className="minutes-audio">
      <h2 className="minutes-section-title">{t('minutesWindow.live.audioTitle')}</h2>
      <SourceCard
        name={t('minutesWindow.live.microphone')}
        state={
          microphoneGone
            ? t('minutesWindow.prepare.microphoneUnavailable')
            : micMuted
              ? t('minutesWindow.live.microphoneMuted')
              : t('minutesWindow.live.microphoneActive')
        }
        toggle={micMuted ? t('minutesWindow.live.unmuteMicrophone') : t('minutesWindow.live.muteMicrophone')}
        disabled={!canEdit || paused || busy === 'mic'}
        onToggle={() => void run('mic', () => minutesApi.setMicrophoneMuted(!micMuted).then(take))}
      >
        <Select
          aria-label={kMicrophoneInput}
          value={selected}
          disabled={busy === 'device'}
          onFocus={() => void readList()}
          onChange={(e) => {
            const id = e.target.value;
            void run('device', async () => {
              await matrixApi.setMinutesMicrophoneDevice(id);
              setSelected(id);
            });
          }}
        >
          {devices.map((d) => (
            <option key={d.id} value={d.id}>
              {label(d)}
            </option>
          ))}
        </Select>
      </SourceCard>
      <SourceCard
        name={t('minutesWindow.live.systemAudio')}
        state={
          state?.systemAudioLost
            ? t('minutesWindow.prepare.systemAudioUnavailable')
            : systemMuted
              ? t('minutesWindow.live.systemAudioPaused')
              : t('minutesWindow.live.systemAudioActive')
        }
        toggle={systemMuted ? t('minutesWindow.live.resumeSystemAudio') : t('minutesWindow.live.pauseSystemAudio')}
        disabled={!canEdit || paused || busy === 'system'}
        onToggle={() => void run('system', () => minutesApi.setSystemAudioPaused(!systemMuted).then(take))}
      />
    </div>
  );
}

function SourceCard({
  name,
  state,
  toggle,
  disabled,
  onToggle,
  children,
}: {
  name: string;
  state: string;
  toggle: string;
  disabled: boolean;
  onToggle: () => void;
  children?: ReactNode;
}) {
  return (
    <div className="minutes-card">
      <strong>{name}</strong>
      <p className="minutes-muted">{state}</p>
      <Button size="sm" variant="outline" disabled={disabled} onClick={onToggle}>
        {toggle}
      </Button>
      {children}
    </div>
  );
}
