// Chooses the rooms, or threads of them, to forward the selected messages to, forwards them and
// reports which destinations failed; only those stay selected for a retry, so nothing arrives
// twice.
import * as Dialog from '@radix-ui/react-dialog';
import { useQueryClient } from '@tanstack/react-query';
import { useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { localizeCommandError } from '../../../api/command-errors';
import { composerKeys, leaveFocusToComposer } from '../../../ui/held-keys';
import { matrixApi } from '../../../api/matrix-api';
import { queryKeys } from '../../../data/query-keys';
import type { ForwardMessagesRequestInput } from '../../../api/contract.generated';
import type { ForwardMode, ForwardResult, ForwardTarget } from '../../../api/message-commands';
import { threadTitle, type ThreadSummary } from '../threads/thread-model';
import { normaliseSearch } from '../../../shared/people/people-model';
import { nameSearchKeys } from '../room-search-model';

export interface ForwardRoom {
  roomId: string;
  name: string;
}

interface Props {
  open: boolean;
  sourceRoomId: string;
  /** The joined rooms, taken when the dialog opens. */
  rooms: readonly ForwardRoom[];
  eventIds: readonly string[];
  mode: ForwardMode;
  onClose: () => void;
  /** Everything arrived everywhere. */
  onDone: () => void;
  forward?: (request: ForwardMessagesRequestInput) => Promise<readonly ForwardResult[]>;
}

/** A room's threads as the dialog has read them. */
interface RoomThreads {
  threads: readonly ThreadSummary[];
  hasReachedEnd: boolean;
  loading: boolean;
  error: string | null;
}

export const targetKey = (t: ForwardTarget) => `${t.roomId}\0${t.threadRootEventId ?? ''}`;

const fold = (s: string) => s.normalize('NFKC').toLowerCase();

/** The outcome of a forward: counts, and the targets to offer again. */
export function forwardOutcome(results: readonly ForwardResult[]) {
  let success = 0;
  let partial = 0;
  const failed: ForwardTarget[] = [];
  for (const r of results) {
    if (r.error === null || r.error === undefined) success++;
    else if (r.eventIds.length > 0) partial++;
    else failed.push(r.target);
  }
  return { success, partial, failed };
}

export function ForwardDialog({ open, sourceRoomId, rooms, eventIds, mode, onClose, onDone, forward = (request) => matrixApi.forwardMessages(request) }: Props) {
  const client = useQueryClient();
  const { t } = useTranslation('message');
  const { t: tCommon } = useTranslation();
  const { t: tRoom } = useTranslation('room');
  const [query, setQuery] = useState('');
  const [chosen, setChosen] = useState<ReadonlyMap<string, ForwardTarget>>(new Map());
  const [running, setRunning] = useState(false);
  const contentRef = useRef<HTMLDivElement>(null);
  const [error, setError] = useState<string | null>(null);
  // The room whose threads are shown instead of the rooms, and the threads read per room.
  const [threadRoom, setThreadRoom] = useState<ForwardRoom | null>(null);
  const [threadQuery, setThreadQuery] = useState('');
  const [threads, setThreads] = useState<ReadonlyMap<string, RoomThreads>>(new Map());

  const readThreads = async (roomId: string, more: boolean) => {
    setThreads((current) => new Map(current).set(roomId, { ...(current.get(roomId) ?? { threads: [], hasReachedEnd: false }), loading: true, error: null }));
    try {
      if (more) {
        await matrixApi.loadMoreRoomThreads(roomId, 'all');
        // The room's thread lists elsewhere on the page now have more to show.
        void client.invalidateQueries({ queryKey: queryKeys.threads(roomId) });
      }
      const answer = await matrixApi.getRoomThreads(roomId, 'all');
      setThreads((current) => new Map(current).set(roomId, {
        threads: answer.threads, hasReachedEnd: answer.pagination.hasReachedEnd, loading: false, error: null,
      }));
    } catch (e) {
      setThreads((current) => new Map(current).set(roomId, { ...(current.get(roomId) ?? { threads: [], hasReachedEnd: false }), loading: false, error: localizeCommandError(e, tCommon) }));
    }
  };
  // Each room's threads are read once per dialog, when they are first shown.
  const openThreads = (room: ForwardRoom) => {
    setThreadRoom(room);
    if (!threads.has(room.roomId)) void readThreads(room.roomId, false);
  };
  const shownThreadRoom = threadRoom?.roomId ?? null;

  const shownThreads = useMemo(() => {
    const list = shownThreadRoom ? (threads.get(shownThreadRoom)?.threads ?? []) : [];
    const q = fold(threadQuery.trim());
    return q ? list.filter((th) => fold(threadTitle(th)).includes(q) || fold(th.threadRootEventId).includes(q)) : list;
  }, [threads, shownThreadRoom, threadQuery]);

  // A room is found by its id and by its name as written, in full pinyin and by pinyin initials.
  // A query waits for the dictionary.
  const roomKeys = useMemo(
    () => rooms.map((r) => [normaliseSearch(r.roomId), ...nameSearchKeys(r.name)]),
    [rooms],
  );
  const shown = useMemo(() => {
    const q = normaliseSearch(query);
    if (!q) return rooms;
    return rooms.filter((_, i) => roomKeys[i].some((key) => key.includes(q)));
  }, [rooms, roomKeys, query]);

  const toggle = (target: ForwardTarget) => {
    setChosen((current) => {
      const next = new Map(current);
      const key = targetKey(target);
      if (!next.delete(key)) next.set(key, target);
      return next;
    });
  };

  const submit = async () => {
    const targets = [...chosen.values()];
    if (!targets.length || running) return;
    setRunning(true);
    setError(null);
    // The writing goes back to the conversation the messages came from: what is typed from the
    // press on, while the forward runs and as the dialog closes, is held for its composer. A
    // forward that fails keeps the dialog, and the keys go to it again.
    composerKeys.hold(document, contentRef.current);
    let done = false;
    try {
      const results = await forward({ sourceRoomId, targets, eventIds: [...eventIds], mode });
      const { success, partial, failed } = forwardOutcome(results);
      if (failed.length === 0 && partial === 0) {
        setChosen(new Map());
        composerKeys.hold(document, contentRef.current);
        done = true;
        onDone();
        return;
      }
      setChosen(new Map(failed.map((target) => [targetKey(target), target])));
      const failureCount = failed.length;
      if (partial > 0) setError(t('forward.targetsPartiallySent', { successCount: success, failureCount, partialCount: partial }));
      else if (success > 0) setError(t('forward.targetsPartiallyFailed', { successCount: success, failureCount }));
      else setError(t('forward.targetsFailed', { count: failureCount }));
    } catch (e) {
      const text = localizeCommandError(e, tCommon);
      setError(text.includes('select fewer messages') ? t('forward.bundleTooLarge') : text);
    } finally {
      if (!done) composerKeys.stop();
      setRunning(false);
    }
  };

  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && !running && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content ref={contentRef} className="dialog-content forward-dialog" aria-describedby={undefined}
          onCloseAutoFocus={leaveFocusToComposer}>
          <Dialog.Title>{t('forward.chooseRoom')}</Dialog.Title>
          {threadRoom ? (
            <>
              <button type="button" className="btn btn-outline btn-size-sm forward-back" onClick={() => { setThreadRoom(null); setThreadQuery(''); }}>{t('forward.backToRooms')}</button>
              <input type="search" className="forward-search" aria-label={t('forward.searchThreads')} placeholder={t('forward.searchThreads')} value={threadQuery} onChange={(e) => setThreadQuery(e.target.value)} />
              {(() => {
                const state = threads.get(threadRoom.roomId);
                if (!state || (state.loading && state.threads.length === 0)) return <p role="status">{tCommon('loading')}</p>;
                return (
                  <>
                    {shownThreads.length === 0 ? <p>{t('forward.noThreads')}</p> : (
                      <ul>
                        {shownThreads.map((thread) => {
                          const target = { roomId: threadRoom.roomId, threadRootEventId: thread.threadRootEventId };
                          return (
                            <li key={thread.threadRootEventId}>
                              <label>
                                <input type="checkbox" checked={chosen.has(targetKey(target))} onChange={() => toggle(target)} />
                                <span>{threadTitle(thread) || tRoom('thread')}</span>
                                <span className="forward-thread-replies">{t('forward.threadReplies', { count: thread.replyCount ?? 0 })}</span>
                              </label>
                            </li>
                          );
                        })}
                      </ul>
                    )}
                    {state.error ? <p role="alert">{state.error}</p> : null}
                    {!state.hasReachedEnd ? (
                      <button type="button" className="btn btn-outline btn-size-sm" disabled={state.loading} onClick={() => void readThreads(threadRoom.roomId, true)}>{t('forward.loadMoreThreads')}</button>
                    ) : null}
                  </>
                );
              })()}
            </>
          ) : (
            <>
              <input type="search" className="forward-search" aria-label={t('forward.searchRooms')} placeholder={t('forward.searchRooms')} value={query} onChange={(e) => setQuery(e.target.value)} />
              {shown.length === 0 ? (
                <p>{t('forward.noRooms')}</p>
              ) : (
                <ul>
                  {shown.map((room) => (
                    <li key={room.roomId} className="forward-room">
                      <label>
                        <input type="checkbox" checked={chosen.has(targetKey({ roomId: room.roomId }))} onChange={() => toggle({ roomId: room.roomId })} />
                        {room.name}
                      </label>
                      <button type="button" className="btn btn-ghost btn-size-sm" onClick={() => openThreads(room)}>{t('forward.chooseThreads', { name: room.name })}</button>
                    </li>
                  ))}
                </ul>
              )}
            </>
          )}
          {error && <p role="alert">{error}</p>}
          <div className="dialog-buttons">
            <span>{t('forward.selectedTargets', { count: chosen.size })}</span>
            <button type="button" className="btn btn-default btn-size-sm" disabled={running || chosen.size === 0} onClick={() => void submit()}>
              {t('forward.confirm', { count: chosen.size })}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
