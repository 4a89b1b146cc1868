// The explorer's small pieces: the header's icon buttons, the path as a breadcrumb, the
// environment select of a platform workspace and the discard question.
import { useEffect, useRef, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../ui/button';
import { Select } from '../../ui/select';
import type { ExplorerPayload } from './explorer-model';
import { useEscape } from './use-escape';

export function EnvironmentSelect({ payload, onChange }: { payload: ExplorerPayload; onChange: (id: string) => void }) {
  const { t } = useTranslation('room');
  const current = payload.source === 'EXECUTION' && payload.executionEnvironmentId ? payload.executionEnvironmentId : 'PRIMARY';
  const known = current === 'PRIMARY' || payload.environmentCandidates.some((c) => c.id === current);
  return (
    <label className="bx-env">
      <span className="visually-hidden">{t('bridgeExplorer.environment')}</span>
      <Select aria-label={t('bridgeExplorer.environment')} value={current} onChange={(e) => onChange(e.target.value)}>
        <option value="PRIMARY">{t('bridgeExplorer.defaultEnvironment')}</option>
        {!known && <option value={current}>{t('bridgeExplorer.environmentUnavailable')}</option>}
        {payload.environmentCandidates.map((c) => (
          <option key={c.id} value={c.id} disabled={!c.online}>
            {c.online ? c.name : `${c.name} (${t('bridgeExplorer.offline')})`}
          </option>
        ))}
      </Select>
    </label>
  );
}

export function IconButton({ label, children, ...rest }: { label: string; children: ReactNode; disabled?: boolean; onClick: () => void }) {
  return (
    <Button variant="ghost" size="icon-sm" aria-label={label} title={label} {...rest}>
      {children}
    </Button>
  );
}

export function Breadcrumb({ root, path, full, onOpen }: { root: string; path: string; full: boolean; onOpen: (path: string) => void }) {
  if (full) return <div className="bx-breadcrumb bx-full-path">{path}</div>;
  const segments = path === '' ? [] : path.split('/');
  return (
    <nav className="bx-breadcrumb" aria-label={root}>
      {segments.length === 0 ? (
        <span>{root}</span>
      ) : (
        <button type="button" className="bx-link" onClick={() => onOpen('')}>
          {root}
        </button>
      )}
      {segments.map((segment, i) => {
        const last = i === segments.length - 1;
        const target = segments.slice(0, i + 1).join('/');
        return (
          <span key={target}>
            <span className="bx-crumb-sep">/</span>
            {last ? <span>{segment}</span> : <button type="button" className="bx-link" onClick={() => onOpen(target)}>{segment}</button>}
          </span>
        );
      })}
    </nav>
  );
}

export function ConfirmDialog({
  title,
  body,
  keep,
  discard,
  onAnswer,
}: {
  title: string;
  body: string;
  keep: string;
  discard: string;
  onAnswer: (ok: boolean) => void;
}) {
  const keepRef = useRef<HTMLButtonElement>(null);
  useEffect(() => keepRef.current?.focus(), []);
  useEscape(() => onAnswer(false));
  return (
    <div className="bx-overlay">
      <div className="bx-dialog" role="alertdialog" aria-modal="true" aria-label={title}>
        <h2>{title}</h2>
        <p>{body}</p>
        <div className="bx-dialog-buttons">
          <button ref={keepRef} type="button" className="btn btn-outline btn-size-default" onClick={() => onAnswer(false)}>
            {keep}
          </button>
          <Button variant="destructive" onClick={() => onAnswer(true)}>
            {discard}
          </Button>
        </div>
      </div>
    </div>
  );
}
