// What the agent content of a row needs to know of its pane: the thread its answers go to and
// the signed-in user, who alone may answer prompts assigned to them.
import { createContext, useContext, useMemo, type ReactNode } from 'react';
import { useSession } from '../../../main/auth-guard';

interface AgentPane {
  threadRootEventId: string | null;
  readOnly: boolean;
  /** A running turn shows its reasoning and tool calls folded under "Process details". */
  collapseLiveDetails: boolean;
  /** The pane's composer is still sending what it was given. */
  composerBusy: boolean;
}

const Pane = createContext<AgentPane>({ threadRootEventId: null, readOnly: false, collapseLiveDetails: false, composerBusy: false });

export function AgentPaneProvider({ threadRootEventId = null, readOnly = false, collapseLiveDetails = false, composerBusy = false, children }: {
  threadRootEventId?: string | null;
  readOnly?: boolean;
  collapseLiveDetails?: boolean;
  composerBusy?: boolean;
  children: ReactNode;
}) {
  const value = useMemo(
    () => ({ threadRootEventId, readOnly, collapseLiveDetails, composerBusy }),
    [threadRootEventId, readOnly, collapseLiveDetails, composerBusy],
  );
  return <Pane.Provider value={value}>{children}</Pane.Provider>;
}

export function useAgentPane() {
  const pane = useContext(Pane);
  const session = useSession();
  return { ...pane, ownUserId: session.data?.userId ?? null };
}

/** Whether the signed-in user may answer a prompt assigned to `assignee` (anyone when none). */
export const mayAnswer = (assignee: string | null, ownUserId: string | null) =>
  assignee === null || (ownUserId !== null && assignee === ownUserId);
