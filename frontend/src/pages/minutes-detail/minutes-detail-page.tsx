// The minutes detail window: whether the read-only session for one meeting is ready, for whom and
// for how long. It tells the back end when it is ready and when the user asks for a refresh.
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../api/matrix-api';
import { Button } from '../../ui/button';
import { expiresInMinutes, sessionIdentity, type MinutesDetailPayload } from './detail-payload';
import './minutes-detail.css';

const post = (kind: 'ready' | 'requestRefresh') => void matrixApi.postMinutesDetailEvent(kind).catch(() => {});

export function MinutesDetailPage({ payload }: { payload: MinutesDetailPayload | null }) {
  const { t } = useTranslation('workspaces');
  const session = payload?.session ?? null;
  const minutes = session ? expiresInMinutes(session) : null;
  useEffect(() => {
    if (session) post('ready');
  }, [session]);
  return (
    <main className="minutes-detail" data-meeting={payload?.meetingId}>
      <div className="minutes-detail__column">
        <p className="minutes-detail__eyebrow">{t('minutesWindow.minutesDetailWindow.eyebrow')}</p>
        <h1 className="minutes-detail__title">{t('minutesWindow.minutesDetailWindow.title')}</h1>
        <p className={session ? 'minutes-detail__ready' : 'minutes-detail__failed'} role="status">
          {session ? t('minutesWindow.minutesDetailWindow.ready') : t('minutesWindow.minutesDetailWindow.failed')}
        </p>
        {payload && (
          <dl className="minutes-detail__card">
            <dt>{t('minutesWindow.minutesDetailWindow.meetingId')}</dt>
            <dd>{payload.meetingId}</dd>
            {session && (
              <>
                <dt>{t('minutesWindow.minutesDetailWindow.subject')}</dt>
                <dd>{sessionIdentity(session)}</dd>
                {minutes !== null && (
                  <>
                    <dt>{t('minutesWindow.minutesDetailWindow.expiresIn', { minutes })}</dt>
                    <dd>{session.meetingId}</dd>
                  </>
                )}
              </>
            )}
          </dl>
        )}
        <p className="minutes-detail__muted">{t('minutesWindow.minutesDetailWindow.placeholder')}</p>
        <div>
          <Button variant="outline" onClick={() => post('requestRefresh')}>
            {t('minutesWindow.minutesDetailWindow.requestRefresh')}
          </Button>
        </div>
      </div>
    </main>
  );
}
