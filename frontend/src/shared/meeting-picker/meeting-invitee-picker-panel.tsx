import { useQueries, useQuery } from '@tanstack/react-query';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commandErrorText, normalizeCommandError } from '../../api/command-errors';
import type { ContactCandidate } from '../../api/people-commands';
import { matrixApi } from '../../api/matrix-api';
import type { RoomSummary } from '../../api/room-types';
import { queries } from '../../data/queries';
import { queryKeys } from '../../data/query-keys';
import { PersonAvatar } from '../people/member-picker';
import { personMatches } from '../people/people-model';
import { useContactCandidates, useOwnUserId } from '../people/use-people';
import { useRefreshContactAvatars, usersWithoutAvatar } from '../../data/avatar-refresh';
import { isImeKeyEvent } from '../../frame/page-payload';
import {
  browseEntries,
  makeAgentTest,
  pickableHumans,
  recentChats,
  roomPeople,
  searchEntries,
  selfPerson,
  type Invitee,
  type PickerEntry,
  type PickerPerson,
} from './picker-model';
import styles from './picker.module.css';

const kPage = 20;
const kMoreWithin = 80;

export interface MeetingInviteePickerPanelProps {
  currentRoom: { roomId: string } | null;
  joinedUserIds?: readonly string[];
  allowEmptySelection?: boolean;
  submitLabel?: string;
  submitErrorKey?: 'meetingPicker.callFailed' | 'meetingPicker.inviteFailed';
  copyJoinLink?: string;
  error?: string | null;
  onCancel: () => void;
  onSubmit: (invitees: Invitee[]) => Promise<unknown>;
}

function roomsOf(data: unknown): RoomSummary[] {
  if (Array.isArray(data)) return data as RoomSummary[];
  const rooms = (data as { rooms?: unknown } | undefined)?.rooms;
  return Array.isArray(rooms) ? (rooms as RoomSummary[]) : [];
}

/** The people list of a meeting: recent chats, room members and colleagues, searched and picked. */
export function MeetingInviteePickerPanel({
  currentRoom,
  joinedUserIds = [],
  allowEmptySelection = false,
  submitLabel,
  submitErrorKey = 'meetingPicker.callFailed',
  copyJoinLink,
  error = null,
  onCancel,
  onSubmit,
}: MeetingInviteePickerPanelProps) {
  const { t } = useTranslation('workspaces');
  const session = useQuery(queries.session());
  const signedIn = session.data?.hasSession === true;
  const ownId = useOwnUserId();
  const rooms = useQuery({ ...queries.rooms(), enabled: signedIn });
  const candidates = useContactCandidates(signedIn);
  const [search, setSearch] = useState('');
  const [openedRoom, setOpenedRoom] = useState<RoomSummary | null>(null);
  const [shown, setShown] = useState(kPage);
  const [selection, setSelection] = useState<Map<string, PickerPerson>>(new Map());
  const [submitting, setSubmitting] = useState(false);
  const [submitError, setSubmitError] = useState<string | null>(null);
  const [copy, setCopy] = useState<'copied' | 'failed' | null>(null);
  const list = useRef<HTMLUListElement>(null);
  const searchField = useRef<HTMLInputElement>(null);

  const config = useQuery({ ...queries.tamsiConfig(), enabled: signedIn });
  const orgContext = useQuery({ ...queries.organizationContext(), enabled: signedIn && config.isSuccess });
  const organizationId = orgContext.data?.organization?.id ?? null;
  const allCandidates: ContactCandidate[] = useMemo(() => candidates.data ?? [], [candidates.data]);
  const isAgent = useMemo(() => makeAgentTest(allCandidates, config.data), [allCandidates, config.data]);
  const humans = useMemo(() => pickableHumans(allCandidates, organizationId), [allCandidates, organizationId]);
  useRefreshContactAvatars(true, usersWithoutAvatar(allCandidates));
  const self = useMemo(
    () => selfPerson(ownId ?? '', session.data?.displayName ?? null, session.data?.avatarUrl ?? null),
    [ownId, session.data?.displayName, session.data?.avatarUrl],
  );
  const recent = useMemo(() => recentChats(roomsOf(rooms.data), humans, isAgent), [rooms.data, humans, isAgent]);
  const current = useQuery({
    queryKey: queryKeys.members(currentRoom?.roomId ?? ''),
    queryFn: () => matrixApi.getRoomMembers(currentRoom!.roomId),
    enabled: signedIn && currentRoom !== null,
  });
  const opened = useQuery({
    queryKey: queryKeys.members(openedRoom?.roomId ?? ''),
    queryFn: () => matrixApi.getRoomMembers(openedRoom!.roomId),
    enabled: signedIn && openedRoom !== null,
  });
  const searching = search.trim() !== '';
  const groups = recent.filter((r) => !r.isDirect);
  const groupMembers = useQueries({
    queries: groups.map((g) => ({
      queryKey: queryKeys.members(g.roomId),
      queryFn: () => matrixApi.getRoomMembers(g.roomId),
      enabled: signedIn && searching,
      // Read together for every group: fresh for a minute, so typing does not read them again.
      staleTime: 60_000,
    })),
  });

  const joined = useMemo(() => new Set(joinedUserIds), [joinedUserIds]);
  const locked = (p: PickerPerson) => p.isSelf === true || p.userId === self.userId || isAgent(p.userId) || joined.has(p.userId);

  // Someone picked who has since turned out to be an agent, joined the meeting or be the user is
  // dropped from the selection for good (leaving the meeting later does not pick them again).
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setSelection((sel) => {
      const kept = [...sel].filter(([id, p]) => !(p.isSelf === true || id === self.userId || isAgent(id) || joined.has(id)));
      return kept.length === sel.size ? sel : new Map(kept);
    });
  }, [isAgent, joined, self.userId]);

  const currentPeople = current.data ? roomPeople(current.data, self, isAgent) : null;
  const browse = browseEntries({ self, currentRoomPeople: currentRoom ? (currentPeople ?? []) : null, recent, humans });
  const entries: PickerEntry[] = openedRoom
    ? roomPeople(opened.data ?? [], self, isAgent, { addSelf: false })
        .sort((a, b) => a.displayName.localeCompare(b.displayName))
        .filter((p) => !searching || personMatches(p, search.trim().toLowerCase()))
        .map((person) => ({ kind: 'person', person, timestamp: 0 }))
    : searching
      ? searchEntries({
          query: search,
          self,
          browse,
          humans: [...humans.values()],
          groupMembers: groupMembers.flatMap((q) => (q.data ? roomPeople(q.data, self, isAgent) : [])),
          recent,
          isAgent,
        })
      : browse;

  // A failed session read leaves the other reads off (and pending for good): the failure shows.
  const loadFailed = session.isError || rooms.isError || candidates.isError;
  const loading =
    !loadFailed && (session.isPending || rooms.isPending || candidates.isPending || (currentRoom !== null && current.isPending));
  const groupsLoading = searching && entries.length === 0 && groupMembers.some((q) => q.isPending);

  const eligible = (openedRoom ? entries : currentRoom && !searching ? entries : [])
    .filter((e): e is Extract<PickerEntry, { kind: 'person' }> => e.kind === 'person')
    .map((e) => e.person)
    .filter((p) => !locked(p));
  const allSelected = eligible.length > 0 && eligible.every((p) => selection.has(p.userId));

  const resetList = () => {
    setShown(kPage);
    list.current?.scrollTo?.({ top: 0 });
  };
  const toggle = (p: PickerPerson) => {
    if (locked(p)) return;
    setSelection((sel) => {
      const next = new Map(sel);
      if (next.has(p.userId)) next.delete(p.userId);
      else next.set(p.userId, p);
      return next;
    });
    if (searching && !openedRoom) {
      setSearch('');
      resetList();
    }
  };
  const toggleAll = () =>
    setSelection((sel) => {
      const next = new Map(sel);
      if (allSelected) for (const p of eligible) next.delete(p.userId);
      else for (const p of eligible) next.set(p.userId, p);
      return next;
    });

  const invitees: Invitee[] = [...selection.values()]
    .filter((p) => !locked(p))
    .map((p) => ({ userId: p.userId, displayName: p.displayName }));
  const canSubmit = !submitting && (allowEmptySelection || invitees.length > 0);
  const submit = async () => {
    if (!canSubmit) return;
    setSubmitting(true);
    setSubmitError(null);
    setCopy(null);
    try {
      await onSubmit(invitees);
    } catch (e) {
      const failed = normalizeCommandError(e);
      setSubmitError(t(submitErrorKey, { message: commandErrorText(e) ?? failed?.code ?? String(e) }));
    } finally {
      setSubmitting(false);
    }
  };

  const lastCompositionEnd = useRef(0);
  useEffect(() => {
    const onCompositionEnd = () => (lastCompositionEnd.current = Date.now());
    const onKey = (event: KeyboardEvent) => {
      // An Escape that ends an input method's composition belongs to the composition.
      if (event.key !== 'Escape' || submitting || isImeKeyEvent(event, lastCompositionEnd.current)) return;
      event.stopPropagation();
      event.preventDefault();
      onCancel();
    };
    document.addEventListener('compositionend', onCompositionEnd, true);
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('compositionend', onCompositionEnd, true);
      document.removeEventListener('keydown', onKey, true);
    };
  }, [onCancel, submitting]);

  // The search field has the keyboard as soon as the picker shows (focused in the commit that
  // inserts it, before it is painted, so no key typed once it shows goes to the page's body), and
  // again whenever the window gets the focus back with nothing of its own focused: names typed
  // right after "Invite members" reach it.
  useLayoutEffect(() => {
    const take = () => {
      const focused = document.activeElement;
      const field = searchField.current;
      // Nothing of the picker's own has the focus: the window's body or the page's frame.
      if (field && (!focused || !field.closest('main')?.contains(focused))) field.focus();
    };
    take();
    window.addEventListener('focus', take);
    return () => window.removeEventListener('focus', take);
  }, []);

  useEffect(() => {
    if (copy !== 'copied') return undefined;
    const timer = setTimeout(() => setCopy(null), 2000);
    return () => clearTimeout(timer);
  }, [copy]);

  const heading = searching ? t('meetingPicker.results') : currentRoom ? t('meetingPicker.currentRoom') : t('meetingPicker.recent');
  const visible = entries.slice(0, shown);
  const selectedHeading = t('meetingPicker.selected', { count: invitees.length });
  const showSelectAll = openedRoom !== null || (currentRoom !== null && !searching);

  const personRow = (p: PickerPerson) => {
    const isLocked = locked(p);
    const checked = p.isSelf === true || joined.has(p.userId) || (selection.has(p.userId) && !isAgent(p.userId));
    return (
      <li key={`p:${p.userId}`} className={styles.row}>
        <label className={styles.person}>
          <input type="checkbox" checked={checked} disabled={isLocked} onChange={() => toggle(p)} />
          <PersonAvatar name={p.displayName} source={p.avatarUrl} small />
          <span className={styles.name}>{p.displayName}</span>
          {p.isSelf && <span className={styles.tag}>{t('meetingPicker.self')}</span>}
          {!p.isSelf && joined.has(p.userId) && <span className={styles.tag}>{t('meetingPicker.joined')}</span>}
          {isAgent(p.userId) && (
            <span className={styles.agent} aria-label={t('meetingPicker.agent')} title={t('meetingPicker.agent')}>
              ✦
            </span>
          )}
        </label>
      </li>
    );
  };
  const roomRow = (r: RoomSummary) => (
    // A click anywhere on the row opens the room; the button's own click comes up to it, and the
    // button is the row's keyboard path.
    // eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/no-noninteractive-element-interactions
    <li key={`r:${r.roomId}`} className={styles.row} onClick={() => openRoom(r)}>
      <input type="checkbox" disabled checked={false} readOnly aria-hidden="true" tabIndex={-1} />
      <button type="button" className={styles.roomButton}>
        <PersonAvatar name={r.name ?? r.roomId} source={r.avatarUrl} small />
        <span className={styles.name}>
          {r.name ?? r.roomId} ({r.activeMemberCount ?? 0})
        </span>
        <span className={styles.link}>{t('meetingPicker.members')}</span>
      </button>
    </li>
  );
  function openRoom(r: RoomSummary) {
    setSearch('');
    setOpenedRoom(r);
    resetList();
  }

  return (
    <main className={styles.panel}>
      <div className={styles.columns}>
        <div className={styles.left}>
          <input
            ref={searchField}
            className={styles.search}
            type="search"
            value={search}
            placeholder={t('meetingPicker.search')}
            aria-label={t('meetingPicker.search')}
            onChange={(e) => {
              setSearch(e.target.value);
              resetList();
            }}
          />
          {/* The list's heading, or the opened room's back row, is the page's heading. */}
          {openedRoom ? (
            <h1 className={styles.backHeading}>
              <button type="button" className={styles.back} onClick={() => (setOpenedRoom(null), resetList())}>
                ← {openedRoom.name ?? openedRoom.roomId} ({(opened.data)?.filter((m) => m.membership === 'join').length ?? openedRoom.activeMemberCount ?? 0})
              </button>
            </h1>
          ) : (
            <h1 className={styles.heading}>{heading}</h1>
          )}
          {showSelectAll && !loading && (
            <label className={styles.row}>
              <input type="checkbox" checked={allSelected} disabled={eligible.length === 0} onChange={toggleAll} />
              {t('meetingPicker.selectAll')}
            </label>
          )}
          {loading || groupsLoading ? (
            <p className={styles.state}>{t('meetingPicker.loading')}</p>
          ) : loadFailed ? (
            <p className={styles.state}>{t('meetingPicker.loadFailed')}</p>
          ) : entries.length === 0 ? (
            <p className={styles.state}>{t('meetingPicker.empty')}</p>
          ) : (
            <ul
              ref={list}
              className={styles.list}
              onScroll={(e) => {
                const el = e.currentTarget;
                if (el.scrollHeight - el.scrollTop - el.clientHeight <= kMoreWithin) setShown((n) => n + kPage);
              }}
            >
              {visible.map((e) => (e.kind === 'person' ? personRow(e.person) : roomRow(e.room)))}
            </ul>
          )}
        </div>
        <div className={styles.right}>
          <h2 className={styles.heading}>{selectedHeading}</h2>
          <ul className={styles.chips} aria-label={selectedHeading}>
            {invitees.map((p) => (
              <li key={p.userId} className={styles.chip}>
                <PersonAvatar name={p.displayName} source={selection.get(p.userId)?.avatarUrl} small />
                <span>{p.displayName}</span>
                <button
                  type="button"
                  aria-label={t('meetingPicker.remove', { name: p.displayName })}
                  onClick={() =>
                    setSelection((sel) => {
                      const next = new Map(sel);
                      next.delete(p.userId);
                      return next;
                    })
                  }
                >
                  ×
                </button>
              </li>
            ))}
          </ul>
        </div>
      </div>
      <footer className={styles.footer}>
        {copyJoinLink && (
          <button
            type="button"
            className="btn btn-outline btn-size-sm"
            onClick={() =>
              void navigator.clipboard.writeText(copyJoinLink).then(
                () => setCopy('copied'),
                () => setCopy('failed'),
              )
            }
          >
            {copy === 'copied' ? t('meetingPicker.copied') : t('meetingPicker.copyJoinLink')}
          </button>
        )}
        <span role="alert" className={styles.error}>
          {error ?? (copy === 'failed' ? t('meetingPicker.copyLinkFailed') : submitError)}
        </span>
        <button type="button" className="btn btn-outline btn-size-sm" disabled={submitting} onClick={onCancel}>
          {t('meetingPicker.cancel')}
        </button>
        <button type="button" className={styles.submit} disabled={!canSubmit} onClick={() => void submit()}>
          {submitLabel ?? t('meetingPicker.call')}
        </button>
      </footer>
    </main>
  );
}
