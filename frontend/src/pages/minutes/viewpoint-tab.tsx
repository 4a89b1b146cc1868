// The viewpoint tab: the tree of sections and their claims, each claim linked to the transcript
// lines it rests on, and the tab's own regeneration and export.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../ui/button';
import { minutesApi } from './api/minutes-api';
import type { MeetingDetail } from './model/detail';
import { readViewpointTree, type Claim, type ViewpointNode, type ViewpointSection } from './model/viewpoint';
import { MinutesDialog } from './minutes-dialog';
import { GeneratingSkeleton } from './generating-skeleton';

const kTones = new Set(['amber', 'blue', 'green', 'purple']);
const kStatuses = new Set(['consensus', 'disagreement', 'tentative', 'unresolved', 'context']);

export const viewpointSections = (detail: MeetingDetail): ViewpointSection[] => readViewpointTree(detail.artifacts.viewpoint_tree?.content);

export function ViewpointTab({ detail, onLocate }: { detail: MeetingDetail; onLocate: (sequence: string) => void }) {
  const { t } = useTranslation('workspaces');
  const artifact = detail.artifacts.viewpoint_tree;
  const sections = viewpointSections(detail);
  // A tree being made again or that failed says so in place of the sections it had.
  if (artifact?.status === 'pending' || artifact?.status === 'processing') {
    return <GeneratingSkeleton text={t('minutesWindow.detail.generating')} />;
  }
  if (artifact?.status === 'failed') {
    return <p className="minutes-error-text">{t('minutesWindow.detail.artifactFailed', { code: artifact.errorCode ?? artifact.status })}</p>;
  }
  if (sections.length === 0) return <p className="minutes-muted minutes-empty">{t('minutesWindow.detail.viewpointEmpty')}</p>;
  return (
    <div className="minutes-viewpoint">
      {sections.map((s) => (
        <section key={s.id} className={`minutes-card minutes-tone--${kTones.has(s.tone) ? s.tone : 'plain'}`} aria-label={s.title}>
          <h3>{s.title}</h3>
          {s.nodes.map((n) => (
            <NodeView key={n.id} node={n} onLocate={onLocate} />
          ))}
          {s.conclusion && (
            <div className="minutes-viewpoint__conclusion">
              <h4>{t('minutesWindow.detail.viewpointConclusion')}</h4>
              <ClaimView claim={s.conclusion} status={s.conclusion.status} onLocate={onLocate} />
            </div>
          )}
        </section>
      ))}
    </div>
  );
}

function NodeView({ node, onLocate }: { node: ViewpointNode; onLocate: (sequence: string) => void }) {
  const { t } = useTranslation('workspaces');
  const statusText = kStatuses.has(node.status)
    ? t(`minutesWindow.detail.viewpointStatus.${node.status}` as 'minutesWindow.detail.viewpointStatus.context')
    : node.status;
  return (
    <div className="minutes-viewpoint__node">
      <h4>
        {node.title} <span className={`minutes-badge minutes-viewpoint-status--${node.status}`}>{statusText}</span>
      </h4>
      {node.kind === 'point' && node.claim && <ClaimView claim={node.claim} status={node.status} onLocate={onLocate} />}
      {node.kind === 'list' && (
        <ul>
          {node.items.map((c, i) => (
            <li key={i}>
              <ClaimView claim={c} status={node.status} onLocate={onLocate} />
            </li>
          ))}
        </ul>
      )}
      {node.kind === 'columns' && (
        <div className="minutes-viewpoint__columns">
          {node.columnGroups.map((g, i) => (
            <div key={i}>
              <h5>{g.title}</h5>
              {g.items.map((c, j) => (
                <ClaimView key={j} claim={c} status={node.status} onLocate={onLocate} />
              ))}
            </div>
          ))}
        </div>
      )}
      {node.kind === 'table' && (
        <table className="minutes-viewpoint__table">
          <thead>
            <tr>
              {node.tableColumns.map((c, i) => (
                <th key={i}>{c}</th>
              ))}
              <th>{t('minutesWindow.detail.speakerLabel')}</th>
              <th>{t('minutesWindow.detail.evidenceLabel')}</th>
            </tr>
          </thead>
          <tbody>
            {node.rows.map((r, i) => (
              <tr key={i}>
                {r.cells.map((c, j) => (
                  <td key={j}>{c}</td>
                ))}
                <td>{r.speakers.join('、')}</td>
                <td>
                  <LocateButton evidence={r.evidence} onLocate={onLocate} />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

function ClaimView({ claim, status, onLocate }: { claim: Claim; status: string; onLocate: (sequence: string) => void }) {
  const { t } = useTranslation('workspaces');
  const speakers =
    claim.speakers.length > 0 ? claim.speakers.join('、') : status === 'context' ? t('minutesWindow.detail.viewpointBackgroundSpeaker') : '';
  return (
    <div className="minutes-viewpoint__claim">
      <p>{claim.text}</p>
      {speakers && <span className="minutes-muted">{speakers}</span>}
      <LocateButton evidence={claim.evidence} onLocate={onLocate} />
    </div>
  );
}

function LocateButton({ evidence, onLocate }: { evidence: readonly string[]; onLocate: (sequence: string) => void }) {
  const { t } = useTranslation('workspaces');
  const first = evidence.find((e) => e.trim() !== '');
  return (
    <Button size="sm" variant="ghost" disabled={first === undefined} onClick={() => first !== undefined && onLocate(first)}>
      {t('minutesWindow.detail.locateEvidence')}
    </Button>
  );
}

/** The viewpoint tab's regenerate button and its confirmation. */
export function ViewpointRegenerate({
  detail,
  onAccepted,
  errorText,
  onError,
}: {
  detail: MeetingDetail;
  onAccepted: (text: string) => void;
  errorText: (error: unknown) => string;
  onError: (text: string) => void;
}) {
  const { t } = useTranslation('workspaces');
  const [open, setOpen] = useState(false);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const artifactVersion = detail.artifacts.viewpoint_tree?.artifactVersion ?? null;
  const confirm = async () => {
    if (artifactVersion === null) return;
    setRunning(true);
    setError(null);
    try {
      await minutesApi.regenerateViewpointTree(detail.meeting.meetingId, detail.meeting.revision, artifactVersion);
      setOpen(false);
      onAccepted(t('minutesWindow.detail.regenerationAccepted'));
    } catch (failure) {
      const shown = errorText(failure);
      setError(shown);
      onError(shown);
    } finally {
      setRunning(false);
    }
  };
  return (
    <>
      <Button
        size="sm"
        variant="outline"
        disabled={artifactVersion === null}
        onClick={() => {
          setError(null);
          setOpen(true);
        }}
      >
        {t('minutesWindow.detail.regenerate')}
      </Button>
      <MinutesDialog
        open={open}
        title={t('minutesWindow.detail.regenerate_viewpoint_tree')}
        description={t('minutesWindow.detail.viewpointRegenerationDescription')}
        onClose={() => !running && setOpen(false)}
      >
        {error && (
          <p className="minutes-error-text" role="alert">
            {error}
          </p>
        )}
        <div className="minutes-dialog__buttons">
          <Button variant="outline" disabled={running} onClick={() => setOpen(false)}>
            {t('minutesWindow.detail.cancel')}
          </Button>
          <Button disabled={running} onClick={() => void confirm()}>
            {t('minutesWindow.detail.confirmRegeneration')}
          </Button>
        </div>
      </MinutesDialog>
    </>
  );
}
