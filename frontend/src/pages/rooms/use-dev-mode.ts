// Whether developer mode is on, following the settings window's changes.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { matrixApi, SettingsEvents } from '../../api/matrix-api';
import { useBackendEvent } from '../../data/hooks';
import { queryKeys } from '../../data/query-keys';

const kDevModeKey = queryKeys.devMode();

export function useDevMode(): boolean {
  const client = useQueryClient();
  useBackendEvent<{ enabled?: unknown } | null>(SettingsEvents.DevModeChanged, (payload) => {
    if (typeof payload?.enabled === 'boolean') client.setQueryData(kDevModeKey, payload.enabled);
  });
  const mode = useQuery({ queryKey: kDevModeKey, queryFn: async () => (await matrixApi.getDevMode()) === true, retry: false });
  return mode.data === true;
}
