// Query hooks of the families the main window frame and the login page read.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useEffectEvent } from 'react';
import { listenBackendEvent, matrixApi, SettingsEvents } from '../api/matrix-api';
import type { CustomHomeserver, SavedAccount } from '../api/types';
import { queryKeys } from './query-keys';

/** Keeps a subscription for the component's life, also when it unmounts before it is set up. */
export function useBackendEvent<T>(name: string, handler: (payload: T) => void, enabled = true): void {
  const deliver = useEffectEvent((payload: T) => handler(payload));
  useEffect(() => {
    if (!enabled) return;
    let unlisten: (() => void) | null = null;
    let active = true;
    listenBackendEvent<T>(name, (p) => active && deliver(p)).then(
      (u) => (active ? (unlisten = u) : u()),
      (error: unknown) => console.warn(`Failed to listen to ${name}`, error),
    );
    return () => {
      active = false;
      unlisten?.();
    };
  }, [name, enabled]);
}

export function useAccounts(enabled = true) {
  return useQuery<SavedAccount[]>({
    queryKey: queryKeys.accounts(),
    enabled,
    queryFn: async () => (await matrixApi.listAccounts()) ?? [],
  });
}

/** The custom homeserver setting, following changes made in the settings window. */
export function useCustomHomeserver() {
  const client = useQueryClient();
  useBackendEvent<{ enabled?: unknown; homeserver?: unknown }>(SettingsEvents.CustomHomeserverChanged, (p) => {
    if (typeof p?.enabled !== 'boolean') return;
    client.setQueryData<CustomHomeserver>(queryKeys.customHomeserver(), {
      enabled: p.enabled,
      homeserver: typeof p.homeserver === 'string' ? p.homeserver : null,
    });
  });
  return useQuery<CustomHomeserver>({
    queryKey: queryKeys.customHomeserver(),
    queryFn: () => matrixApi.getCustomHomeserver(),
  });
}

export function useHomeserverDiscovery(address: string) {
  const trimmed = address.trim();
  return useQuery({
    queryKey: queryKeys.homeserverDiscovery(trimmed),
    enabled: trimmed.length > 0,
    queryFn: () => matrixApi.discoverHomeserver(trimmed),
  });
}
