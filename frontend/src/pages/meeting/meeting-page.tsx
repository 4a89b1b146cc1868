import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router';
import type { OpenMeetingWindowRequestInput } from '../../api/contract.generated';
import { matrixApi } from '../../api/matrix-api';
import { queries } from '../../data/queries';
import {
  meetingTitle,
  mergeRecords,
  minutesAction,
  minutesLine,
  readMeetingRecords,
  readMinutesStatus,
  type MeetingRecord,
  type MeetingRecords,
} from './meeting-records';
import styles from './meeting.module.css';
import { Spinner } from '../../ui/spinner';
import { SyncMinutesDialog } from './sync-dialog';

const kPollMs = 3000;

function useMeetingOrigin() {
  const session = useQuery({ ...queries.session(), enabled: false });
  const signedIn = session.data?.hasSession === true;
  const config = useQuery({ ...queries.tamsiConfig(), enabled: signedIn });
  const meeting = useQuery({
    ...queries.effectiveMeetingConfig(config.data?.meeting ?? null),
    enabled: signedIn && config.isSuccess,
  });
  const origin = (meeting.data as { origin?: string } | undefined)?.origin ?? null;
  return { signedIn, config, meeting, origin };
}

function formatDate(when: string | null | undefined, language: string): string {
  if (!when) return '';
  const date = new Date(when);
  if (Number.isNaN(date.getTime())) return '';
  return new Intl.DateTimeFormat(language === 'zh-CN' ? 'zh-CN' : 'en', {
    dateStyle: 'medium',
    timeStyle: 'short',
  }).format(date);
}

interface RowProps {
  record: MeetingRecord;
  busy: boolean;
  onJoin: (joinUrl: string) => void;
  onRetry: (record: MeetingRecord) => void;
  onSync: (record: MeetingRecord) => void;
}

function MeetingRow({ record, busy, onJoin, onRetry, onSync }: RowProps) {
  const { t, i18n } = useTranslation('workspaces');
  const navigate = useNavigate();
  const location = useLocation();
  const line = minutesLine(record);
  const action = minutesAction(record);
  const finished = record.status === 'ended' || record.status === 'expired';
  const statusText = {
    created: t('meetingPage.statusCreated'),
    active: t('meetingPage.statusActive'),
    ended: t('meetingPage.statusEnded'),
    expired: t('meetingPage.statusExpired'),
  }[record.status];
  const details = (
    <p className={styles.details}>
      {[
        t('meetingPage.startedAt', { date: formatDate(record.startedAt ?? record.createdAt, i18n.language) }),
        record.status === 'ended' && record.endedAt
          ? t('meetingPage.endedAt', { date: formatDate(record.endedAt, i18n.language) })
          : null,
        finished && record.initiatorDisplayName ? t('meetingPage.organizer', { name: record.initiatorDisplayName }) : null,
        t('meetingPage.participantCount', { count: record.participantCount ?? 0 }),
      ]
        .filter(Boolean)
        .join(' · ')}
    </p>
  );
  const organizer =
    !finished && record.initiatorDisplayName ? (
      <p className={styles.details}>{t('meetingPage.organizer', { name: record.initiatorDisplayName })}</p>
    ) : null;
  let minutes = null;
  if (line) {
    const text =
      line.kind === 'overview' || line.kind === 'failure'
        ? line.text
        : {
            missing: t('meetingPage.minutesMissing'),
            noTranscript: t('meetingPage.minutesNoTranscript'),
            unavailable: t('meetingPage.minutesUnavailable'),
            pending: t('meetingPage.minutesPending'),
            genericFailure: t('meetingPage.minutesFailed'),
          }[line.kind];
    const tone =
      line.kind === 'failure' || line.kind === 'genericFailure'
        ? styles.failed
        : line.kind === 'missing' || line.kind === 'noTranscript'
          ? styles.warning
          : undefined;
    minutes = <p className={[styles.minutes, tone].filter(Boolean).join(' ')}>{text}</p>;
  }
  const host = record.hostedByMe === true;
  return (
    <li className={styles.row} data-meeting-id={record.id}>
      <div className={styles.rowMain}>
        <div className={styles.rowTitle}>
          <span className={styles.name}>{meetingTitle(record)}</span>
          {host && (
            <span className={styles.crown} title={t('meetingPage.hostedByMe')}>
              ♛
            </span>
          )}
          <span className={styles.badge}>{statusText}</span>
        </div>
        {finished ? (
          <>
            {minutes}
            {details}
          </>
        ) : (
          <>
            {details}
            {minutes}
            {organizer}
          </>
        )}
      </div>
      <div className={styles.rowActions}>
        {record.joinUrl && (
          <button type="button" className="btn btn-default btn-size-sm" disabled={busy} onClick={() => onJoin(record.joinUrl!)}>
            {t('meetingPage.join')}
          </button>
        )}
        {action === 'view' && (
          <button
            type="button"
            className="btn btn-outline btn-size-sm"
            onClick={() => void navigate(`/meeting/minutes/${encodeURIComponent(record.id)}`, { state: { from: location.pathname } })}
          >
            {t('meetingPage.viewNow')}
          </button>
        )}
        {action === 'processing' && (
          <button type="button" className="btn btn-outline btn-size-sm" disabled>
            {t('meetingPage.processing')}
          </button>
        )}
        {action === 'retry' && (
          <button
            type="button"
            className="btn btn-outline btn-size-sm"
            disabled={!host}
            title={host ? undefined : t('meetingPage.retryForbidden')}
            onClick={() => onRetry(record)}
          >
            {t('meetingPage.retry')}
          </button>
        )}
        {action === 'sync' && (
          <button
            type="button"
            className="btn btn-outline btn-size-sm"
            disabled={!host}
            title={host ? undefined : t('meetingPage.syncForbidden')}
            onClick={() => onSync(record)}
          >
            {t('meetingPage.syncMinutes')}
          </button>
        )}
      </div>
    </li>
  );
}

/** Start or join an online meeting, and the user's ongoing and past meetings. */
export function MeetingPage() {
  const { t } = useTranslation('workspaces');
  const client = useQueryClient();
  const { signedIn, config, meeting, origin } = useMeetingOrigin();
  const [records, setRecords] = useState<MeetingRecords | null>(null);
  const [loading, setLoading] = useState(false);
  const [loadingMore, setLoadingMore] = useState(false);
  const [error, setError] = useState(false);
  const [opening, setOpening] = useState(false);
  const [openFailed, setOpenFailed] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [syncing, setSyncing] = useState<MeetingRecord | null>(null);
  const generation = useRef(0);

  const load = useCallback(async () => {
    if (!origin) return;
    const mine = ++generation.current;
    setLoading(true);
    try {
      const answer = readMeetingRecords(await matrixApi.getMeetingRecords(origin, null));
      if (mine !== generation.current) return;
      setRecords(answer);
      setError(false);
    } catch {
      if (mine === generation.current) setError(true);
    } finally {
      if (mine === generation.current) setLoading(false);
    }
  }, [origin]);

  useEffect(() => {
    // Started after the render that changed the origin; leaving drops the answer of a running load.
    const start = setTimeout(() => void load(), 0);
    return () => {
      clearTimeout(start);
      generation.current += 1;
    };
  }, [load]);

  // Pending minutes are asked after every few seconds; a finished one reloads the lists.
  const pending = [...(records?.ongoing ?? []), ...(records?.history ?? [])].filter((r) => r.minutesState === 'pending');
  const pendingKey = pending.map((r) => r.id).join(',');
  useEffect(() => {
    if (!origin || pendingKey === '') return undefined;
    let stopped = false;
    const poll = async () => {
      const ids = pendingKey.split(',');
      const answers = await Promise.all(
        ids.map((id) => matrixApi.getMeetingMinutesStatus(origin, id).then(readMinutesStatus, () => null)),
      );
      if (stopped) return;
      const done = new Map<string, NonNullable<ReturnType<typeof readMinutesStatus>>>();
      answers.forEach((status, i) => {
        if (status && status.state !== 'pending') done.set(ids[i], status);
      });
      if (done.size === 0) return;
      if ([...done.values()].some((s) => s.state === 'completed')) {
        try {
          const fresh = readMeetingRecords(await matrixApi.getMeetingRecords(origin, null));
          if (!stopped) setRecords((current) => (current ? mergeRecords(current, fresh) : fresh));
        } catch {
          // The next round asks again.
        }
      }
      if (stopped) return;
      const settle = (r: MeetingRecord): MeetingRecord => {
        const s = done.get(r.id);
        return s && r.minutesState === 'pending'
          ? { ...r, minutesState: s.state, minutesImportRetryable: s.retryable, minutesSyncEligible: false }
          : r;
      };
      setRecords((current) =>
        current ? { ...current, ongoing: current.ongoing.map(settle), history: current.history.map(settle) } : current,
      );
    };
    void poll();
    const timer = setInterval(() => void poll(), kPollMs);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [origin, pendingKey]);

  const open = async (request: OpenMeetingWindowRequestInput) => {
    if (opening) return;
    setOpening(true);
    setOpenFailed(false);
    try {
      await matrixApi.openMeetingWindow(request);
    } catch {
      setOpenFailed(true);
    } finally {
      setOpening(false);
    }
  };

  const [refreshing, setRefreshing] = useState(false);
  const refresh = async () => {
    if (refreshing) return;
    setRefreshing(true);
    try {
      if (config.isError) await client.invalidateQueries({ queryKey: queries.tamsiConfig().queryKey });
      else if (!origin) await meeting.refetch();
      else await load();
    } finally {
      setRefreshing(false);
    }
  };

  const loadMore = async () => {
    if (!origin || !records?.nextHistoryCursor || loadingMore) return;
    const cursor = records.nextHistoryCursor;
    setLoadingMore(true);
    try {
      const page = readMeetingRecords(await matrixApi.getMeetingRecords(origin, cursor));
      setRecords((current) =>
        current && current.nextHistoryCursor === cursor
          ? { ...current, history: [...current.history, ...page.history], nextHistoryCursor: page.nextHistoryCursor }
          : current,
      );
    } catch {
      setError(true);
    } finally {
      setLoadingMore(false);
    }
  };

  /** The meeting's notes are being made now: its row shows "Processing" and polling takes it up. */
  const markPending = (id: string) => {
    const mark = (r: MeetingRecord): MeetingRecord =>
      r.id === id ? { ...r, minutesState: 'pending', minutesImportRetryable: false, minutesSyncEligible: false } : r;
    setRecords((current) =>
      current ? { ...current, ongoing: current.ongoing.map(mark), history: current.history.map(mark) } : current,
    );
  };

  const retry = async (record: MeetingRecord) => {
    if (!origin) return;
    try {
      await matrixApi.retryMeetingMinutes(origin, record.id);
      markPending(record.id);
    } catch {
      setError(true);
    }
  };

  const ongoing = records?.ongoing ?? [];
  const shownOngoing = expanded ? ongoing : ongoing.slice(0, 2);
  const rowProps = { busy: opening, onJoin: (joinUrl: string) => void open({ mode: 'join', joinUrl }), onRetry: (r: MeetingRecord) => void retry(r), onSync: setSyncing };

  return (
    <div className={styles.page}>
      <h1 className={styles.heading}>{t('meetingPage.title')}</h1>
      {openFailed && (
        <p role="alert" className={styles.failed}>
          {t('menu.meetingOpenFailed')}
        </p>
      )}
      <div className={styles.columns}>
        <div className={styles.card}>
          <button
            type="button"
            className={styles.big}
            disabled={opening}
            onClick={() => void open({ mode: 'create', source: 'outside_room' })}
          >
            {t('meetingPage.start')}
          </button>
          <button type="button" className={styles.big} disabled={opening} onClick={() => void open({ mode: 'join_home' })}>
            {t('meetingPage.join')}
          </button>
        </div>
        {signedIn && (
          <div className={styles.records}>
            <div className={styles.recordsHeader}>
              <button
                type="button"
                className={styles.refresh}
                aria-label={t('meetingPage.refresh')}
                title={t('meetingPage.refresh')}
                aria-busy={refreshing || undefined}
                disabled={loading || refreshing || loadingMore}
                onClick={() => void refresh()}
              >
                <span className={refreshing ? styles.spinning : undefined} aria-hidden="true">⟳</span>
              </button>
            </div>
            {records === null && (loading || config.isPending || meeting.isPending) && !config.isError && (
              <div className={styles.loading}>
                <Spinner label={t('meetingPage.loading')} />
                <span aria-hidden="true">{t('meetingPage.loading')}</span>
              </div>
            )}
            {(error || config.isError || meeting.isError) && <p className={styles.failed}>{t('meetingPage.loadFailed')}</p>}
            {records && (
              <>
                <section aria-label={t('meetingPage.ongoing')}>
                  <h2>
                    {t('meetingPage.ongoing')} <span className={styles.count}>{ongoing.length}</span>
                  </h2>
                  {ongoing.length === 0 ? (
                    <p className={styles.empty}>{t('meetingPage.noOngoing')}</p>
                  ) : (
                    <ul className={styles.list}>
                      {shownOngoing.map((r) => (
                        <MeetingRow key={r.id} record={r} {...rowProps} />
                      ))}
                    </ul>
                  )}
                  {ongoing.length > 2 && (
                    <button type="button" className={styles.link} onClick={() => setExpanded((e) => !e)}>
                      {expanded ? t('meetingPage.collapse') : t('meetingPage.expandMore', { count: ongoing.length - 2 })}
                    </button>
                  )}
                </section>
                <section aria-label={t('meetingPage.history')}>
                  <h2>{t('meetingPage.history')}</h2>
                  {records.history.length === 0 ? (
                    <p className={styles.empty}>{t('meetingPage.noHistory')}</p>
                  ) : (
                    <ul className={styles.list}>
                      {records.history.map((r) => (
                        <MeetingRow key={r.id} record={r} {...rowProps} />
                      ))}
                    </ul>
                  )}
                  {records.nextHistoryCursor !== null && (
                    <button type="button" className={styles.link} disabled={loadingMore} onClick={() => void loadMore()}>
                      {loadingMore ? t('meetingPage.loading') : t('meetingPage.loadMore')}
                    </button>
                  )}
                </section>
              </>
            )}
          </div>
        )}
      </div>
      {syncing && origin ? (
        <SyncMinutesDialog origin={origin} meetingId={syncing.id} onClose={() => setSyncing(null)} onSynced={() => markPending(syncing.id)} />
      ) : null}
    </div>
  );
}
