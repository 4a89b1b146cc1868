// One room's thread lists as the list widgets show them: the chosen filter and its rows, paging
// through long lists, and the star and archive toggles with their rules and error texts.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../../api/matrix-api';
import { commandErrorText, errorLogText, matrixErrorBodyCode, matrixErrorStatus } from '../../../api/command-errors';
import { queryKeys } from '../../../data/query-keys';
import { answeredErrcode } from '../../../shared/homeserver-answer';
import {
  activityTs, archivedOf, canToggleArchive, canToggleStar, filterThreads, isUnreadThread, kActiveWindowMs,
  kArchivedPage, missingSummaries, starredOf, threadTitle, type ThreadFilter, type ThreadSummary,
} from './thread-model';
import { stripOrder } from './quick-entry-layout';
import {
  useArchiveToggle, useArchivedThreads, useStarToggle, useStarredThreads, useThreadList,
  useThreadSummaries,
} from './use-thread-data';

export interface ThreadMarks {
  starred: boolean;
  archived: boolean;
  canStar: boolean;
  canArchive: boolean;
}

const kNone: ThreadSummary[] = [];

function isTooLarge(error: unknown): boolean {
  return matrixErrorStatus(error) === 413 || matrixErrorBodyCode(error) === 'M_TOO_LARGE' ||
    answeredErrcode(error) === 'M_TOO_LARGE';
}

export function useRoomThreads(roomId: string, isDirect: boolean, mainReachedStart: boolean) {
  const { t } = useTranslation('room');
  const client = useQueryClient();
  const [filterState, setFilterState] = useState<{ roomId: string; filter: ThreadFilter }>({ roomId, filter: 'active' });
  // A room starts on the active filter.
  const filter = filterState.roomId === roomId ? filterState.filter : 'active';
  const [openedAt] = useState(() => Date.now());
  const [cutoff, setCutoff] = useState<{ roomId: string; ms: number; askedOlder: boolean } | null>(null);
  const cutoffMs = cutoff?.roomId === roomId ? cutoff.ms : openedAt - kActiveWindowMs;
  const askedOlder = cutoff?.roomId === roomId && cutoff.askedOlder;
  const [archivedShown, setArchivedShown] = useState(kArchivedPage);
  const [archiveError, setArchiveError] = useState<{ roomId: string; text: string } | null>(null);
  const [loadMoreFailure, setLoadMoreError] = useState<{ roomId: string; text: string } | null>(null);
  // A room change clears the errors (coming back to the room does not bring them back) and starts
  // the archived list at its first page again.
  const [errorRoom, setErrorRoom] = useState(roomId);
  if (errorRoom !== roomId) {
    setErrorRoom(roomId);
    setArchiveError(null);
    setLoadMoreError(null);
    setArchivedShown(kArchivedPage);
  }
  const loadMoreError = loadMoreFailure?.roomId === roomId ? loadMoreFailure.text : null;

  const all = useThreadList(roomId, 'all');
  const participated = useThreadList(roomId, 'participated');
  const starredStore = useStarredThreads();
  const archivedStore = useArchivedThreads();
  const starred = useMemo(() => starredOf(starredStore.data, roomId), [starredStore.data, roomId]);
  const archived = useMemo(() => archivedOf(archivedStore.data, roomId), [archivedStore.data, roomId]);
  const allThreads = all.data?.threads ?? kNone;
  const participatedThreads = participated.data?.threads ?? kNone;
  const missing = useMemo(
    () => missingSummaries(allThreads, participatedThreads, starred, archived),
    [allThreads, participatedThreads, starred, archived],
  );
  const extraList = useThreadSummaries(roomId, missing);
  const extra = useMemo(() => new Map(extraList.map((s) => [s.threadRootEventId, s])), [extraList]);

  const rows = useMemo(
    () => filterThreads({ filter, all: allThreads, participated: participatedThreads, starred, archived, extra, cutoffMs, archivedShown }),
    [filter, allThreads, participatedThreads, starred, archived, extra, cutoffMs, archivedShown],
  );
  // The strip's threads: the active ones of both lists.
  const stripThreads = useMemo(
    () => stripOrder([...participatedThreads, ...allThreads].filter((s) => !archived.has(s.threadRootEventId) && activityTs(s) >= cutoffMs)),
    [participatedThreads, allThreads, archived, cutoffMs],
  );
  const knownTitles = useMemo(
    () => allThreads.map((s) => [s.threadRootEventId, threadTitle(s)] as const).filter(([, title]) => title !== ''),
    [allThreads],
  );
  const archivedUnread = useMemo(() => {
    const known = new Map([...allThreads, ...participatedThreads, ...extraList].map((s) => [s.threadRootEventId, s]));
    return [...archived.keys()].filter((id) => {
      const s = known.get(id);
      return s !== undefined && isUnreadThread(s, isDirect);
    }).length;
  }, [archived, allThreads, participatedThreads, extraList, isDirect]);

  const list = filter === 'participated' ? participated : all;
  const oldestListed = allThreads.length ? Math.min(...allThreads.map(activityTs)) : Number.POSITIVE_INFINITY;
  const reachedEnd = filter === 'archived'
    ? archivedShown >= archived.size
    : mainReachedStart || list.data?.pagination.hasReachedEnd === true ||
      (filter === 'active' && askedOlder && oldestListed < cutoffMs);
  const [loadingMore, setLoadingMore] = useState(false);

  const loadMore = useCallback(async () => {
    if (filter === 'archived') {
      setArchivedShown((n) => n + kArchivedPage);
      return;
    }
    if (loadingMore || reachedEnd) return;
    if (filter === 'active') setCutoff({ roomId, ms: Date.now() - kActiveWindowMs, askedOlder: true });
    const kind = filter === 'participated' ? 'participated' : 'all';
    setLoadingMore(true);
    setLoadMoreError(null);
    try {
      await matrixApi.loadMoreRoomThreads(roomId, kind);
      await client.invalidateQueries({ queryKey: queryKeys.threads(roomId) });
    } catch (error) {
      setLoadMoreError({ roomId, text: commandErrorText(error) ?? t('errors:unknown') });
      void matrixApi.logFrontend('warn', `Failed to load more threads: ${errorLogText(error)}`).catch(() => {});
    } finally {
      setLoadingMore(false);
    }
  }, [filter, loadingMore, reachedEnd, roomId, client, t]);

  const star = useStarToggle();
  const archive = useArchiveToggle();
  const marksOf = useCallback((threadId: string): ThreadMarks => {
    const isStarred = starred.some((s) => s.threadId === threadId);
    const isArchived = archived.has(threadId);
    return {
      starred: isStarred,
      archived: isArchived,
      canStar: !star.pending && canToggleStar(isStarred, isArchived),
      canArchive: !archive.pending && canToggleArchive(isStarred, isArchived),
    };
  }, [starred, archived, star.pending, archive.pending]);
  const titleOf = useCallback((summary: ThreadSummary | undefined) => (summary ? threadTitle(summary) : ''), []);

  const toggleStar = useCallback((summary: ThreadSummary) => {
    const marks = marksOf(summary.threadRootEventId);
    if (!marks.canStar) return;
    star.toggle({ roomId, threadId: summary.threadRootEventId, on: !marks.starred, title: titleOf(summary) })
      .catch((error: unknown) => void matrixApi.logFrontend('warn', `Failed to star thread: ${errorLogText(error)}`).catch(() => {}));
  }, [marksOf, star, roomId, titleOf]);
  const toggleArchive = useCallback((summary: ThreadSummary) => {
    const marks = marksOf(summary.threadRootEventId);
    if (!marks.canArchive) return;
    setArchiveError(null);
    archive.toggle({ roomId, threadId: summary.threadRootEventId, on: !marks.archived, title: '' }).catch((error: unknown) =>
      setArchiveError({ roomId, text: isTooLarge(error) ? t('archiveThreadFailedTooMany') : t('archiveThreadFailed') }));
  }, [marksOf, archive, roomId, t]);

  const summaryOf = useCallback((threadId: string) =>
    allThreads.find((s) => s.threadRootEventId === threadId) ??
    participatedThreads.find((s) => s.threadRootEventId === threadId) ?? extra.get(threadId),
  [allThreads, participatedThreads, extra]);

  return {
    filter,
    setFilter: (next: ThreadFilter) => setFilterState({ roomId, filter: next }),
    rows,
    stripThreads,
    isLoading: list.isPending,
    reachedEnd,
    loadingMore,
    loadMore,
    loadMoreError,
    archivedUnread,
    archiveError: archiveError?.roomId === roomId ? archiveError.text : null,
    marksOf,
    toggleStar,
    toggleArchive,
    summaryOf,
    knownTitles,
  };
}

export type RoomThreads = ReturnType<typeof useRoomThreads>;
