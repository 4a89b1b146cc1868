// The meetings of the chosen space: filters, rows with their status and actions, and the pager.
import type { TFunction } from 'i18next';
import { AlertTriangle, Check, Circle, Clock, Loader2, Trash2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../ui/button';
import { DateField } from './date-field';
import { displayStatus, listDuration, shanghaiTime, type TimeFilter } from './model/format';
import { useMeetingTitle } from './model/title';
import type { MeetingSummary } from './model/types';
import { MinutesDialog } from './minutes-dialog';
import { kDefaultFilters, pageCount, type MeetingsControl, type StatusFilter } from './use-meetings';
import { Select } from '../../ui/select';

const kSearchDelayMs = 300;
const kStatuses: StatusFilter[] = ['all', 'recording', 'processing', 'completed', 'attention_required'];
const kTimes: [TimeFilter, 'today' | 'yesterday' | 'last14Days' | 'last30Days' | 'custom'][] = [
  ['today', 'today'], ['yesterday', 'yesterday'], ['last-14-days', 'last14Days'], ['last-30-days', 'last30Days'], ['custom', 'custom'],
];
export const kRowActions = ['resume', 'takeover', 'retry_stop', 'retry_realtime', 'retry_transcript', 'projection_retry', 'recover_audio'];

/** The actions a row offers: the workflow's known ones, only "recover_audio" when it is offered. */
export function rowActions(m: MeetingSummary, recordingHere: boolean): string[] {
  const offered = (m.workflow?.availableActions ?? []).filter((a) => kRowActions.includes(a));
  if (offered.includes('recover_audio')) return ['recover_audio'];
  return offered.filter((a) => !(a === 'takeover' && recordingHere));
}

/** The text of a status; a status the window has no text for is shown as the service names it. */
export const statusText = (t: TFunction<'workspaces'>, status: string) =>
  t([`minutesWindow.status.${status}`, 'minutesWindow.status.fallback'] as unknown as 'minutesWindow.status.fallback', { status });

/** The label of a workflow action; an unknown action is shown by its name. */
export const actionText = (t: TFunction<'workspaces'>, action: string) =>
  t([`minutesWindow.actions.${action}`, 'minutesWindow.actions.fallback'] as unknown as 'minutesWindow.actions.fallback', { action });

function StatusIcon({ status }: { status: string }) {
  if (status === 'completed') return <Check size={14} aria-hidden />;
  if (status === 'recording' || status === 'initializing') return <span className="minutes-dot" aria-hidden />;
  if (status === 'stopping' || status === 'processing') return <Loader2 size={14} className="minutes-spin" aria-hidden />;
  if (status === 'failed' || status === 'attention_required' || status === 'usable_attention') return <AlertTriangle size={14} className="minutes-status-alert" aria-hidden />;
  if (status === 'pending') return <Clock size={14} aria-hidden />;
  return <Circle size={14} aria-hidden />;
}

export interface MeetingsListProps {
  list: MeetingsControl;
  readOnly: boolean;
  /** A space switch runs: the search, the filters and the reloads wait for it. */
  switching: boolean;
  busyAction: string | null;
  stopping: string | null;
  recordingHere: (meetingId: string) => boolean;
  onOpen: (m: MeetingSummary) => void;
  onAction: (m: MeetingSummary, action: string) => void;
  onStop: (m: MeetingSummary) => void;
  onDelete: (m: MeetingSummary) => Promise<void>;
}

export function MeetingsList({ list, readOnly, switching, busyAction, stopping, recordingHere, onOpen, onAction, onStop, onDelete }: MeetingsListProps) {
  const { t } = useTranslation('workspaces');
  const titleOf = useMeetingTitle();
  const [keyword, setKeyword] = useState(list.filters.keyword);
  const [deleting, setDeleting] = useState<MeetingSummary | null>(null);
  const [deleteRunning, setDeleteRunning] = useState(false);
  const { filters } = list;
  const filtersRef = useRef(filters);
  useEffect(() => {
    filtersRef.current = filters;
  });
  useEffect(() => {
    if (keyword === filtersRef.current.keyword) return;
    const timer = setTimeout(() => list.applyFilters({ ...filtersRef.current, keyword }), kSearchDelayMs);
    return () => clearTimeout(timer);
  }, [keyword, list]);

  const pages = pageCount(list.total, list.page, list.hasMore);
  const customValid = filters.customStart !== '' && filters.customEnd !== '' && filters.customStart <= filters.customEnd;
  const filtered = filters.keyword !== '' || filters.status !== 'all' || filters.time !== kDefaultFilters.time;

  return (
    <section className="minutes-list" aria-label={t('minutesWindow.title')}>
      <fieldset className="minutes-filters" disabled={switching}>
        <input
          type="search"
          aria-label={t('minutesWindow.list.searchPlaceholder')}
          placeholder={t('minutesWindow.list.searchPlaceholder')}
          value={keyword}
          onChange={(e) => setKeyword(e.target.value)}
        />
        <Select
          aria-label={t('minutesWindow.list.statusFilter')}
          value={filters.status}
          onChange={(e) => list.applyFilters({ ...filters, status: e.target.value as StatusFilter })}
        >
          {kStatuses.map((s) => (
            <option key={s} value={s}>
              {s === 'all' ? t('minutesWindow.list.status.all') : t(`minutesWindow.status.${s}`)}
            </option>
          ))}
        </Select>
        <Select
          aria-label={t('minutesWindow.list.timeFilter')}
          value={filters.time}
          onChange={(e) => {
            const time = e.target.value as TimeFilter;
            if (time === 'custom') list.setFilters({ ...filters, time });
            else list.applyFilters({ ...filters, time });
          }}
        >
          {kTimes.map(([value, key]) => (
            <option key={value} value={value}>
              {t(`minutesWindow.list.time.${key}`)}
            </option>
          ))}
        </Select>
        {filters.time === 'custom' && (
          <>
            <DateField
              label={t('minutesWindow.list.time.startDate')}
              value={filters.customStart}
              onChange={(date) => list.setFilters({ ...filters, customStart: date })}
            />
            <DateField
              label={t('minutesWindow.list.time.endDate')}
              value={filters.customEnd}
              onChange={(date) => list.setFilters({ ...filters, customEnd: date })}
            />
            <Button size="sm" disabled={!customValid} onClick={() => list.applyFilters(filters)}>
              {t('minutesWindow.list.time.apply')}
            </Button>
          </>
        )}
        <Button size="sm" variant="ghost" onClick={() => void list.load(1, filters)}>
          {t('minutesWindow.refresh')}
        </Button>
        {filtered && (
          <Button
            size="sm"
            variant="ghost"
            onClick={() => {
              setKeyword('');
              list.applyFilters(kDefaultFilters);
            }}
          >
            {t('minutesWindow.list.clearFilters')}
          </Button>
        )}
      </fieldset>
      {readOnly && <p className="minutes-muted">{t('minutesWindow.readOnly')}</p>}
      {list.loading && list.rows.length === 0 ? (
        <p className="minutes-muted minutes-empty" role="status">
          {t('menu.minutesMeetingsLoading')}
        </p>
      ) : list.rows.length === 0 ? (
        <div className="minutes-empty">
          <p>{filtered ? t('minutesWindow.list.filteredEmpty') : t('menu.minutesMeetingsEmpty')}</p>
          <p className="minutes-muted">
            {filtered ? t('minutesWindow.list.filteredEmptyDescription') : t('minutesWindow.list.emptyDescription')}
          </p>
        </div>
      ) : (
        <ul className="minutes-rows">
          {/* The column heads of the wide layout. */}
          <li className="minutes-row minutes-row--head" aria-hidden="true">
            <span>{t('minutesWindow.list.titleColumn')}</span>
            <span>{t('minutesWindow.list.createdAt')}</span>
            <span>{t('minutesWindow.list.duration')}</span>
            <span>{t('minutesWindow.list.creator')}</span>
            <span />
          </li>
          {list.rows.map((m) => {
            const status = displayStatus(m);
            const actions = rowActions(m, recordingHere(m.meetingId));
            const stoppable = !readOnly && status === 'recording';
            return (
              <li key={m.meetingId} className="minutes-row" data-meeting={m.meetingId}>
                <div className="minutes-row__main">
                  <div className="minutes-row__heading">
                    <button type="button" className="minutes-row__title" onClick={() => onOpen(m)}>
                      {titleOf(m.title)}
                    </button>
                    <span className="minutes-row__status">
                      <StatusIcon status={status} />
                      {statusText(t, status)}
                    </span>
                  </div>
                  <p className="minutes-muted minutes-row__excerpt">{m.summaryExcerpt || t('minutesWindow.list.noSummary')}</p>
                  {m.workflow?.errorCode && <span className="minutes-warn">{m.workflow.errorCode}</span>}
                  {/* The row's actions stay in its title column: however many there are, every
                      row keeps the list's columns. */}
                  {(actions.length > 0 || stoppable) && (
                    <div className="minutes-row__actions">
                      {actions.map((a) => (
                        <Button key={a} size="xs" variant="outline" disabled={readOnly || busyAction !== null} onClick={() => onAction(m, a)}>
                          {actionText(t, a)}
                        </Button>
                      ))}
                      {stoppable && (
                        <Button size="xs" variant="destructive" disabled={stopping === m.meetingId} onClick={() => onStop(m)}>
                          {stopping === m.meetingId ? <Loader2 size={12} className="minutes-spin" aria-hidden /> : null}
                          {t('minutesWindow.stop')}
                        </Button>
                      )}
                    </div>
                  )}
                </div>
                <span className="minutes-row__cell">{shanghaiTime(m.createdAt, 'zh-CN')}</span>
                <span className="minutes-row__cell">{listDuration(m.durationMs)}</span>
                <span className="minutes-row__cell">{m.initiatorName || '—'}</span>
                <span className="minutes-row__delete">
                  {!readOnly && status !== 'recording' && status !== 'stopping' && (
                    <Button
                      size="icon-xs"
                      variant="ghost"
                      aria-label={t('minutesWindow.list.delete', { title: titleOf(m.title) })}
                      onClick={() => setDeleting(m)}
                    >
                      <Trash2 size={14} aria-hidden />
                    </Button>
                  )}
                </span>
              </li>
            );
          })}
        </ul>
      )}
      <footer className="minutes-pager">
        <span className="minutes-muted">
          {list.total !== null ? t('minutesWindow.list.total', { count: list.total }) : t('minutesWindow.list.loaded', { count: list.rows.length })}
        </span>
        <Button size="sm" variant="ghost" disabled={list.page <= 1} onClick={() => list.goToPage(list.page - 1)}>
          {t('minutesWindow.list.prevPage')}
        </Button>
        <span>{t('minutesWindow.list.pageStatus', { page: list.page, total: pages })}</span>
        <Button size="sm" variant="ghost" disabled={list.page >= pages} onClick={() => list.goToPage(list.page + 1)}>
          {t('minutesWindow.list.nextPage')}
        </Button>
      </footer>
      <MinutesDialog
        open={deleting !== null}
        title={t('minutesWindow.list.deleteTitle')}
        description={deleting ? t('minutesWindow.list.deleteDescription', { title: titleOf(deleting.title) }) : ''}
        onClose={() => setDeleting(null)}
      >
        <div className="minutes-dialog__buttons">
          <Button variant="outline" onClick={() => setDeleting(null)}>
            {t('minutesWindow.cancel')}
          </Button>
          <Button
            variant="destructive"
            disabled={deleteRunning}
            onClick={() => {
              if (!deleting) return;
              setDeleteRunning(true);
              void onDelete(deleting).finally(() => {
                setDeleteRunning(false);
                setDeleting(null);
              });
            }}
          >
            {deleteRunning ? t('minutesWindow.list.deleting') : t('minutesWindow.list.deleteConfirm')}
          </Button>
        </div>
      </MinutesDialog>
    </section>
  );
}
