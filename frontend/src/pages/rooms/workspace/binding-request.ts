// A message's request to bind the room to a workspace: the room page takes it and opens the
// workspace settings of its side panel on the requested source type.
import { createContext, useContext } from 'react';

export type RequestWorkspaceBinding = (sourceType: string) => void;

export const WorkspaceBindingRequestContext = createContext<RequestWorkspaceBinding | null>(null);

/** The room page's way to open its workspace settings; null outside a room page. */
export function useWorkspaceBindingRequest(): RequestWorkspaceBinding | null {
  return useContext(WorkspaceBindingRequestContext);
}
