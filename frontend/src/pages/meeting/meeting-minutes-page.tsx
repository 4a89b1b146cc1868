import { useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate, useParams } from 'react-router';
import { matrixApi } from '../../api/matrix-api';
import { writeClipboardText } from '../../api/shell-calls';
import { queries } from '../../data/queries';
import { RichText } from '../../ui/rich-text';
import styles from './meeting.module.css';
import { queryKeys } from '../../data/query-keys';

interface MinutesDocument {
  minutes: {
    title?: string;
    subject?: string;
    timeText?: string;
    participants?: { name?: string; role?: string }[];
    topics?: { title?: string }[];
    overview?: string;
    chapters?: { title?: string; detail?: string }[];
    decisions?: { title?: string; status?: string; detail?: string }[];
    actionItems?: { owner?: string; text?: string }[];
    markdown?: string;
  };
  meeting?: { startedAt?: string; createdAt?: string; code?: string; initiatorDisplayName?: string };
}

function readMinutes(value: unknown): MinutesDocument {
  const v = value as MinutesDocument | null;
  if (!v || typeof v !== 'object' || !v.minutes || typeof v.minutes !== 'object') {
    throw new Error('invalid Meeting minutes response');
  }
  return v;
}

/** "录音时长：约 1小时2分" reads as "1小时2分". */
export function recordingDuration(text: string | undefined): string {
  if (!text) return '-';
  return text.replace(/^\s*录音时长/, '').replace(/^\s*[:：]?\s*/, '').replace(/^约\s*/, '').trim() || '-';
}

const list = <T,>(items: T[] | undefined): T[] => (Array.isArray(items) ? items : []);
const two = (n: number) => String(n).padStart(2, '0');
const markdown = (body: string | undefined) => <RichText message={{ body: body ?? '', markdown: true }} />;

/** A finished meeting's minutes, rendered as a document. */
export function MeetingMinutesPage() {
  const { t, i18n } = useTranslation('workspaces');
  const { meetingId } = useParams();
  const navigate = useNavigate();
  const location = useLocation();
  const session = useQuery({ ...queries.session(), enabled: false });
  const config = useQuery({ ...queries.tamsiConfig(), enabled: session.data?.hasSession === true });
  const meeting = useQuery({ ...queries.effectiveMeetingConfig(config.data?.meeting ?? null), enabled: config.isSuccess });
  const origin = (meeting.data as { origin?: string } | undefined)?.origin ?? null;
  const minutes = useQuery({
    queryKey: queryKeys.meetingMinutes(origin, meetingId),
    queryFn: async () => readMinutes(await matrixApi.getMeetingMinutes(origin, meetingId)),
    enabled: origin !== null && meetingId !== undefined,
    retry: false,
    gcTime: 0,
  });
  const [copy, setCopy] = useState<'copied' | 'failed' | null>(null);
  useEffect(() => {
    if (copy === null) return undefined;
    const timer = setTimeout(() => setCopy(null), 1800);
    return () => clearTimeout(timer);
  }, [copy]);

  const back = () => {
    if ((location.state as { from?: string } | null)?.from) void navigate(-1);
    else void navigate('/meeting', { replace: true });
  };
  const failed = config.isError || meeting.isError || minutes.isError || (meeting.isSuccess && !origin) || !meetingId;
  const refresh = () => {
    void config.refetch();
    void meeting.refetch();
    void minutes.refetch();
  };

  const doc = minutes.data;
  const m = doc?.minutes;
  const when = doc?.meeting?.startedAt ?? doc?.meeting?.createdAt;
  const date = when && !Number.isNaN(new Date(when).getTime())
    ? new Intl.DateTimeFormat(i18n.language === 'zh-CN' ? 'zh-CN' : 'en', { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(when))
    : '-';
  const decisionTone = (status: string | undefined) =>
    status === 'consensus' || status === '已达成共识'
      ? styles.consensus
      : status === 'unresolved' || status === '尚未解决'
        ? styles.unresolved
        : styles.neutral;

  return (
    <div className={styles.page}>
      <button type="button" className={styles.link} onClick={back}>
        ← {t('meetingPage.back')}
      </button>
      {failed ? (
        <p className={styles.failed}>
          {t('meetingPage.minutesLoadFailed')}{' '}
          <button type="button" className={styles.link} onClick={refresh}>
            {t('minutesWindow.error.refresh')}
          </button>
        </p>
      ) : !m ? (
        <p>{t('meetingPage.minutesLoading')}</p>
      ) : (
        <article className={styles.document}>
          <header className={styles.documentHeader}>
            <div>
              <h1 className={styles.heading}>{m.title}</h1>
              {m.subject && <p className={styles.details}>{m.subject}</p>}
            </div>
            <button
              type="button"
              className="btn btn-outline btn-size-sm"
              onClick={() =>
                void writeClipboardText(m.markdown ?? '').then(
                  () => setCopy('copied'),
                  () => setCopy('failed'),
                )
              }
            >
              {copy === 'copied' ? `✓ ${t('meetingPage.copied')}` : t('meetingPage.copyMinutes')}
            </button>
            {copy !== null && (
              <span role="status">{copy === 'copied' ? t('meetingPage.copied') : t('meetingPage.copyFailed')}</span>
            )}
          </header>
          <dl className={styles.facts}>
            <dt>{t('meetingPage.minutesTime')}</dt>
            <dd>{date}</dd>
            <dt>{t('meetingPage.minutesDuration')}</dt>
            <dd>{recordingDuration(m.timeText)}</dd>
            <dt>{t('meetingPage.minutesMeetingNumber')}</dt>
            <dd>{doc.meeting?.code || '-'}</dd>
            <dt>{t('meetingPage.minutesOrganizer')}</dt>
            <dd>{doc.meeting?.initiatorDisplayName || '-'}</dd>
          </dl>
          <ul className={styles.counters}>
            {([
              ['minutesTopics', list(m.topics).length],
              ['minutesChapters', list(m.chapters).length],
              ['minutesDecisions', list(m.decisions).length],
              ['minutesActionItems', list(m.actionItems).length],
            ] as const).map(([label, count]) => (
              <li key={label}>
                <span className={styles.counterValue}>{count}</span> <span>{t(`meetingPage.${label}`)}</span>
              </li>
            ))}
          </ul>
          {list(m.participants).length > 0 && (
            <section aria-label={t('meetingPage.minutesParticipants')}>
              <h2>{t('meetingPage.minutesParticipants')}</h2>
              <ul className={styles.chips}>
                {list(m.participants).map((p, i) => (
                  <li key={i} title={p.role}>
                    <span className={styles.initials}>{[...(p.name ?? '')].slice(0, 2).join('')}</span>
                  </li>
                ))}
              </ul>
            </section>
          )}
          {list(m.topics).length > 0 && (
            <section aria-label={t('meetingPage.minutesTopics')}>
              <h2>
                {t('meetingPage.minutesTopics')}{' '}
                <span className={styles.count}>{t('meetingPage.minutesItemCount', { count: list(m.topics).length })}</span>
              </h2>
              <ol className={styles.cards}>
                {list(m.topics).map((topic, i) => (
                  <li key={i}>
                    <span className={styles.count}>ISSUE {two(i + 1)}</span> {topic.title}
                  </li>
                ))}
              </ol>
            </section>
          )}
          {m.overview && (
            <section aria-label={t('meetingPage.minutesOverview')}>
              <h2>{t('meetingPage.minutesOverview')}</h2>
              {markdown(m.overview)}
            </section>
          )}
          {list(m.chapters).length > 0 && (
            <section aria-label={t('meetingPage.minutesChapters')}>
              <h2>
                {t('meetingPage.minutesChapters')}{' '}
                <span className={styles.count}>{t('meetingPage.minutesChapterCount', { count: list(m.chapters).length })}</span>
              </h2>
              {list(m.chapters).map((chapter, i) => (
                <div key={i} className={styles.chapter}>
                  <h3>
                    {two(i + 1)} {chapter.title}
                  </h3>
                  {markdown(chapter.detail)}
                </div>
              ))}
            </section>
          )}
          {list(m.decisions).length > 0 && (
            <section aria-label={t('meetingPage.minutesDecisions')}>
              <h2>{t('meetingPage.minutesDecisions')}</h2>
              {list(m.decisions).map((decision, i) => (
                <div key={i} className={styles.chapter}>
                  <h3>
                    {decision.title}{' '}
                    {decision.status && (
                      <span className={[styles.pill, decisionTone(decision.status)].join(' ')}>
                        {t(`meetingPage.decisionStatus.${decision.status}` as 'meetingPage.decisionStatus.consensus', {
                          defaultValue: decision.status,
                        })}
                      </span>
                    )}
                  </h3>
                  {markdown(decision.detail)}
                </div>
              ))}
            </section>
          )}
          {list(m.actionItems).length > 0 && (
            <section aria-label={t('meetingPage.minutesActionItems')}>
              <h2>{t('meetingPage.minutesActionItems')}</h2>
              <ul className={styles.list}>
                {list(m.actionItems).map((item, i) => (
                  <li key={i} className={styles.chapter}>
                    <strong>{item.owner || '—'}</strong>
                    {markdown(item.text)}
                  </li>
                ))}
              </ul>
            </section>
          )}
        </article>
      )}
    </div>
  );
}
