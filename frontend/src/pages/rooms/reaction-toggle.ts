// Toggling the user's reaction on a message: once the back end answered, the timelines that show
// the message are read again and a shown focused timeline takes the change into its copy.
import { QueryClientContext } from '@tanstack/react-query';
import { useCallback, useContext } from 'react';
import { errorLogText } from '../../api/command-errors';
import { matrixApi } from '../../api/matrix-api';
import { refreshAfterTimelineChange } from '../../data/timeline-refresh';
import { FocusedReactionContext } from './search/focused-reactions';

export type ReactionToggle = (roomId: string, threadRootEventId: string | null, eventId: string, key: string) => void;

export function useReactionToggle(): ReactionToggle {
  const client = useContext(QueryClientContext);
  const patchFocused = useContext(FocusedReactionContext);
  return useCallback((roomId, threadRootEventId, eventId, key) => {
    matrixApi.toggleTimelineReaction(roomId, threadRootEventId, eventId, key).then((set) => {
      refreshAfterTimelineChange(client, 'reaction', roomId, threadRootEventId);
      patchFocused?.(roomId, eventId, key, set === true);
    }, (error: unknown) => void matrixApi.logFrontend('warn', `Failed to toggle reaction: ${errorLogText(error)}`).catch(() => {}));
  }, [client, patchFocused]);
}
