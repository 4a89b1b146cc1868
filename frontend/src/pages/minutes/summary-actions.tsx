// The summary tab's own actions: copy the minutes, share a read-only link, and regenerate the
// minutes with an edited background.
import { Check } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../api/matrix-api';
import { copyTextToClipboard } from '../../bootstrap/external';
import { Button } from '../../ui/button';
import { formalMinutes, minutesText, type MeetingDetail } from './model/detail';
import { MinutesDialog } from './minutes-dialog';

const kBackgroundMax = 4000;
const kCopiedMs = 1800;

export function SummaryActions({
  detail,
  onError,
  onAccepted,
  errorText,
}: {
  detail: MeetingDetail;
  onError: (error: unknown) => void;
  onAccepted: (text: string) => void;
  errorText: (error: unknown) => string;
}) {
  const { t } = useTranslation('workspaces');
  const { t: tCommon } = useTranslation('common');
  const [copied, setCopied] = useState(false);
  const [linkCopied, setLinkCopied] = useState(false);
  const [share, setShare] = useState<{ url: string; expiresAt: string } | 'creating' | null>(null);
  const [regenerating, setRegenerating] = useState(false);
  const [background, setBackground] = useState(detail.background);
  const [dialogError, setDialogError] = useState<unknown>(null);
  const [running, setRunning] = useState(false);
  const m = detail.meeting;
  const copyText = minutesText(detail);
  const artifactVersion = detail.artifacts.minutes?.artifactVersion ?? null;

  const copy = async () => {
    try {
      await copyTextToClipboard(copyText);
      setCopied(true);
      setTimeout(() => setCopied(false), kCopiedMs);
    } catch (error) {
      onError(error);
    }
  };
  const copyLink = async (url: string) => {
    try {
      await copyTextToClipboard(url);
      setLinkCopied(true);
      setTimeout(() => setLinkCopied(false), kCopiedMs);
    } catch (error) {
      onError(error);
    }
  };
  const openShare = async () => {
    if (share !== null) return;
    setShare('creating');
    try {
      const { url, expiresAt } = await matrixApi.shareMinutesMeetingSummary(m.meetingId);
      if (!url) throw new Error(t('minutesWindow.error.fallback'));
      setShare({ url, expiresAt });
    } catch (error) {
      setShare(null);
      onError(error);
    }
  };
  const regenerate = async () => {
    if (artifactVersion === null) return;
    setRunning(true);
    setDialogError(null);
    try {
      let revision = m.revision;
      if (background.trim() !== detail.background) {
        const saved = await matrixApi.updateMinutesMeetingContext(m.meetingId, m.revision, null, background.trim());
        revision = saved.revision;
      }
      await matrixApi.regenerateMinutesArtifact(m.meetingId, 'minutes', revision, artifactVersion);
      setRegenerating(false);
      onAccepted(t('minutesWindow.detail.regenerationAccepted'));
    } catch (error) {
      setDialogError(error);
      onError(error);
    } finally {
      setRunning(false);
    }
  };

  return (
    <>
      <Button size="sm" variant="outline" disabled={!copyText} onClick={() => void copy()}>
        {copied ? <Check size={14} role="img" aria-label={tCommon('copied')} /> : t('minutesWindow.detail.copy')}
      </Button>
      <Button size="sm" variant="outline" disabled={formalMinutes(detail) === null} onClick={() => void openShare()}>
        {t('minutesWindow.detail.share')}
      </Button>
      <Button
        size="sm"
        variant="outline"
        disabled={artifactVersion === null}
        onClick={() => {
          setBackground(detail.background);
          setDialogError(null);
          setRegenerating(true);
        }}
      >
        {t('minutesWindow.detail.regenerate')}
      </Button>
      {share === 'creating' && <span className="minutes-muted" role="status">{t('minutesWindow.detail.shareCreating')}</span>}
      {share !== null && share !== 'creating' && (
        <span className="minutes-share">
          <input readOnly aria-label={t('minutesWindow.detail.shareLink')} value={share.url} />
          <Button size="sm" variant="ghost" onClick={() => void copyLink(share.url)}>
            {linkCopied ? <Check size={14} role="img" aria-label={tCommon('copied')} /> : t('minutesWindow.detail.copyShareLink')}
          </Button>
          <span className="minutes-muted">{t('minutesWindow.detail.shareExpires', { date: share.expiresAt.slice(0, 10) })}</span>
        </span>
      )}
      <MinutesDialog
        open={regenerating}
        title={t('minutesWindow.detail.regenerate_minutes')}
        description={t('minutesWindow.detail.regenerationBackgroundDescription')}
        onClose={() => !running && setRegenerating(false)}
      >
        <label className="minutes-section-title" htmlFor="minutes-regenerate-background">
          {t('minutesWindow.detail.regenerationBackgroundLabel')}
        </label>
        <textarea
          id="minutes-regenerate-background"
          rows={6}
          maxLength={kBackgroundMax}
          value={background}
          onChange={(e) => setBackground(e.target.value)}
        />
        <span className="minutes-muted">{background.length}/4000</span>
        {dialogError !== null && (
          <p className="minutes-error-text" role="alert">
            {errorText(dialogError)}
          </p>
        )}
        <div className="minutes-dialog__buttons">
          <Button variant="outline" disabled={running} onClick={() => setRegenerating(false)}>
            {t('minutesWindow.detail.cancel')}
          </Button>
          <Button disabled={running} onClick={() => void regenerate()}>
            {t('minutesWindow.detail.confirmRegeneration')}
          </Button>
        </div>
      </MinutesDialog>
    </>
  );
}
