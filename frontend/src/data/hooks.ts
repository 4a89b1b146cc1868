// Query hooks of the families the main window frame and the login page read.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useEffectEvent } from 'react';
import type { BackendEventPayloads } from '../api/contract.generated';
import { logWarning } from '../api/frontend-log';
import { listenBackendEvent, SettingsEvents } from '../api/matrix-api';
import { queries } from './queries';

/** Keeps a subscription for the component's life, also when it unmounts before it is set up. */
export function useBackendEvent<T>(name: string, handler: (payload: T) => void, enabled = true): void {
  const deliver = useEffectEvent((payload: T) => handler(payload));
  useEffect(() => {
    if (!enabled) return;
    let unlisten: (() => void) | null = null;
    let active = true;
    listenBackendEvent<T>(name, (p) => active && deliver(p)).then(
      (u) => (active ? (unlisten = u) : u()),
      (error: unknown) => logWarning(`Failed to listen to ${name}`, error),
    );
    return () => {
      active = false;
      unlisten?.();
    };
  }, [name, enabled]);
}

/** The main window's session restore: once per page, no retry. */
export function useSessionRestore(enabled = true) {
  return useQuery({ ...queries.sessionRestore(), enabled });
}

/** The session entry: the login state, keeping a known avatar the back end did not send again. */
export function useSessionQuery(enabled = true) {
  return useQuery({ ...queries.session(), enabled });
}

export function useAccounts(enabled = true) {
  return useQuery({ ...queries.accounts(), enabled });
}

/** The custom homeserver setting, following changes made in the settings window. */
export function useCustomHomeserver() {
  const client = useQueryClient();
  useBackendEvent<BackendEventPayloads['settings:custom-homeserver-changed']>(
    SettingsEvents.CustomHomeserverChanged,
    (p) => client.setQueryData(queries.customHomeserver().queryKey, p),
  );
  return useQuery(queries.customHomeserver());
}

export function useHomeserverDiscovery(address: string) {
  return useQuery(queries.homeserverDiscovery(address.trim()));
}
