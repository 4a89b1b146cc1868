// Query hooks of the families the main window frame and the login page read.
import { useQueries, useQuery, useQueryClient, type UseQueryResult } from '@tanstack/react-query';
import { useEffect, useEffectEvent } from 'react';
import type { BackendEventPayloads } from '../api/contract.generated';
import { logWarning } from '../api/frontend-log';
import { listenBackendEvent, matrixApi, SettingsEvents } from '../api/matrix-api';
import { queries } from './queries';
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

type WorkspaceList = Awaited<ReturnType<typeof matrixApi.listBridgeWorkspaces>>;

/** A configured bridge as the workspace readers take it: its identifier, kind and whether it is still offered. */
export interface WorkspaceProvider {
  id: string;
  kind: string;
  deprecated: boolean;
}

export interface ProvidersWorkspaces {
  /** Each provider's `workspaces`, in the providers' order, once every provider has answered. */
  data: WorkspaceList['workspaces'][] | undefined;
  isPending: boolean;
  isError: boolean;
  refetch: () => void;
}

const combineWorkspaces = (results: UseQueryResult<WorkspaceList>[]): ProvidersWorkspaces => ({
  data: results.every((r) => r.isSuccess) ? results.map((r) => r.data.workspaces) : undefined,
  isPending: results.some((r) => r.isPending),
  isError: results.some((r) => r.isError),
  refetch: () => results.forEach((r) => void r.refetch()),
});

/**
 * The workspaces of every configured bridge that is still offered, read together: one listing per
 * provider, each asked for the provider's own kind of workspace.
 */
export function useProvidersWorkspaces(providers: readonly WorkspaceProvider[], enabled = true): ProvidersWorkspaces {
  return useQueries({
    queries: providers.filter((p) => !p.deprecated).map((p) => ({
      queryKey: queryKeys.bridgeWorkspaces(p.id),
      queryFn: () => matrixApi.listBridgeWorkspaces(p.id, { sourceType: p.kind }),
      enabled,
    })),
    combine: combineWorkspaces,
  });
}
