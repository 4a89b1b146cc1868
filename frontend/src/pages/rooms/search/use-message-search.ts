// The state of one opening of the search panel: the submitted query and its filters, the pages of
// results, and paging on. Answers of an older search (or of a panel since closed) are dropped.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { hasErrorCode, localizeCommandError } from '../../../api/command-errors';
import { matrixApi } from '../../../api/matrix-api';
import { appendResults, searchRequest, type SearchFilters, type SearchResult } from './search-model';

export interface SearchState {
  query: string | null;
  results: SearchResult[];
  nextCursor: string | null;
  loading: boolean;
  loadingMore: boolean;
  error: string | null;
  encrypted: boolean;
}

const kIdle: SearchState = { query: null, results: [], nextCursor: null, loading: false, loadingMore: false, error: null, encrypted: false };

export function useMessageSearch(roomId: string) {
  const { t } = useTranslation();
  const [state, setState] = useState<SearchState>(kIdle);
  const generation = useRef(0);
  const filtersRef = useRef<SearchFilters | null>(null);
  // Closing the panel (unmounting) drops whatever is still on its way.
  useEffect(() => () => void generation.current++, []);

  const run = useCallback(async (query: string, filters: SearchFilters) => {
    const mine = ++generation.current;
    filtersRef.current = filters;
    setState({ ...kIdle, query, loading: true });
    try {
      const answer = await matrixApi.searchRoomMessages(searchRequest(roomId, query, filters, null));
      if (mine !== generation.current) return;
      setState({
        query, results: appendResults([], answer.results ?? []), nextCursor: answer.nextCursor ?? null,
        loading: false, loadingMore: false, error: null, encrypted: answer.serverSearchUnavailable === true,
      });
    } catch (error) {
      if (mine !== generation.current) return;
      setState({ ...kIdle, query, error: localizeCommandError(error, t) });
    }
  }, [roomId, t]);

  const loadMore = useCallback(async () => {
    const { query, nextCursor, loadingMore } = state;
    const filters = filtersRef.current;
    if (query === null || !nextCursor || loadingMore || !filters) return;
    const mine = generation.current;
    setState((s) => ({ ...s, loadingMore: true, error: null }));
    try {
      const answer = await matrixApi.searchRoomMessages(searchRequest(roomId, query, filters, nextCursor));
      if (mine !== generation.current) return;
      setState((s) => ({ ...s, results: appendResults(s.results, answer.results ?? []), nextCursor: answer.nextCursor ?? null, loadingMore: false }));
    } catch (error) {
      if (mine !== generation.current) return;
      // An expired cursor: the same search once more from the start.
      if (hasErrorCode(error, 'MessageSearchCursorInvalid')) {
        void run(query, filters);
        return;
      }
      setState((s) => ({ ...s, loadingMore: false, error: localizeCommandError(error, t) }));
    }
  }, [state, roomId, run, t]);

  const reset = useCallback(() => {
    generation.current++;
    setState(kIdle);
  }, []);

  return { state, run, loadMore, reset };
}
