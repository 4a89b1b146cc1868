// The view that replaces a page whose rendering failed.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import appIcon from '../assets/app-icon.png';
import { currentWindow } from '../api/matrix-api';
import { shellCalls } from '../api/shell-calls';
import { desktopPlatform, pageDrawsTitleBar } from '../shared/platform';
import { Button } from '../ui/button';
import { type FrontendCrashReport, subscribeToCrashReport } from './crash-reporting';
import { copyTextToClipboard, pageLoad } from './external';

export interface CrashScreenProps {
  report: FrontendCrashReport | null;
  error?: unknown;
  development?: boolean;
  standalone?: boolean;
}

/** The copied text of a report, one fact per line. */
export function crashDetailsText(report: FrontendCrashReport): string {
  const lines = [
    `Tovra ${report.appVersion || 'unknown'} · ${report.platform}`,
    `time: ${report.occurredAt}`,
    `source: ${report.source}`,
    `route: ${report.route}`,
    `window: ${report.windowLabel}`,
    report.message,
  ];
  if (report.componentStack) lines.push('', 'component stack:', report.componentStack);
  if (report.stack) lines.push('', 'stack:', report.stack);
  return lines.join('\n');
}

function StandaloneTitleBar() {
  if (!pageDrawsTitleBar()) return null;
  if (desktopPlatform() === 'macOS') {
    return <div className="crash-titlebar-mac" data-drag-region style={{ height: 28 }} />;
  }
  const ignore = () => {};
  return (
    <div className="crash-titlebar" style={{ height: 38 }}>
      {/* Pressing the brand drags the window, which the window manager also does from the keyboard. */}
      {/* eslint-disable-next-line jsx-a11y/no-static-element-interactions */}
      <div className="crash-titlebar-brand" onMouseDown={() => void currentWindow.startDragging().catch(ignore)}>
        Tovra
      </div>
      <div className="titlebar-buttons">
        <button type="button" aria-label="Minimize" onClick={() => void currentWindow.minimize().catch(ignore)} />
        <button type="button" aria-label="Maximize" onClick={() => void currentWindow.toggleMaximize().catch(ignore)} />
        <button type="button" aria-label="Close" className="titlebar-close" onClick={() => void currentWindow.close().catch(ignore)} />
      </div>
    </div>
  );
}

function useRestart() {
  const running = useRef(false);
  return async () => {
    if (running.current) return;
    running.current = true;
    try {
      await shellCalls.restartApp();
      setTimeout(() => (running.current = false), 4000);
    } catch {
      pageLoad.reload();
    }
  };
}

function DevelopmentView({ report }: { report: FrontendCrashReport | null }) {
  const { t } = useTranslation('common');
  const [copyState, setCopyState] = useState<'idle' | 'ok' | 'failed'>('idle');
  const restart = useRestart();
  const copy = async () => {
    if (!report) return;
    try {
      await copyTextToClipboard(crashDetailsText(report));
      setCopyState('ok');
    } catch {
      setCopyState('failed');
    }
    setTimeout(() => setCopyState('idle'), 2000);
  };
  const countLines = (text?: string) => (text ?? '').split('\n').filter((l) => l.trim()).length;
  return (
    <div className="crash-dev" style={{ maxWidth: 720 }}>
      <span className="badge">{t('crash.developmentBuild')}</span>
      {report?.appVersion ? <span className="badge">{`${report.appVersion} (dev)`}</span> : null}
      <h1>{t('crash.developmentTitle')}</h1>
      <p>
        {t('crash.route')}
        <code>{report?.route}</code>
      </p>
      <div className="crash-actions">
        <Button onClick={() => pageLoad.reload()}>{t('crash.reload')}</Button>
        <Button variant="outline" onClick={() => void restart()}>{t('crash.restart')}</Button>
        <Button variant="outline" onClick={() => void copy()}>
          {copyState === 'ok' ? t('crash.copySuccess') : copyState === 'failed' ? t('crash.copyFailed') : t('crash.copyDetails')}
        </Button>
        <Button variant="ghost" onClick={() => void shellCalls.openLogDirectory().catch(() => {})}>
          {t('crash.openLogs')}
        </Button>
      </div>
      <section className="crash-card">
        <header>
          {t('crash.error')}
          <span>{`${t('crash.writtenToLog')} · messenger.${report?.occurredAt.slice(0, 10) ?? ''}`}</span>
        </header>
        <pre className="crash-message">{report ? report.message : t('crash.loadingDetails')}</pre>
        <details open>
          <summary>{`${t('crash.componentStack')} (${countLines(report?.componentStack)})`}</summary>
          <pre style={{ maxHeight: 220, overflow: 'auto' }}>{report?.componentStack}</pre>
        </details>
        <details>
          <summary>{`${t('crash.callStack')} (${countLines(report?.stack)})`}</summary>
          <pre style={{ maxHeight: 220, overflow: 'auto' }}>{report?.stack}</pre>
        </details>
        <dl>
          <dt>{t('crash.occurredAt')}</dt>
          <dd>{report ? crashTime(report.occurredAt) : null}</dd>
          <dt>{t('crash.window')}</dt>
          <dd>{report?.windowLabel}</dd>
          <dt>{t('crash.appVersion')}</dt>
          <dd>{report?.appVersion}</dd>
          <dt>{t('crash.system')}</dt>
          <dd>{report?.platform}</dd>
        </dl>
      </section>
      <p className="crash-footnote">{t('crash.devFootnote')}</p>
    </div>
  );
}

/** A crash's time in local time as "YYYY-MM-DD HH:mm:ss Z" (the offset as +08:00); unparsable text as it came. */
export function crashTime(iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  const two = (n: number) => String(n).padStart(2, '0');
  const offset = -date.getTimezoneOffset();
  const zone = `${offset < 0 ? '-' : '+'}${two(Math.floor(Math.abs(offset) / 60))}:${two(Math.abs(offset) % 60)}`;
  return (
    `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ` +
    `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())} ${zone}`
  );
}

export function CrashScreen({ report, error, development = false, standalone = false }: CrashScreenProps) {
  const { t } = useTranslation('common');
  // A fuller report the crash reporter sends later for this error, until the caller passes another.
  const [later, setLater] = useState<{ after: FrontendCrashReport | null; report: FrontendCrashReport } | null>(null);
  const current = later !== null && later.after === report ? later.report : report;
  const restart = useRestart();
  useEffect(
    () => subscribeToCrashReport(error, (next) => setLater({ after: report, report: next })),
    [report, error],
  );
  return (
    <div className="crash-screen" style={{ display: 'flex', flexDirection: 'column', height: '100vh' }}>
      {standalone ? <StandaloneTitleBar /> : null}
      {development ? (
        <DevelopmentView report={current} />
      ) : (
        <div className="crash-user" role="alert" style={{ maxWidth: 400 }}>
          <img src={appIcon} alt="" width={56} height={56} className="crash-icon" />
          <h1>{t('crash.title')}</h1>
          <Button onClick={() => void restart()}>{t('crash.restart')}</Button>
        </div>
      )}
    </div>
  );
}
