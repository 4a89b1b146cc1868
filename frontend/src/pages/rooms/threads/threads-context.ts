// What the room page tells the widgets of its panes about threads: which one is open and how to
// open another. Absent outside a room page, where thread summaries draw nothing.
import { createContext, useContext } from 'react';

export const threadPath = (roomId: string, root: string) =>
  `/rooms/${encodeURIComponent(roomId)}/thread/${encodeURIComponent(root)}`;

export interface ThreadsContextValue {
  isDirect: boolean;
  openThreadId: string | null;
  openThread: (threadRootEventId: string) => void;
}

export const ThreadsContext = createContext<ThreadsContextValue | null>(null);

export const useThreadsContext = () => useContext(ThreadsContext);
