// The microphone inputs of this machine and the one chosen for the recording: window state, read
// when the window mounts, every 2 s while a recording runs or is paused, and when the menu opens.
import { useCallback, useEffect, useRef, useState } from 'react';
import { matrixApi } from '../../api/matrix-api';
import { classifyMinutesError, type MinutesErrorState } from './model/errors';
import { isObject, text, type RecordingState } from './model/types';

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

export function useMicrophoneDevices(recording: RecordingState | null, setError: (error: MinutesErrorState | null) => void) {
  const [devices, setDevices] = useState<MicrophoneDevice[]>([kAutoDevice]);
  const [listRead, setListRead] = useState(false);
  const [selected, setSelected] = useState('auto');
  const reading = useRef(false);
  const running = recording?.phase === 'recording' || recording?.phase === 'paused';

  const readList = useCallback(async () => {
    if (reading.current) return;
    reading.current = true;
    try {
      const list = readDevices(await matrixApi.listMinutesMicrophoneDevices());
      if (list && list.length > 0) {
        setDevices(list);
        setListRead(true);
      }
    } catch {
      // The list stays as it was.
    } finally {
      reading.current = false;
    }
  }, []);
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void readList();
  }, [readList]);
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => void readList(), kDevicePollMs);
    return () => clearInterval(timer);
  }, [running, readList]);

  // A device that disappears falls back to the system's choice, once.
  useEffect(() => {
    if (selected === 'auto' || devices.some((d) => d.id === selected)) return;
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setSelected('auto');
    if (running) {
      matrixApi.setMinutesMicrophoneDevice('auto').catch((error: unknown) => setError(classifyMinutesError(error)));
    }
  }, [devices, selected, running, setError]);

  return { devices, listRead, selected, setSelected, readList };
}

export type MicrophoneDevices = ReturnType<typeof useMicrophoneDevices>;
