// The audio sources of a running recording: the microphone (mute, device) and the system audio.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../api/matrix-api';
import { Button } from '../../ui/button';
import { minutesApi } from './api/minutes-api';
import { classifyMinutesError, type MinutesErrorState } from './model/errors';
import { isCapturing, isObject, text } from './model/types';
import type { RecordingControl } from './use-recording';

export interface MicrophoneDevice {
  id: string;
  name: string;
}

export const kAutoDevice: MicrophoneDevice = { id: 'auto', name: '自动选择' };

export function readDevices(raw: unknown): MicrophoneDevice[] | null {
  const list = isObject(raw) && Array.isArray(raw.devices) ? raw.devices : null;
  if (!list) return null;
  return list.flatMap((d) => {
    const id = isObject(d) ? text(d.id) : null;
    return id ? [{ id, name: (isObject(d) ? text(d.name) : null) ?? id }] : [];
  });
}

const kDevicePollMs = 2_000;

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
  const [devices, setDevices] = useState<MicrophoneDevice[]>([kAutoDevice]);
  const [selected, setSelected] = useState('auto');
  const [busy, setBusy] = useState<'mic' | 'system' | 'device' | null>(null);
  const reading = useRef(false);
  const capturing = isCapturing(state);

  const readList = useCallback(async () => {
    if (reading.current) return;
    reading.current = true;
    try {
      const list = readDevices(await matrixApi.listMinutesMicrophoneDevices());
      if (list && list.length > 0) setDevices(list);
    } catch {
      // The list stays as it was.
    } finally {
      reading.current = false;
    }
  }, []);
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void readList();
    if (!capturing) return;
    const timer = setInterval(() => void readList(), kDevicePollMs);
    return () => clearInterval(timer);
  }, [capturing, readList]);

  // A device that disappears falls back to the system's choice, once.
  useEffect(() => {
    if (selected === 'auto' || devices.some((d) => d.id === selected)) return;
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setSelected('auto');
    if (capturing) {
      matrixApi.setMinutesMicrophoneDevice('auto').catch((error: unknown) => setError(classifyMinutesError(error)));
    }
  }, [devices, selected, capturing, setError]);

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
  const label = (d: MicrophoneDevice) => (d.id === 'auto' && activeDevice ? `${d.name} (${activeDevice.name})` : d.name);

  return (
    <div className="minutes-audio">
      <h2 className="minutes-section-title">{t('minutesWindow.live.audioTitle')}</h2>
      <div className="minutes-card">
        <strong>{t('minutesWindow.live.microphone')}</strong>
        <p className="minutes-muted">{micMuted ? t('minutesWindow.live.microphoneMuted') : t('minutesWindow.live.microphoneActive')}</p>
        <Button
          size="sm"
          variant="outline"
          disabled={!canEdit || paused || busy === 'mic'}
          onClick={() =>
            void run('mic', async () => {
              const next = await minutesApi.setMicrophoneMuted(!micMuted);
              if (next) control.setRecording(next);
            })
          }
        >
          {micMuted ? t('minutesWindow.live.unmuteMicrophone') : t('minutesWindow.live.muteMicrophone')}
        </Button>
        <select
          aria-label="麦克风输入"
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
        </select>
      </div>
      <div className="minutes-card">
        <strong>{t('minutesWindow.live.systemAudio')}</strong>
        <p className="minutes-muted">
          {systemMuted ? t('minutesWindow.live.systemAudioPaused') : t('minutesWindow.live.systemAudioActive')}
        </p>
        <Button
          size="sm"
          variant="outline"
          disabled={!canEdit || paused || busy === 'system'}
          onClick={() =>
            void run('system', async () => {
              const next = await minutesApi.setSystemAudioPaused(!systemMuted);
              if (next) control.setRecording(next);
            })
          }
        >
          {systemMuted ? t('minutesWindow.live.resumeSystemAudio') : t('minutesWindow.live.pauseSystemAudio')}
        </Button>
      </div>
    </div>
  );
}
