// "Open chat" from the task board, the task detail and the schedule windows: the main window shows
// the thread, or the room at the message, that the window names.
import { useLocation, useNavigate } from 'react-router';
import { ReferenceEvents } from '../../shared/reference-events';
import { useBackendEvent } from '../../data/hooks';
import { readTaskThreadSelection, type TaskThreadSelection } from './composer/references';
import { roomPath } from './room-row';
import { threadPath } from './threads/threads-context';

/** Where a selection leads, and the navigation state the room page reads there. */
export function taskThreadDestination(s: TaskThreadSelection): { path: string; state: Record<string, unknown> } {
  const target = s.eventId ? { taskBoardTargetEventId: s.eventId } : {};
  if (s.threadId) return { path: threadPath(s.roomId, s.threadId), state: { entryThreadRootEventId: s.threadId, ...target } };
  return { path: roomPath(s.roomId), state: s.eventId ? { ...target, suppressThreadRestore: true } : {} };
}

export function TaskThreadSelectionListener() {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  useBackendEvent<unknown>(ReferenceEvents.TaskThreadSelected, (payload) => {
    // On the rooms page, the page itself opens the chat (or reveals the one it shows).
    if (pathname === '/rooms' || pathname.startsWith('/rooms/')) return;
    const selection = readTaskThreadSelection(payload);
    if (!selection) return;
    const { path, state } = taskThreadDestination(selection);
    void navigate(path, { state });
  });
  return null;
}
