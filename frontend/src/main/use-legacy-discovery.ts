// The legacy messenger discovery setting as the frame's pages read it: null until read, then
// the stored value, following the setting's change event; `setEnabled` stores a new value
// through the back end and then shows it.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useState } from 'react';
import { matrixApi, SettingsEvents } from '../api/matrix-api';
import type { EnabledPayload } from '../api/contract.generated';
import { useBackendEvent } from '../data/hooks';
import { queries } from '../data/queries';

export interface SettingSwitch {
  enabled: boolean | null;
  saving: boolean;
  setEnabled: (enabled: boolean) => Promise<void>;
}

export function useLegacyDiscovery(signedIn: boolean): SettingSwitch {
  const client = useQueryClient();
  const key = queries.legacyMessengerDiscovery().queryKey;
  const read = useQuery({ ...queries.legacyMessengerDiscovery(), enabled: signedIn });
  const [saving, setSaving] = useState(false);
  useBackendEvent<EnabledPayload>(SettingsEvents.LegacyMessengerDiscoveryChanged, (payload) => {
    if (payload && typeof payload.enabled === 'boolean') client.setQueryData(key, payload.enabled);
  });
  const setEnabled = useCallback(async (enabled: boolean) => {
    setSaving(true);
    try {
      await matrixApi.setLegacyMessengerDiscovery(enabled);
      client.setQueryData(key, enabled);
    } finally {
      setSaving(false);
    }
  }, [client, key]);
  return { enabled: typeof read.data === 'boolean' ? read.data : null, saving, setEnabled };
}
