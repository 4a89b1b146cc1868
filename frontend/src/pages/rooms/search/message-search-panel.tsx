// The message search of a room: a modal panel with the query field, the type, date and member
// filters, and the hits, each with its sender and time. "Go to chat location" closes the panel
// and jumps to the message.
import * as Dialog from '@radix-ui/react-dialog';
import { useQuery } from '@tanstack/react-query';
import { Search, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { RoomMember } from '../../../api/contract.generated';
import { matrixApi } from '../../../api/matrix-api';
import { avatarColour } from '../../../shared/helpers';
import { Avatar } from '../../../ui/avatar';
import { Spinner } from '../../../ui/spinner';
import {
  fileSize, highlightParts, kMaxQueryLength, nameOrId, plainMentions, kNoFilters, kSearchTypes, type SearchFilters, type SearchResult, type SearchType,
} from './search-model';
import { kFileIcon } from '../file-kind-icon';
import { fileKind, openSearchMedia, searchFileName } from './search-media';
import { SearchThumbnail } from './search-thumbnail';
import { DateRangeFilter } from './date-range-filter';
import { MemberFilter } from './member-filter';
import { useMessageSearch } from './use-message-search';
import styles from './search.module.css';
import { queryKeys } from '../../../data/query-keys';
import { errorLogText } from '../../../api/command-errors';
import { composerKeys, leaveFocusToComposer } from '../../../ui/held-keys';

const kTypeKey = { text: 'typeText', image: 'typeImage', video: 'typeVideo', file: 'typeFile' } as const satisfies Record<SearchType, string>;
const kDebounceMs = 500;

interface Props {
  roomId: string;
  onClose: () => void;
  /** Asked, once the panel has closed, to show the message in the room. */
  onLocate: (eventId: string) => void;
}

/** A media hit: clicking downloads the media and shows it; one opening at a time. */
function MediaResult({ roomId, result }: { roomId: string; result: SearchResult }) {
  const { t } = useTranslation('room');
  const [state, setState] = useState<'idle' | 'opening' | 'failed'>('idle');
  const open = () => {
    if (state === 'opening') return;
    setState('opening');
    openSearchMedia(roomId, result).then(
      () => setState('idle'),
      (error: unknown) => {
        void matrixApi.logFrontend('warn', `Failed to open a search result's media: ${errorLogText(error)}`).catch(() => {});
        setState('failed');
      },
    );
  };
  const name = searchFileName(result);
  const picture = result.msgtype === 'm.image' || result.msgtype === 'm.video';
  const Icon = kFileIcon[fileKind(name, result.mimetype)];
  const size = result.media?.size;
  return (
    <span className={styles.mediaResult}>
      <button type="button" className={picture ? styles.mediaButton : styles.file} aria-label={name} aria-busy={state === 'opening'}
        onClick={open}>
        {picture ? <SearchThumbnail roomId={roomId} result={result} /> : (
          <>
            <Icon size={16} aria-hidden="true" data-kind={fileKind(name, result.mimetype)} />
            <span>{name}</span>
            {typeof size === 'number' ? <span className={styles.muted}>{fileSize(size)}</span> : null}
          </>
        )}
        {state === 'opening' ? <Spinner /> : null}
      </button>
      {state === 'failed' ? <span className={styles.error} role="alert">{t('messageSearch.mediaDownloadFailed')}</span> : null}
    </span>
  );
}

function ResultBody({ roomId, result, query }: { roomId: string; result: SearchResult; query: string }) {
  const media = result.msgtype === 'm.file' || result.msgtype === 'm.image' || result.msgtype === 'm.video';
  if (media && result.media) return <MediaResult roomId={roomId} result={result} />;
  const [before, match, after] = highlightParts(plainMentions(result.body), query);
  return <span className={styles.body}>{before}{match ? <mark>{match}</mark> : null}{after}</span>;
}

export function MessageSearchPanel({ roomId, onClose, onLocate }: Props) {
  const { t, i18n } = useTranslation('room');
  const { t: tWorkspaces } = useTranslation('workspaces');
  const { state, run, loadMore, reset } = useMessageSearch(roomId);
  const [text, setText] = useState('');
  const [filters, setFilters] = useState<SearchFilters>(kNoFilters);
  const composing = useRef(false);
  const fieldRef = useRef<HTMLInputElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const [membersWanted, setMembersWanted] = useState(false);
  const members = useQuery({
    queryKey: queryKeys.messageSearchMembers(roomId),
    queryFn: async () => {
      const list = await matrixApi.getRoomMembers(roomId);
      const collator = new Intl.Collator(i18n.language);
      const label = (m: RoomMember) => nameOrId(m.displayName, m.userId);
      return list.filter((m) => m.membership === 'join').sort((a, b) => collator.compare(label(a), label(b)));
    },
    enabled: membersWanted,
    staleTime: Number.POSITIVE_INFINITY,
    gcTime: 0,
  });

  // A new room starts over.
  const [shownRoom, setShownRoom] = useState(roomId);
  if (shownRoom !== roomId) {
    setShownRoom(roomId);
    setText('');
    setFilters(kNoFilters);
    // The new room's members are asked for when its member filter first opens.
    setMembersWanted(false);
    reset();
  }

  // The search typing has scheduled; a search started by hand (Enter, a filter) drops it, so that it
  // never comes after with the filters of before.
  const typingTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const search = (query: string, next: SearchFilters) => {
    clearTimeout(typingTimer.current);
    void run(query, next);
  };
  // Typing searches half a second after the last change, not while an input method composes.
  useEffect(() => {
    const trimmed = text.trim();
    if (trimmed === (state.query ?? '') || (trimmed === '' && state.query === null)) return;
    const start = (delay: number) => {
      typingTimer.current = setTimeout(() => (composing.current ? start(100) : search(trimmed, filters)), delay);
    };
    start(kDebounceMs);
    return () => clearTimeout(typingTimer.current);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [text]);

  const changeFilters = (next: SearchFilters) => {
    setFilters(next);
    search(text.trim(), next);
  };
  const locate = (eventId: string) => {
    // The writing goes to the composer of the pane that shows the hit: keys typed while the
    // panel closes and the hit loads are held for it.
    composerKeys.hold(document, panelRef.current);
    onClose();
    requestAnimationFrame(() => onLocate(eventId));
  };
  const time = new Intl.DateTimeFormat(i18n.language, { dateStyle: 'medium', timeStyle: 'short' });

  let content;
  if (state.loading) content = <p className={styles.note} role="status">{t('messageSearch.searching')}</p>;
  else if (state.error && state.results.length === 0) content = <p className={styles.error} role="alert">{state.error}</p>;
  else if (state.encrypted) content = <p className={styles.note}>{t('messageSearch.encryptedUnavailable')}</p>;
  else if (state.query !== null && state.results.length === 0) content = <p className={styles.note}>{t('messageSearch.noResults')}</p>;
  else if (state.results.length > 0) {
    content = (
      <ul className={styles.results} aria-label={tWorkspaces('meetingPicker.results')}>
        {state.results.map((result) => {
          const name = nameOrId(result.senderDisplayName, result.sender);
          return (
            <li key={result.eventId} className={styles.result} data-result="" aria-label={`${name}: ${plainMentions(result.body)}`}>
              <Avatar source={result.senderAvatarUrl} name={name} className={`${styles.avatar} ${avatarColour(result.sender)}`} />
              <span className={styles.resultMain}>
                <span className={styles.resultHead}>
                  <span className={styles.sender}>{name}</span>
                  <time className={styles.muted} dateTime={new Date(result.originServerTs).toISOString()}>{time.format(result.originServerTs)}</time>
                </span>
                <ResultBody roomId={roomId} result={result} query={state.query ?? ''} />
              </span>
              <button type="button" className={styles.locate} onClick={() => locate(result.eventId)}>{t('messageSearch.locate')}</button>
            </li>
          );
        })}
      </ul>
    );
  }

  return (
    <Dialog.Root open onOpenChange={(open) => !open && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className={styles.overlay} />
        {/* The field takes the focus on opening, so that the user can type at once. */}
        <Dialog.Content ref={panelRef} className={styles.panel} aria-describedby={undefined}
          onCloseAutoFocus={leaveFocusToComposer}
          onOpenAutoFocus={(e) => {
            e.preventDefault();
            fieldRef.current?.focus();
          }}>
          <div className={styles.head}>
            <Dialog.Title className={styles.title}>{t('messageSearch.title')}</Dialog.Title>
            <Dialog.Close className={styles.iconButton} aria-label={t('settings.close')}><X size={16} aria-hidden="true" /></Dialog.Close>
          </div>
          <label className={styles.field}>
            <Search size={16} aria-hidden="true" />
            <input ref={fieldRef} type="search" value={text} maxLength={kMaxQueryLength} aria-label={t('messageSearch.placeholder')}
              placeholder={t('messageSearch.placeholder')}
              onChange={(e) => setText(e.target.value.slice(0, kMaxQueryLength))}
              onCompositionStart={() => (composing.current = true)}
              onCompositionEnd={() => (composing.current = false)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && !e.nativeEvent.isComposing && e.keyCode !== 229) {
                  e.preventDefault();
                  search(text.trim(), filters);
                }
              }} />
          </label>
          <div className={styles.filters}>
            <div role="tablist" aria-label={t('messageSearch.typeFilter')} className={styles.tabs}>
              {kSearchTypes.map((type) => (
                <button key={type} type="button" role="tab" aria-selected={filters.type === type} className={styles.tab}
                  onClick={() => filters.type !== type && changeFilters({ ...filters, type })}>
                  {t(`messageSearch.${kTypeKey[type]}`)}
                </button>
              ))}
            </div>
            <DateRangeFilter key={shownRoom} range={{ from: filters.from, to: filters.to }}
              onChange={(range) => changeFilters({ ...filters, from: range.from, to: range.to })} />
            <MemberFilter sender={filters.sender} members={members.data} loading={members.isFetching}
              onOpen={() => {
                setMembersWanted(true);
                // A failed load is tried again on the next opening.
                if (members.isError) void members.refetch();
              }}
              onChange={(sender) => changeFilters({ ...filters, sender })} />
          </div>
          <div className={styles.content}>
            {content}
            {state.error && state.results.length > 0 ? <p className={styles.error} role="alert">{state.error}</p> : null}
            {state.nextCursor && !state.loading ? (
              <button type="button" className={styles.more} disabled={state.loadingMore} onClick={() => void loadMore()}>
                {state.loadingMore ? <Spinner /> : null}{t('messageSearch.loadMore')}
              </button>
            ) : null}
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
