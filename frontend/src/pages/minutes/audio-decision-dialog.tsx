// The irreversible audio decisions of a meeting whose recording could not be fully recovered:
// keep the playable parts (truncate) or give up on recovering the audio (abandon).
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../ui/button';
import { minutesApi } from './api/minutes-api';
import { windowFailure } from './model/errors';
import { clock } from './model/format';
import type { MinutesAudioPreviewData } from '../../api/contract.generated';
import { isObject, num } from './model/types';
import type { MeetingDetail } from './model/detail';
import { MinutesDialog } from './minutes-dialog';

export interface TruncationPreview {
  previewRevision: number;
  previewHash: string;
  estimatedPlayableDurationMs: number;
  includedPartCount: number;
  discardedPartNumbers: number[];
}

/** The decision being confirmed, with the revisions it was opened under. */
export type AudioDecision =
  | { kind: 'truncate'; revision: number; settlementRevision: number; preview: TruncationPreview }
  | { kind: 'abandon'; revision: number; settlementRevision: number };

/** The audio settlement's revision, 0 when the detail carries none. */
export function settlementRevisionOf(detail: MeetingDetail): number {
  const settlement = detail.audio?.settlement;
  return (isObject(settlement) ? num(settlement.settlementRevision) : null) ?? 0;
}

/** The preview a truncation is confirmed with; null when the answer holds none to confirm. */
export function readTruncationPreview({ preview: p }: Partial<MinutesAudioPreviewData>): TruncationPreview | null {
  if (!p?.previewHash) return null;
  return {
    previewRevision: p.previewRevision,
    previewHash: p.previewHash,
    estimatedPlayableDurationMs: p.estimatedPlayableDurationMs,
    includedPartCount: p.includedPartCount,
    discardedPartNumbers: [...p.discardedPartNumbers],
  };
}

/** The discarded parts as a range: "—" for none, the number for one, else first "–" last. */
export function discardedRange(parts: readonly number[]): string {
  if (parts.length === 0) return '—';
  if (parts.length === 1) return String(parts[0]);
  return `${parts[0]}–${parts[parts.length - 1]}`;
}

/** Opens a decision: truncation first asks the service which parts would be kept. */
export async function openAudioDecision(detail: MeetingDetail, kind: 'truncate' | 'abandon'): Promise<AudioDecision> {
  const revision = detail.meeting.revision;
  const settlementRevision = settlementRevisionOf(detail);
  if (kind === 'abandon') return { kind, revision, settlementRevision };
  const preview = readTruncationPreview(await minutesApi.previewAudioTruncation(detail.meeting.meetingId, revision, settlementRevision));
  if (!preview) throw windowFailure('minutesWindow.detail.audioPreviewMissing');
  return { kind, revision, settlementRevision, preview };
}

export function AudioDecisionDialog({
  meetingId,
  decision,
  onClose,
  onAccepted,
  errorText,
  onError,
}: {
  meetingId: string;
  decision: AudioDecision | null;
  onClose: () => void;
  onAccepted: () => void;
  errorText: (error: unknown) => string;
  onError: (text: string) => void;
}) {
  const { t } = useTranslation('workspaces');
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  if (!decision) return null;

  const confirm = async () => {
    setRunning(true);
    setError(null);
    try {
      if (decision.kind === 'truncate') {
        const { preview } = decision;
        await minutesApi.truncateAudio(meetingId, decision.revision, decision.settlementRevision, preview.previewRevision, preview.previewHash);
      } else {
        await minutesApi.abandonAudio(meetingId, decision.revision, decision.settlementRevision);
      }
      setRunning(false);
      onAccepted();
    } catch (failure) {
      setRunning(false);
      const shown = errorText(failure);
      setError(shown);
      onError(shown);
    }
  };
  const close = () => {
    if (running) return;
    setError(null);
    onClose();
  };
  const action = decision.kind === 'truncate' ? 'truncate_audio' : 'abandon_audio';

  return (
    <MinutesDialog open title={t(`minutesWindow.actions.${action}`)} onClose={close}>
      {decision.kind === 'truncate' ? (
        <>
          <p>
            {t('minutesWindow.detail.audioTruncateKept', {
              duration: clock(decision.preview.estimatedPlayableDurationMs / 1000),
              count: decision.preview.includedPartCount,
            })}
          </p>
          <p>{t('minutesWindow.detail.audioTruncateDiscarded', { parts: discardedRange(decision.preview.discardedPartNumbers) })}</p>
        </>
      ) : (
        <p>{t('minutesWindow.detail.audioAbandonImpact')}</p>
      )}
      <p className="minutes-warn">{t('minutesWindow.detail.audioDecisionIrreversible')}</p>
      {error && (
        <p className="minutes-error-text" role="alert">
          {error}
        </p>
      )}
      <div className="minutes-dialog__buttons">
        <Button variant="outline" disabled={running} onClick={close}>
          {t('minutesWindow.detail.cancel')}
        </Button>
        <Button variant="destructive" disabled={running} onClick={() => void confirm()}>
          {t('minutesWindow.detail.audioDecisionConfirm')}
        </Button>
      </div>
    </MinutesDialog>
  );
}
