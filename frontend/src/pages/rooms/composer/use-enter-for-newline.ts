// The enter-for-newline setting (off unless the back end says otherwise), following changes
// made in the settings window.
import { useEffect, useRef, useState } from 'react';
import { logWarning } from '../../../api/frontend-log';
import { matrixApi, SettingsEvents } from '../../../api/matrix-api';
import { useBackendEvent } from '../../../data/hooks';

export function useEnterForNewline(): boolean {
  const [enabled, setEnabled] = useState(false);
  // A change announced while the first read runs wins over that read.
  const changed = useRef(false);
  useEffect(() => {
    let live = true;
    matrixApi.getEnterForNewline().then(
      (value) => live && !changed.current && setEnabled(value === true),
      (error: unknown) => logWarning('Failed to load the enter-for-newline setting', error),
    );
    return () => {
      live = false;
    };
  }, []);
  useBackendEvent<{ enabled?: unknown }>(SettingsEvents.EnterForNewlineChanged, (p) => {
    if (typeof p?.enabled !== 'boolean') return;
    changed.current = true;
    setEnabled(p.enabled);
  });
  return enabled;
}
