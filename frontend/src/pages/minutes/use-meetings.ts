// The meetings list of one space: filters, pages with their cursors, the total, silent reloads
// and the polling of meetings whose state still moves on the service.
import { useCallback, useEffect, useRef, useState } from 'react';
import { minutesApi, type MeetingQuery } from './api/minutes-api';
import { classifyMinutesError, type MinutesErrorState } from './model/errors';
import { createdWindow, isTransient, type TimeFilter } from './model/format';
import type { MeetingSummary } from './model/types';

export type StatusFilter = 'all' | 'recording' | 'processing' | 'completed' | 'attention_required';

export interface MeetingFilters {
  keyword: string;
  status: StatusFilter;
  time: TimeFilter;
  customStart: string;
  customEnd: string;
}

export const kDefaultFilters: MeetingFilters = { keyword: '', status: 'all', time: 'last-14-days', customStart: '', customEnd: '' };
export const kPageSize = 20;

/** The list query of the filters; null when a custom range cannot be applied. */
export function meetingQuery(filters: MeetingFilters, now: number): MeetingQuery | null {
  const window = createdWindow(filters.time, now, filters.customStart, filters.customEnd);
  if (!window) return null;
  const query: MeetingQuery = { ...window };
  if (filters.keyword) query.keyword = filters.keyword;
  if (filters.status !== 'all') query.status = filters.status;
  return query;
}

/** The delay before a poll: by consecutive failures when there are any, else by successful polls. */
export function pollDelay(successes: number, failures: number): number {
  if (failures > 0) return [5_000, 15_000, 30_000, 60_000][Math.min(failures, 4) - 1];
  return [1_000, 2_000, 4_000, 5_000][Math.min(successes, 3)];
}

export const pageCount = (total: number | null, page: number, hasMore: boolean) =>
  total !== null ? Math.max(1, Math.ceil(total / kPageSize)) : hasMore ? page + 1 : page;

interface PageSlot {
  rows: MeetingSummary[];
  nextCursor: string | null;
  hasMore: boolean;
}

export function useMeetings(options: {
  spaceKey: string;
  active: boolean;
  onError: (error: MinutesErrorState | null) => void;
  beforeShow?(rows: MeetingSummary[]): void;
}) {
  const [filters, setFilters] = useState<MeetingFilters>(kDefaultFilters);
  const [rows, setRows] = useState<MeetingSummary[]>([]);
  const [page, setPage] = useState(1);
  const [total, setTotal] = useState<number | null>(null);
  const [loading, setLoading] = useState(false);
  const cache = useRef<PageSlot[]>([]);
  const loadNumber = useRef(0);
  const opts = useRef(options);
  useEffect(() => {
    opts.current = options;
  });

  const [hasMore, setHasMore] = useState(false);
  const loadRef = useRef<(pageNo: number, f: MeetingFilters, silent?: boolean, shouldApply?: () => boolean) => Promise<boolean>>(
    () => Promise.resolve(false),
  );
  const shown = useRef({ page: 1, filters: kDefaultFilters });

  const load = useCallback(
    async (pageNo: number, f: MeetingFilters, silent = false, shouldApply?: () => boolean): Promise<boolean> => {
      const query = meetingQuery(f, Date.now());
      if (!query) {
        cache.current = [];
        setRows([]);
        setTotal(null);
        setPage(1);
        setHasMore(false);
        return true;
      }
      const cursor = pageNo > 1 ? (cache.current[pageNo - 2]?.nextCursor ?? null) : null;
      const mine = ++loadNumber.current;
      if (!silent) {
        setLoading(true);
        opts.current.onError(null);
      }
      try {
        const answer = await minutesApi.listMeetings(cursor ? { ...query, cursor } : query);
        if (mine !== loadNumber.current) return !silent;
        // A poll whose page, filters, space or view changed meanwhile is not shown (and counts as failed).
        if (shouldApply && !shouldApply()) return false;
        const slot = { rows: answer.meetings, nextCursor: answer.nextCursor, hasMore: answer.hasMore || answer.nextCursor !== null };
        if (pageNo === 1) cache.current = [slot];
        else cache.current[pageNo - 1] = slot;
        opts.current.beforeShow?.(answer.meetings);
        setRows(answer.meetings);
        setPage(pageNo);
        setHasMore(slot.hasMore);
        // Without a total from the service the count is the rows of the pages when every one
        // of them is in; with more pages still to come it is not known (taking the rows shown
        // for it would leave the later pages unreachable).
        const loaded = Array.from({ length: pageNo }, (_, i) => cache.current[i]);
        const counted = !slot.hasMore && loaded.every((s) => s !== undefined);
        const shown = loaded.reduce((n, s) => n + (s?.rows.length ?? 0), 0);
        setTotal(answer.total !== null ? answer.total : counted ? shown : null);
        return true;
      } catch (error) {
        if (!silent && mine === loadNumber.current) {
          opts.current.onError(classifyMinutesError(error, 'menu.minutesMeetingsFailed', () => void loadRef.current(pageNo, f)));
        }
        return false;
      } finally {
        if (mine === loadNumber.current) setLoading(false);
      }
    },
    [],
  );
  useEffect(() => {
    loadRef.current = load;
  });

  const applyFilters = useCallback(
    (next: MeetingFilters) => {
      setFilters(next);
      void load(1, next);
    },
    [load],
  );

  const goToPage = useCallback(
    (pageNo: number) => {
      const slot = cache.current[pageNo - 1];
      if (slot) {
        setRows(slot.rows);
        setPage(pageNo);
        setHasMore(slot.hasMore);
        return;
      }
      void load(pageNo, filters);
    },
    [filters, load],
  );

  useEffect(() => {
    shown.current = { page, filters };
  }, [page, filters]);
  const reload = useCallback(
    (silent = false, shouldApply?: () => boolean) => load(page, filters, silent, shouldApply),
    [filters, load, page],
  );
  /** A silent reload of the shown page, applied only while the page, filters, space and view stay. */
  const poll = useCallback(() => {
    const start = { page, filters, spaceKey: opts.current.spaceKey };
    return reload(
      true,
      () =>
        opts.current.active &&
        opts.current.spaceKey === start.spaceKey &&
        shown.current.page === start.page &&
        shown.current.filters === start.filters,
    );
  }, [filters, page, reload]);

  const editRows = useCallback((edit: (rows: MeetingSummary[]) => MeetingSummary[]) => {
    setRows(edit);
    cache.current = cache.current.map((slot) => ({ ...slot, rows: edit(slot.rows) }));
  }, []);

  const replaceRow = useCallback(
    (m: MeetingSummary) => editRows((list) => list.map((r) => (r.meetingId === m.meetingId ? m : r))),
    [editRows],
  );
  const putFirst = useCallback(
    (m: MeetingSummary) => {
      const first = (list: MeetingSummary[]) => [m, ...list.filter((r) => r.meetingId !== m.meetingId)];
      setRows(first);
      if (cache.current[0]) cache.current[0] = { ...cache.current[0], rows: first(cache.current[0].rows) };
      else cache.current[0] = { rows: [m], nextCursor: null, hasMore: false };
    },
    [],
  );
  const removeRow = useCallback(
    (meetingId: string) => {
      editRows((list) => list.filter((r) => r.meetingId !== meetingId));
      setTotal((t) => (t === null ? t : Math.max(0, t - 1)));
    },
    [editRows],
  );

  // A space switch: nothing of the last space is shown, and its list is loading.
  const reset = useCallback(() => {
    loadNumber.current++;
    cache.current = [];
    setRows([]);
    setPage(1);
    setTotal(null);
    setHasMore(false);
    setLoading(true);
  }, []);

  // Polling while a listed meeting is transient.
  const transient = rows.some(isTransient);
  const polls = useRef({ successes: 0, failures: 0 });
  const [pollEpoch, setPollEpoch] = useState(0);
  useEffect(() => {
    if (!options.active || !options.spaceKey || !transient || loading) return;
    // A later page is read again only by its cursor.
    if (page > 1 && !cache.current[page - 2]?.nextCursor) return;
    if (polls.current.failures >= 3) return;
    const delay = pollDelay(polls.current.successes, polls.current.failures);
    const timer = setTimeout(() => {
      if (document.visibilityState === 'hidden') {
        setPollEpoch((e) => e + 1);
        return;
      }
      void poll().then((ok) => {
        if (ok) polls.current = { successes: polls.current.successes + 1, failures: 0 };
        else polls.current = { ...polls.current, failures: polls.current.failures + 1 };
        setPollEpoch((e) => e + 1);
      });
    }, delay);
    return () => clearTimeout(timer);
  }, [options.active, options.spaceKey, transient, loading, page, poll, pollEpoch]);
  useEffect(() => {
    if (!transient) polls.current = { successes: 0, failures: 0 };
  }, [transient]);
  // Stopped polling starts again with one poll at once when the window is seen again.
  const pollRef = useRef(poll);
  useEffect(() => {
    pollRef.current = poll;
  });
  useEffect(() => {
    const wake = () => {
      if (document.visibilityState === 'hidden' || polls.current.failures < 3) return;
      void pollRef.current().then((ok) => {
        if (!ok) return;
        polls.current = { successes: polls.current.successes + 1, failures: 0 };
        setPollEpoch((e) => e + 1);
      });
    };
    window.addEventListener('focus', wake);
    document.addEventListener('visibilitychange', wake);
    return () => {
      window.removeEventListener('focus', wake);
      document.removeEventListener('visibilitychange', wake);
    };
  }, []);

  return {
    filters,
    setFilters,
    applyFilters,
    rows,
    page,
    total,
    hasMore,
    loading,
    load,
    reload,
    goToPage,
    replaceRow,
    putFirst,
    removeRow,
    reset,
  };
}

export type MeetingsControl = ReturnType<typeof useMeetings>;
