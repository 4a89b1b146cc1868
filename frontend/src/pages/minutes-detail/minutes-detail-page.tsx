// The minutes detail window's content: which meeting it shows and under which minutes identity.
// The web session stays in the page's memory; it is never shown.
import { useTranslation } from 'react-i18next';
import { signedInAs, type MinutesDetailPayload } from './detail-payload';
import './minutes-detail.css';

export function MinutesDetailPage({ payload }: { payload: MinutesDetailPayload | null }) {
  const { t } = useTranslation('workspaces');
  return (
    <main className="minutes-detail" aria-busy={payload === null}>
      <h1 className="minutes-detail__title">{t('minutesDetail.title')}</h1>
      {payload === null ? (
        <p className="minutes-detail__muted" role="status">
          {t('minutesDetail.waiting')}
        </p>
      ) : (
        <section className="minutes-detail__card" data-meeting={payload.meetingId}>
          <h2 className="minutes-detail__meeting">{t('minutesDetail.meeting', { id: payload.meetingId })}</h2>
          <p>{t('minutesDetail.signedInAs', { who: signedInAs(payload.session) })}</p>
          <p className="minutes-detail__muted">{t('minutesDetail.workspace', { id: payload.session.workspaceId })}</p>
        </section>
      )}
    </main>
  );
}
