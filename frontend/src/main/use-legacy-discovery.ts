// The frame's stored switches (legacy messenger discovery, workspace group auto-init) as its pages
// read them: null until read, then the stored value, following the setting's change event; `setEnabled` stores a new value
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

/** A stored on/off setting of the frame, read once and followed through its change event. */
function useSettingSwitch(
  signedIn: boolean,
  key: readonly [string],
  load: () => Promise<boolean>,
  changed: string,
  store: (enabled: boolean) => Promise<unknown>,
): SettingSwitch {
  const client = useQueryClient();
  const read = useQuery({ queryKey: key, queryFn: load, enabled: signedIn });
  const [saving, setSaving] = useState(false);
  useBackendEvent<EnabledPayload>(changed, (payload) => {
    if (payload && typeof payload.enabled === 'boolean') client.setQueryData(key, payload.enabled);
  });
  const setEnabled = useCallback(async (enabled: boolean) => {
    setSaving(true);
    try {
      await store(enabled);
      client.setQueryData(key, enabled);
    } finally {
      setSaving(false);
    }
  }, [client, key, store]);
  return { enabled: typeof read.data === 'boolean' ? read.data : null, saving, setEnabled };
}

const storeLegacyDiscovery = (enabled: boolean) => matrixApi.setLegacyMessengerDiscovery(enabled);
const storeWorkspaceGroupAutoInit = (enabled: boolean) => matrixApi.setWorkspaceGroupAutoInit(enabled);

export function useLegacyDiscovery(signedIn: boolean): SettingSwitch {
  const { queryKey, queryFn } = queries.legacyMessengerDiscovery();
  return useSettingSwitch(signedIn, queryKey, queryFn as () => Promise<boolean>, SettingsEvents.LegacyMessengerDiscoveryChanged,
    storeLegacyDiscovery);
}

/** Whether workspace group chats are set up by themselves, as the legacy discovery setting is read. */
export function useWorkspaceGroupAutoInitSetting(signedIn: boolean): SettingSwitch {
  const { queryKey, queryFn } = queries.workspaceGroupAutoInit();
  return useSettingSwitch(signedIn, queryKey, queryFn as () => Promise<boolean>, SettingsEvents.WorkspaceGroupAutoInitChanged,
    storeWorkspaceGroupAutoInit);
}
