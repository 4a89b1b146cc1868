// The insight tab: what related earlier listening notes say about this one, generated on request.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../api/matrix-api';
import { Button } from '../../ui/button';
import { GeneratingSkeleton } from './generating-skeleton';
import { MinutesMarkdownBlocks } from './markdown-view';
import type { MeetingDetail } from './model/detail';
import { isObject } from './model/types';
import { relativeTime } from '../../shared/relative-time';
import { useMinuteClock } from '../../shared/use-minute-clock';

export function InsightTab({ detail, onError, onReload }: { detail: MeetingDetail; onError: (e: unknown) => void; onReload: () => void }) {
  const { t, i18n } = useTranslation('workspaces');
  const now = useMinuteClock();
  const [running, setRunning] = useState(false);
  const [noCandidate, setNoCandidate] = useState(false);
  const insight = detail.insight && detail.insight.markdown.trim() ? detail.insight : null;
  const generatedMs = insight?.generatedAt ? Date.parse(insight.generatedAt) : NaN;
  const generated = Number.isNaN(generatedMs) ? null : generatedMs;
  const generate = async () => {
    setRunning(true);
    try {
      const raw = await matrixApi.generateMinutesMeetingInsight(detail.meeting.meetingId);
      if (isObject(raw) && raw.status === 'no_candidate') setNoCandidate(true);
      else onReload();
    } catch (error) {
      onError(error);
    } finally {
      setRunning(false);
    }
  };
  return (
    <div className="minutes-insight">
      <Button size="sm" variant="outline" disabled={running} onClick={() => void generate()}>
        {insight ? t('minutesWindow.detail.regenerate') : t('minutesWindow.detail.generateInsight')}
      </Button>
      {running && !insight && <GeneratingSkeleton text={t('minutesWindow.detail.insightGenerating')} />}
      {insight ? (
        <>
          {insight.stale && <p className="minutes-warn">{t('minutesWindow.detail.insightStale')}</p>}
          {generated !== null && (
            <p className="minutes-muted">{t('minutesWindow.detail.generatedAt', { time: relativeTime(generated, now, i18n.language) })}</p>
          )}
          <MinutesMarkdownBlocks markdown={insight.markdown} empty={t('minutesWindow.detail.insightEmpty')} />
        </>
      ) : (
        !running && <p className="minutes-muted minutes-empty">{noCandidate ? t('minutesWindow.detail.insightNoCandidate') : t('minutesWindow.detail.insightEmpty')}</p>
      )}
    </div>
  );
}
