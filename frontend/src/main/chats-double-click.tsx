// The rail's Chats entry counts its double clicks; the room list moves to the next room that
// needs attention on each new count.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';

interface ChatsDoubleClick {
  count: number;
  increment: () => void;
}

const kNone: ChatsDoubleClick = { count: 0, increment: () => {} };
const ChatsDoubleClickContext = createContext<ChatsDoubleClick>(kNone);

export function ChatsDoubleClickProvider({ children }: { children: ReactNode }) {
  const [count, setCount] = useState(0);
  const increment = useCallback(() => setCount((n) => n + 1), []);
  const value = useMemo(() => ({ count, increment }), [count, increment]);
  return <ChatsDoubleClickContext.Provider value={value}>{children}</ChatsDoubleClickContext.Provider>;
}

/** The double-click count of the Chats entry (0 outside the main layout) and its increment. */
export const useChatsDoubleClick = (): ChatsDoubleClick => useContext(ChatsDoubleClickContext);
