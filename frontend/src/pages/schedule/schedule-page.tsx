// The room schedule window: a room's pending schedule proposals to confirm or dismiss, its
// schedules as a list or as a month calendar of planned runs, and a selected schedule's details
// with its execution history. Schedules are changed by the room's schedule agent through
// proposals; this window confirms or dismisses those and does not edit schedules itself.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { ChevronLeft, ChevronRight, Clock, RefreshCw } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { currentWindow, emitAppEvent, matrixApi } from '../../api/matrix-api';
import { isImeKeyEvent } from '../../frame/page-payload';
import { Button } from '../../ui/button';
import { Spinner } from '../../ui/spinner';
import { kTaskThreadSelected } from '../../shared/tasks/task-common';
import { useRoomMembers } from '../../shared/people/use-people';
import {
  clockOf,
  dayKey,
  formatTime,
  groupByDay,
  localeOf,
  mentionText,
  monthGrid,
  monthOf,
  monthRange,
  scheduleApi,
  shiftMonth,
  windowKeys,
  type HistoryOccurrence,
  type Month,
  type ProposalRecord,
  type ScheduleCapabilities,
  type SchedulePayload,
  type ScheduleRecord,
} from './schedule-model';
import './schedule.css';

type T = ReturnType<typeof useTranslation<'room'>>['t'];
type View = 'list' | 'calendar';
type Tidy = (message: string) => string;

const kProposalRefetchMs = 15_000;
const kStatusKeys: Record<string, 'pending' | 'sending' | 'sent' | 'failed' | 'skipped'> = {
  pending: 'pending', sending: 'sending', sent: 'sent', failed: 'failed', skipped: 'skipped',
};
/** The key of a status the service sent, when the table names it (never one of an object's own members). */
const keyOf = <K extends string>(table: Record<string, K>, status: string): K | null => (Object.hasOwn(table, status) ? table[status] : null);

/** Escape closes the window unless something in it (the dialog) handled the key already. */
function useEscapeClosesUnhandled() {
  useEffect(() => {
    let lastCompositionEnd = 0;
    const onCompositionEnd = () => (lastCompositionEnd = Date.now());
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented || isImeKeyEvent(event, lastCompositionEnd)) return;
      currentWindow.close().catch(() => {});
    };
    document.addEventListener('compositionend', onCompositionEnd, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('compositionend', onCompositionEnd, true);
      document.removeEventListener('keydown', onKey);
    };
  }, []);
}

function Centred({ children, alert = false }: { children: ReactNode; alert?: boolean }) {
  return <div className="schedule-centred" role={alert ? 'alert' : undefined}>{children}</div>;
}

export function SchedulePage({ payload }: { payload: SchedulePayload | null }) {
  const { t } = useTranslation('room');
  useEscapeClosesUnhandled();
  if (!payload) return <Centred>{t('schedule.payloadMissing')}</Centred>;
  return <Gate payload={payload} />;
}

function Gate({ payload }: { payload: SchedulePayload }) {
  const { t } = useTranslation('room');
  const capabilities = useQuery({
    queryKey: windowKeys.capabilities(payload.roomId),
    queryFn: () => scheduleApi.capabilities(payload.roomId),
    retry: false,
  });
  if (capabilities.isPending) return <Centred><Spinner /><p>{t('schedule.loading')}</p></Centred>;
  if (capabilities.isError) {
    return (
      <Centred alert>
        <p>{t('schedule.capabilityFailed')}</p>
        <Button variant="outline" size="sm" onClick={() => void capabilities.refetch()}>{t('schedule.retry')}</Button>
      </Centred>
    );
  }
  if (!capabilities.data.enabled) return <Centred>{t('schedule.unavailable')}</Centred>;
  if (!capabilities.data.canRead) return <Centred>{t('schedule.noPermission')}</Centred>;
  return <ScheduleWindow payload={payload} capabilities={capabilities.data} />;
}

/** Message texts with their mention links as the members' names. */
function useTidy(roomId: string): Tidy {
  const { t } = useTranslation('room');
  // The room's members as every window holds them, following the members-updated event.
  const members = useRoomMembers(roomId);
  const names = useMemo(() => {
    const byId = new Map<string, string>();
    for (const m of members.data ?? []) if (m.displayName !== null) byId.set(m.userId, m.displayName);
    return byId;
  }, [members.data]);
  const roomName = `@${t('roomMentionName')}`;
  return useMemo(() => (message: string) => mentionText(message, (id) => names.get(id) ?? null, roomName), [names, roomName]);
}

function ScheduleWindow({ payload, capabilities }: { payload: SchedulePayload; capabilities: ScheduleCapabilities }) {
  const { t } = useTranslation('room');
  const queryClient = useQueryClient();
  const [view, setView] = useState<View>('list');
  const [selected, setSelected] = useState<string | null>(null);
  const [month, setMonth] = useState<Month>(() => monthOf(new Date()));
  const [shown, setShown] = useState(payload);
  // A new payload shows its room without the previous selection.
  if (shown !== payload) {
    setShown(payload);
    setSelected(null);
  }
  const roomId = payload.roomId;
  const tidy = useTidy(roomId);

  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: windowKeys.schedules(roomId) });
    if (view === 'list') void queryClient.invalidateQueries({ queryKey: windowKeys.proposals(roomId) });
    else {
      const { from, to } = monthRange(month);
      void queryClient.invalidateQueries({ queryKey: windowKeys.calendar(roomId, from, to) });
    }
  };

  return (
    <div className="schedule-window">
      <header className="schedule-header">
        <h1>{t('schedule.title', { room: payload.roomName })}</h1>
        <div className="schedule-switch" role="group">
          {(['list', 'calendar'] as const).map((v) => (
            <Button key={v} size="xs" variant={view === v ? 'secondary' : 'ghost'} aria-pressed={view === v} onClick={() => setView(v)}>
              {v === 'list' ? t('schedule.list') : t('schedule.calendar')}
            </Button>
          ))}
        </div>
        <Button variant="outline" size="sm" onClick={refresh}>
          <RefreshCw size={14} aria-hidden="true" />
          {t('schedule.refresh')}
        </Button>
      </header>
      <div className="schedule-body">
        <main className="schedule-main">
          {view === 'list' ? (
            <ListView roomId={roomId} capabilities={capabilities} tidy={tidy} selected={selected} onSelect={setSelected} />
          ) : (
            <CalendarView roomId={roomId} month={month} onMonth={setMonth} tidy={tidy} onSelect={setSelected} />
          )}
        </main>
        <aside className="schedule-detail">
          <Details roomId={roomId} scheduleId={selected} tidy={tidy} />
        </aside>
      </div>
    </div>
  );
}

function useSchedules(roomId: string) {
  return useQuery({ queryKey: windowKeys.schedules(roomId), queryFn: () => scheduleApi.schedules(roomId) });
}

function ListView(props: {
  roomId: string;
  capabilities: ScheduleCapabilities;
  tidy: Tidy;
  selected: string | null;
  onSelect: (id: string) => void;
}) {
  const { t, i18n } = useTranslation('room');
  const { roomId, tidy } = props;
  const schedules = useSchedules(roomId);
  let list;
  if (!schedules.data && schedules.isPending) {
    list = <Centred><Spinner /><p>{t('schedule.listLoading')}</p></Centred>;
  } else if (!schedules.data) {
    list = (
      <Centred alert>
        <p>{t('schedule.listLoadFailed')}</p>
        <Button variant="outline" size="sm" onClick={() => void schedules.refetch()}>{t('schedule.retry')}</Button>
      </Centred>
    );
  } else if (schedules.data.length === 0) {
    list = <Centred>{t('schedule.empty')}</Centred>;
  } else {
    list = (
      <ul className="schedule-list">
        {schedules.data.map((s) => (
          <li key={s.id}>
            <button
              type="button"
              className="schedule-row"
              aria-current={props.selected === s.id ? 'true' : undefined}
              data-schedule-id={s.id}
              onClick={() => props.onSelect(s.id)}
            >
              <span className={s.status === 'cancelled' ? 'schedule-message schedule-message--cancelled' : 'schedule-message'}>
                {tidy(s.message)}
              </span>
              <span className="schedule-muted">{s.ruleSummary}</span>
              <span className="schedule-row__meta">
                <span className="schedule-status">{s.status}</span>
                <span>{t('schedule.nextRun')}: {formatTime(s.nextRunAt, i18n.language)}</span>
              </span>
            </button>
          </li>
        ))}
      </ul>
    );
  }
  return (
    <>
      <Proposals roomId={roomId} canDismiss={props.capabilities.canDismissProposal} tidy={tidy} />
      {list}
    </>
  );
}

function Proposals({ roomId, canDismiss, tidy }: { roomId: string; canDismiss: boolean; tidy: Tidy }) {
  const { t, i18n } = useTranslation('room');
  const queryClient = useQueryClient();
  const proposals = useQuery({
    queryKey: windowKeys.proposals(roomId),
    queryFn: () => scheduleApi.proposals(roomId),
    refetchInterval: kProposalRefetchMs,
  });
  const [confirmFailed, setConfirmFailed] = useState(false);
  const [asking, setAsking] = useState<ProposalRecord | null>(null);
  const [dismissError, setDismissError] = useState(false);

  const confirm = useMutation({
    mutationFn: (p: ProposalRecord) => scheduleApi.confirm(roomId, p),
    onMutate: () => setConfirmFailed(false),
    onError: () => setConfirmFailed(true),
    onSettled: () =>
      Promise.all([
        queryClient.invalidateQueries({ queryKey: windowKeys.schedules(roomId) }),
        queryClient.invalidateQueries({ queryKey: windowKeys.proposals(roomId) }),
        queryClient.invalidateQueries({ queryKey: windowKeys.calendarAll(roomId) }),
      ]),
  });

  const dismiss = useMutation({
    mutationFn: (p: ProposalRecord) => scheduleApi.dismiss(roomId, p),
    onMutate: async (p) => {
      setDismissError(false);
      const key = windowKeys.proposals(roomId);
      await queryClient.cancelQueries({ queryKey: key });
      const previous = queryClient.getQueryData<ProposalRecord[]>(key);
      queryClient.setQueryData<ProposalRecord[]>(key, (old) => old?.filter((x) => x.id !== p.id));
      return { previous };
    },
    onError: (_e, _p, context) => {
      if (context?.previous) queryClient.setQueryData(windowKeys.proposals(roomId), context.previous);
      setDismissError(true);
    },
    onSuccess: () => setAsking(null),
    onSettled: () => queryClient.invalidateQueries({ queryKey: windowKeys.proposals(roomId) }),
  });

  const busy = confirm.isPending || dismiss.isPending;
  const items = proposals.data ?? [];
  return (
    <>
      {items.length > 0 ? (
        <section className="schedule-proposals" aria-label={t('schedule.pending', { count: items.length })}>
          <h2>{t('schedule.pending', { count: items.length })}</h2>
          {items.map((p) => {
            const disabled = busy || p.status !== 'pending';
            return (
              <article key={p.id} className="schedule-proposal" data-proposal-id={p.id}>
                <Clock size={16} aria-hidden="true" className="schedule-proposal__icon" />
                <div className="schedule-proposal__body">
                  <p className="schedule-message">{tidy(p.message)}</p>
                  <p className="schedule-muted">{p.ruleSummary}</p>
                  <p className="schedule-muted">{t('schedule.nextRun')}: {formatTime(p.nextRunAt, i18n.language)}</p>
                </div>
                <div className="schedule-proposal__actions">
                  <Button size="sm" disabled={disabled} onClick={() => confirm.mutate(p)}>
                    {confirm.isPending ? t('schedule.confirming') : p.operation === 'create' ? t('schedule.confirmCreate') : t('schedule.confirmUpdate')}
                  </Button>
                  {canDismiss ? (
                    <Button size="sm" variant="outline" disabled={disabled} onClick={() => { setDismissError(false); setAsking(p); }}>
                      {t('schedule.dismiss')}
                    </Button>
                  ) : null}
                </div>
              </article>
            );
          })}
        </section>
      ) : null}
      {confirmFailed ? <p className="schedule-error" role="alert">{t('schedule.confirmFailed')}</p> : null}
      {asking ? (
        <DismissDialog
          running={dismiss.isPending}
          failed={dismissError}
          onCancel={() => setAsking(null)}
          onDismiss={() => dismiss.mutate(asking)}
        />
      ) : null}
    </>
  );
}

function DismissDialog(props: { running: boolean; failed: boolean; onCancel: () => void; onDismiss: () => void }) {
  const { t } = useTranslation('room');
  const { running, onCancel } = props;
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => box.current?.querySelector('button')?.focus(), []);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      // The dialog takes the key: it closes, or while running stays open, but the window stays.
      event.preventDefault();
      if (!running) onCancel();
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [running, onCancel]);
  return (
    <div className="schedule-backdrop">
      <div
        ref={box}
        className="schedule-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="schedule-dismiss-title"
        aria-describedby="schedule-dismiss-description"
      >
        <h2 id="schedule-dismiss-title">{t('schedule.dismissConfirmTitle')}</h2>
        <p id="schedule-dismiss-description">{t('schedule.dismissConfirmDescription')}</p>
        {props.failed ? <p className="schedule-error" role="alert">{t('schedule.dismissFailed')}</p> : null}
        <div className="schedule-dialog__actions">
          <Button variant="outline" size="sm" disabled={running} onClick={onCancel}>{t('schedule.dismissCancel')}</Button>
          <Button variant="destructive" size="sm" disabled={running} onClick={props.onDismiss}>
            {running ? t('schedule.dismissing') : t('schedule.dismiss')}
          </Button>
        </div>
      </div>
    </div>
  );
}

function CalendarView(props: { roomId: string; month: Month; onMonth: (m: Month) => void; tidy: Tidy; onSelect: (id: string) => void }) {
  const { t, i18n } = useTranslation('room');
  const { roomId, month, tidy } = props;
  const { from, to } = monthRange(month);
  const calendar = useQuery({
    queryKey: windowKeys.calendar(roomId, from, to),
    queryFn: () => scheduleApi.calendar(roomId, from, to),
    retry: false,
  });
  const locale = localeOf(i18n.language);
  const mondayFirst = locale === 'zh-CN';
  const days = useMemo(() => groupByDay(calendar.data ?? []), [calendar.data]);
  const grid = monthGrid(month, mondayFirst);
  const weekdays = grid.slice(0, 7).map((d) => new Intl.DateTimeFormat(locale, { weekday: 'short' }).format(d.date));
  const title = new Intl.DateTimeFormat(locale, { year: 'numeric', month: 'long' }).format(new Date(month.year, month.month, 1));
  const empty = !calendar.isPending && days.size === 0;
  return (
    <div className="schedule-calendar">
      <div className="schedule-calendar__nav">
        <Button variant="ghost" size="icon-sm" aria-label={t('workspace.settings.previousPage')} onClick={() => props.onMonth(shiftMonth(month, -1))}>
          <ChevronLeft size={16} />
        </Button>
        <h2>{title}</h2>
        <Button variant="ghost" size="icon-sm" aria-label={t('workspace.settings.nextPage')} onClick={() => props.onMonth(shiftMonth(month, 1))}>
          <ChevronRight size={16} />
        </Button>
        {calendar.isFetching ? <Spinner /> : null}
      </div>
      {/* A failed month stays empty: it shows the empty month's text only. */}
      {empty ? <p className="schedule-muted">{t('schedule.calendarEmpty')}</p> : null}
      <div className="schedule-grid" role="group" aria-label={title}>
        {weekdays.map((w) => <div key={w} className="schedule-grid__weekday" aria-hidden="true">{w}</div>)}
        {grid.map(({ date, inMonth }) => {
          const items = inMonth ? (days.get(dayKey(date)) ?? []) : [];
          return (
            <div
              key={date.toISOString()}
              role="group"
              className={inMonth ? 'schedule-day' : 'schedule-day schedule-day--outside'}
              data-day={inMonth ? date.getDate() : undefined}
              aria-label={new Intl.DateTimeFormat(locale, { dateStyle: 'medium' }).format(date)}
            >
              <span className="schedule-day__number">{date.getDate()}</span>
              {items.map((o, i) => {
                const message = tidy(o.message);
                return (
                  <button
                    key={`${o.scheduleId}-${o.scheduledAt}-${i}`}
                    type="button"
                    className="schedule-occurrence"
                    title={`${clockOf(o.scheduledAt)} ${message}`}
                    onClick={() => props.onSelect(o.scheduleId)}
                  >
                    {message}
                  </button>
                );
              })}
            </div>
          );
        })}
      </div>
    </div>
  );
}

function historyNotes(t: T, o: HistoryOccurrence): string {
  const notes: string[] = [];
  if (o.attemptCount > 1) notes.push(t('schedule.attempts', { count: o.attemptCount }));
  if (o.verificationStatus !== 'verified') {
    notes.push(o.verificationStatus === 'unavailable' ? t('schedule.verificationStatus.unavailable') : t('schedule.verificationStatus.invalid'));
  }
  if (o.reason) notes.push(o.reason);
  return notes.join(' · ');
}

async function openMessage(roomId: string, eventId: string) {
  await emitAppEvent(kTaskThreadSelected, { roomId, eventId });
  await matrixApi.focusMainWindow();
}

function Details({ roomId, scheduleId, tidy }: { roomId: string; scheduleId: string | null; tidy: Tidy }) {
  const { t, i18n } = useTranslation('room');
  const schedules = useSchedules(roomId);
  const schedule: ScheduleRecord | null = schedules.data?.find((s) => s.id === scheduleId) ?? null;
  const history = useQuery({
    queryKey: windowKeys.history(roomId, scheduleId ?? ''),
    queryFn: () => scheduleApi.history(roomId, scheduleId ?? '', Date.now()),
    enabled: scheduleId !== null,
  });
  if (!schedule) return <p className="schedule-muted schedule-detail__prompt">{t('schedule.select')}</p>;
  const zoned = (iso: string | null) => formatTime(iso, i18n.language);
  const fields: [string, string][] = [
    [t('schedule.rule'), schedule.ruleSummary],
    [t('schedule.timezone'), schedule.timezone ?? 'UTC'],
    [t('schedule.nextRun'), zoned(schedule.nextRunAt)],
    [t('schedule.creator'), schedule.createdBy],
    [t('schedule.health'), schedule.health],
    [t('schedule.revision'), schedule.revision === null ? '-' : String(schedule.revision)],
  ];
  let entries;
  // A history that could not be read is not an empty one: it says so.
  if (history.isPending) entries = null;
  else if (history.isError) entries = <p role="alert" className="schedule-error">{t('schedule.historyFailed')}</p>;
  else if (history.data.length === 0) entries = <p className="schedule-muted">{t('schedule.historyEmpty')}</p>;
  else {
    entries = (
      <ul className="schedule-history">
        {history.data.map((o) => {
          const key = keyOf(kStatusKeys, o.status);
          const notes = historyNotes(t, o);
          return (
            <li key={o.id} data-occurrence-id={o.id}>
              <div className="schedule-row__meta">
                <span>{zoned(o.scheduledAt)}</span>
                <span className="schedule-status" data-status={o.status}>{key ? t(`schedule.occurrenceStatus.${key}`) : o.status}</span>
              </div>
              {notes ? <p className="schedule-muted">{notes}</p> : null}
              {o.eventId ? (
                <Button variant="link" size="xs" onClick={() => void openMessage(roomId, o.eventId!).catch(() => {})}>{t('schedule.openMessage')}</Button>
              ) : null}
            </li>
          );
        })}
      </ul>
    );
  }
  return (
    <div className="schedule-detail__content">
      <h2 className="schedule-message">{tidy(schedule.message)}</h2>
      <dl className="schedule-fields">
        {fields.map(([label, value]) => (
          <div key={label}><dt>{label}</dt><dd>{value}</dd></div>
        ))}
      </dl>
      <h3>{t('schedule.history')}</h3>
      {entries}
    </div>
  );
}
