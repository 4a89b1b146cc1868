// The sidebar's search field with its results: rooms, contacts and direct partners. Ctrl+K
// (Command+K on macOS) reaches it from anywhere; picking a contact without a direct chat starts
// one.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { matrixApi } from '../../api/matrix-api';
import type { RoomSummary } from '../../api/room-types';
import { queryKeys } from '../../data/query-keys';
import { desktopPlatform } from '../../shared/platform';
import { Avatar } from '../../ui/avatar';
import { composerKeys } from '../../ui/held-keys';
import { NewConversationMenu } from './people/new-conversation-menu';
import { openDirectChat } from '../../shared/people/connect-assistants';
import { useContactCandidates, useOwnUserId } from '../../shared/people/use-people';
import { useRefreshContactAvatars, usersWithoutAvatar } from '../../data/avatar-refresh';
import { RoomAvatar } from './room-avatar';
import { previewText } from '../../shared/room-list-model';
import { roomPath } from './room-row';
import { assistantsToCheck, searchSidebar, type SearchResult, type SharedRooms } from './room-search-model';
import styles from './rooms.module.css';

const kListId = 'room-search-results';

/** Which of the given platform assistants share a room with the user. */
function useSharedRooms(ownUserId: string | null, userIds: readonly string[], enabled: boolean): SharedRooms {
  const asked = useMemo(() => [...new Set(userIds)].sort(), [userIds]);
  const query = useQuery({
    queryKey: [...queryKeys.sharedRoomUsers(), ownUserId ?? '', asked],
    queryFn: async () => new Set(await matrixApi.listSharedRoomUsers(asked)) as ReadonlySet<string>,
    staleTime: 30_000,
    retry: false,
    enabled: enabled && ownUserId !== null && ownUserId !== '' && asked.length > 0,
  });
  if (userIds.length === 0) return { state: 'known', userIds: new Set() };
  if (query.isError) return { state: 'failed' };
  return query.data ? { state: 'known', userIds: query.data } : { state: 'pending' };
}

export function RoomSearch({ rooms }: { rooms: readonly RoomSummary[] }) {
  const { t } = useTranslation('rooms');
  const navigate = useNavigate();
  const client = useQueryClient();
  const [query, setQuery] = useState('');
  const [highlight, setHighlight] = useState(0);
  // The contacts and the pinyin dictionary are read once the search is first used.
  const [engaged, setEngaged] = useState(false);
  const [starting, setStarting] = useState(false);
  const [startFailed, setStartFailed] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const contacts = useContactCandidates(engaged);
  const ownUserId = useOwnUserId();
  const checked = useMemo(() => assistantsToCheck(contacts.data ?? []), [contacts.data]);
  const shared = useSharedRooms(ownUserId, checked, engaged);
  // Chinese names are matched by their pinyin: the results wait for the dictionary.
  const results = useMemo(
    () => searchSidebar(rooms, contacts.data ?? [], shared, query, t),
    [rooms, contacts.data, shared, query, t],
  );
  const mac = desktopPlatform() === 'macOS';

  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key.toLowerCase() !== 'k' || !(mac ? e.metaKey : e.ctrlKey) || e.altKey || e.isComposing) return;
      e.preventDefault();
      setEngaged(true);
      input.current?.focus();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [mac]);

  // The highlighted result stays in view.
  useEffect(() => {
    list.current?.querySelector(`#${kListId}-${highlight}`)?.scrollIntoView?.({ block: 'nearest' });
  }, [highlight]);

  const clear = () => {
    setQuery('');
    setHighlight(0);
    setStartFailed(false);
  };
  const openRoom = (roomId: string) => {
    clear();
    // A room picked in the search opens on its main timeline.
    void navigate(roomPath(roomId), { state: { suppressThreadRestore: true } });
  };
  const pick = (result: SearchResult | undefined) => {
    if (!result || starting) return;
    // What is typed once a result is chosen goes to the conversation's composer, not the search.
    composerKeys.hold(document, input.current);
    if (result.kind !== 'contact' || result.room) {
      openRoom(result.room!.roomId);
      return;
    }
    const { userId } = result.contact;
    setStarting(true);
    setStartFailed(false);
    openDirectChat(client, userId)
      .then(
        (roomId) => {
          openRoom(roomId);
        },
        () => {
          composerKeys.stop();
          setStartFailed(true);
        },
      )
      .finally(() => setStarting(false));
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing || e.keyCode === 229) return;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (results.length > 0) setHighlight((h) => (h + (e.key === 'ArrowDown' ? 1 : -1) + results.length) % results.length);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      pick(results[highlight]);
    } else if (e.key === 'Escape') {
      clear();
    }
  };
  const shown = query.trim().length > 0;
  // The people listed without a picture have theirs asked for.
  const listedPeople = useMemo(
    () => (shown ? results.flatMap((r) => (r.kind === 'contact' ? [r.contact] : [])) : []),
    [shown, results],
  );
  useRefreshContactAvatars(true, usersWithoutAvatar(listedPeople));
  return (
    <div className={styles.sidebarHeader}>
      <div className={styles.sidebarTools}>
        <span className={styles.searchField}>
          <input ref={input} className={`${styles.search} room-sidebar-search-input`} type="search" value={query} placeholder={t('search.placeholder')}
            aria-label={t('search.ariaLabel')} role="combobox" aria-expanded={shown} aria-controls={kListId}
            aria-activedescendant={shown && results[highlight] ? `${kListId}-${highlight}` : undefined}
            aria-busy={starting || undefined}
            onFocus={() => setEngaged(true)}
            onChange={(e) => {
              setQuery(e.target.value);
              setHighlight(0);
              setStartFailed(false);
            }}
            onKeyDown={onKeyDown} />
          {query === '' ? <kbd className={`${styles.searchHint} room-sidebar-search-shortcut`} aria-hidden="true">{mac ? '⌘+K' : 'Ctrl+K'}</kbd> : null}
        </span>
        <NewConversationMenu />
      </div>
      {shown ? (
        <ul ref={list} id={kListId} role="listbox" aria-label={t('search.ariaLabel')} className={styles.searchResults}>
          {startFailed ? <li role="alert" className={styles.searchNote}>{t('search.startDirectFailed')}</li> : null}
          {contacts.isError ? <li role="note" className={styles.searchNote}>{t('search.contactsUnavailable')}</li> : null}
          {results.length === 0 ? <li role="option" aria-selected={false} aria-disabled>{t('search.noResults')}</li> : null}
          {results.map((result, i) => (
            // The keyboard picks results through the search field (a combobox).
            // eslint-disable-next-line jsx-a11y/click-events-have-key-events
            <li key={result.key} id={`${kListId}-${i}`} role="option" aria-selected={i === highlight}
              className={`${styles.searchResult} ${i === highlight ? styles.searchHighlight : ''}`}
              onMouseDown={(e) => e.preventDefault()} onMouseEnter={() => setHighlight(i)} onClick={() => pick(result)}>
              {result.kind === 'contact' ? (
                <Avatar source={result.contact.avatarUrl} name={result.name} className={styles.searchAvatar} />
              ) : (
                <RoomAvatar room={result.room} name={result.name} className={styles.searchAvatar} />
              )}
              <span className={styles.roomText}>
                <span className={styles.roomName}>{result.name}</span>
                <span className={styles.previewText}>{result.room ? previewText(result.room, t, true) : ''}</span>
              </span>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
