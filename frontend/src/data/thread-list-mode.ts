// Where the room's threads are listed: in a panel beside the room ("panel") or as a strip of
// chips above the main composer ("quickEntry"); read once per page and followed as the setting
// changes, by the room pages and the settings window alike.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { listenBackendEvent, matrixApi, SettingsEvents } from '../api/matrix-api';
import { queryKeys } from './query-keys';

export type ThreadListMode = 'panel' | 'quickEntry';
const kModeKey = queryKeys.threadListMode();

export function useThreadListMode(): ThreadListMode {
  const client = useQueryClient();
  const mode = useQuery({
    queryKey: kModeKey,
    queryFn: async (): Promise<ThreadListMode> => ((await matrixApi.getThreadListMode()) === 'quickEntry' ? 'quickEntry' : 'panel'),
    staleTime: Number.POSITIVE_INFINITY,
    retry: false,
  });
  useEffect(() => {
    const stop = listenBackendEvent<unknown>(SettingsEvents.ThreadListModeChanged, (payload) => {
      // Only a known mode is adopted; anything else leaves the list where it is.
      const next = (payload as { mode?: unknown } | null)?.mode;
      if (next === 'quickEntry' || next === 'panel') client.setQueryData(kModeKey, next);
    });
    return () => void stop.then((unlisten) => unlisten());
  }, [client]);
  return mode.data ?? 'panel';
}
