// The account's session with the upstream identity platform, which the assistants and other online
// services depend on: kept alive once a day when the user comes back to the main window, and
// re-authorised through a modal dialog (with an authorisation window the back end opens and
// watches) when the platform has rejected it.
import * as Dialog from '@radix-ui/react-dialog';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { UpstreamReauthorizationStatus, UpstreamSessionState } from '../api/contract.generated';
import { AppEvents, isMainWindow, isShellRuntime, isWindowFocused, matrixApi, MatrixEvents, watchWindowFocus } from '../api/matrix-api';
import { useBackendEvent } from '../data/hooks';
import { Spinner } from '../ui/spinner';

const kPollMs = 3000;
const kMaxWaitMs = 10 * 60 * 1000;

type Phase = 'prompt' | 'starting' | 'waiting' | 'failed';
type Reason = 'expired' | 'mismatch' | null;

interface Ticket {
  ticket: string;
  deadline: number;
}

const describe = (error: unknown) => (error instanceof Error ? error.message : JSON.stringify(error));
const log = (message: string, error?: unknown): void => {
  matrixApi.logFrontend('warn', error === undefined ? message : `${message}: ${describe(error)}`).catch(() => undefined);
};

/** The calendar day in Asia/Shanghai, the day a keep-alive counts for. */
export function keepAliveDay(now: Date): string {
  return new Intl.DateTimeFormat('en-CA', { timeZone: 'Asia/Shanghai', year: 'numeric', month: '2-digit', day: '2-digit' }).format(now);
}

// Days on which an account's session was kept alive, for the page's lifetime.
const keptAlive = new Set<string>();

async function sessionState(): Promise<UpstreamSessionState> {
  return (await matrixApi.getUpstreamSessionStatus()).state;
}

/**
 * Whether a re-authorisation settled: null while it is still pending. A cancelled ticket counts as
 * a way back to the prompt only when the dialog cancelled it itself after the user closed the
 * window (`afterCancel`); any other failed ticket is a failure.
 */
export function settledOutcome(
  status: UpstreamReauthorizationStatus,
  afterCancel = false,
): { done: true } | { failed: Exclude<Reason, null> } | { canceled: true } | null {
  const { state, error } = status;
  if (state === 'completed') return { done: true };
  if (state === 'expired') return { failed: 'expired' };
  if (state === 'failed') {
    if (error === 'CANCELED' && afterCancel) return { canceled: true };
    return { failed: error === 'IDENTITY_MISMATCH' ? 'mismatch' : 'expired' };
  }
  return null;
}

export function UpstreamReauthDialog({ onDone, now = Date.now }: { onDone: () => void; now?: () => number }) {
  const { t } = useTranslation('auth');
  const { t: tCommon } = useTranslation('common');
  const [phase, setPhase] = useState<Phase>('prompt');
  const [reason, setReason] = useState<Reason>(null);
  const [confirming, setConfirming] = useState(false);
  const ticket = useRef<Ticket | null>(null);
  // The dialog closed the authorisation window itself: its close event is not the user's.
  const closedByUs = useRef(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const closeWindow = useCallback(() => {
    closedByUs.current = true;
    matrixApi.closeUpstreamReauthorizationWindow().catch((e: unknown) => log('Failed to close the authorization window', e));
  }, []);

  const fail = useCallback((why: Reason) => {
    ticket.current = null;
    setConfirming(false);
    setReason(why);
    setPhase('failed');
  }, []);

  // Acts on a status answer; true when it settled the re-authorisation.
  const apply = useCallback(
    (status: UpstreamReauthorizationStatus, closeOnFailure: boolean, afterCancel = false): boolean => {
      const outcome = settledOutcome(status, afterCancel);
      if (!outcome) return false;
      if ('done' in outcome) {
        closeWindow();
        ticket.current = null;
        onDone();
      } else if ('failed' in outcome) {
        if (closeOnFailure) closeWindow();
        fail(outcome.failed);
      } else {
        ticket.current = null;
        setConfirming(false);
        setReason(null);
        setPhase('prompt');
      }
      return true;
    },
    [closeWindow, fail, onDone],
  );

  const check = useCallback(async (): Promise<boolean> => {
    const current = ticket.current;
    if (!current) return true;
    if (now() > current.deadline) {
      closeWindow();
      fail('expired');
      return true;
    }
    try {
      const status = await matrixApi.getUpstreamReauthorizationStatus(current.ticket);
      if (!live.current || ticket.current !== current) return true;
      // A failure closes the window; an expiry leaves it, as the platform has given up already.
      return apply(status, status.state === 'failed');
    } catch (e: unknown) {
      log('Failed to read the re-authorisation status', e);
      try {
        if ((await sessionState()) === 'ok' && live.current) {
          onDone();
          return true;
        }
      } catch (again: unknown) {
        // Still waiting.
        log('Failed to read the upstream session', again);
      }
      return false;
    }
  }, [apply, closeWindow, fail, now, onDone]);

  useEffect(() => {
    if (phase !== 'waiting') return;
    const timer = setInterval(() => void check(), kPollMs);
    return () => clearInterval(timer);
  }, [phase, check]);

  useBackendEvent(AppEvents.UpstreamReauthCallbackLoaded, () => {
    if (ticket.current) void check();
  });
  useBackendEvent(AppEvents.UpstreamReauthWindowClosed, () => {
    if (closedByUs.current || !ticket.current) return;
    void (async () => {
      if (await check()) return;
      const current = ticket.current;
      if (!current) return;
      await matrixApi.cancelUpstreamReauthorization(current.ticket).catch((e: unknown) =>
        log('Failed to cancel the authorization', e),
      );
      try {
        const status = await matrixApi.getUpstreamReauthorizationStatus(current.ticket);
        if (!live.current || ticket.current !== current) return;
        if (!apply(status, false, true)) setConfirming(true);
      } catch (e) {
        log('Failed to read the re-authorisation status', e);
        if (live.current) setConfirming(true);
      }
    })();
  });

  const authorize = async () => {
    setPhase('starting');
    setReason(null);
    setConfirming(false);
    try {
      const started = await matrixApi.startUpstreamReauthorization();
      ticket.current = { ticket: started.ticket, deadline: now() + Math.min(started.expiresIn * 1000, kMaxWaitMs) };
      closedByUs.current = false;
      await matrixApi.openUpstreamReauthorizationWindow(started.authorizeUrl, started.allowedOrigins);
      if (live.current) setPhase('waiting');
    } catch (e) {
      log('Failed to start the authorization', e);
      if (live.current) fail(null);
    }
  };

  const signOut = async () => {
    try {
      await matrixApi.logout();
    } catch (e) {
      log('Failed to sign out', e);
      if (live.current) fail(null);
    }
  };

  const body =
    phase === 'waiting'
      ? t(confirming ? 'upstreamReauthorizationConfirming' : 'upstreamReauthorizationWaiting')
      : phase === 'failed'
        ? t(reason === 'mismatch' ? 'upstreamReauthorizationAccountMismatch' : 'upstreamReauthorizationFailed')
        : t('upstreamReauthorizationDescription');
  const busy = phase === 'starting' || phase === 'waiting';
  return (
    <Dialog.Root open>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content
          className="dialog-content"
          onEscapeKeyDown={(e) => e.preventDefault()}
          onPointerDownOutside={(e) => e.preventDefault()}
          onInteractOutside={(e) => e.preventDefault()}
        >
          <Dialog.Title>{t('upstreamReauthorizationTitle')}</Dialog.Title>
          <Dialog.Description>{body}</Dialog.Description>
          <div className="dialog-buttons">
            <button type="button" className="btn btn-outline" onClick={() => void signOut()}>
              {tCommon('signOut')}
            </button>
            <button type="button" className="btn btn-default" disabled={busy} onClick={() => void authorize()}>
              {phase === 'starting' && <Spinner />}
              {t(phase === 'failed' ? 'upstreamReauthorizationRetry' : 'upstreamReauthorizationAction')}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/** Keeps the upstream session alive and asks for a re-authorisation when it is rejected. */
export function UpstreamSessionWatcher({ account, now = () => new Date() }: { account: string; now?: () => Date }) {
  const [open, setOpen] = useState(false);
  const read = useCallback(() => {
    sessionState()
      .then((state) => {
        if (state === 'reauth_required') setOpen(true);
      })
      .catch((e: unknown) => log('Failed to read the upstream session', e));
  }, []);

  useEffect(() => read(), [read]);
  useBackendEvent(MatrixEvents.UpstreamSessionReauthRequired, read);

  useEffect(() => {
    let focused = true;
    let gone = false;
    let stop: (() => void) | null = null;
    void isWindowFocused()
      .then((f) => {
        if (!gone) focused = f;
      })
      .catch((e: unknown) => log('Failed to read the window focus', e));
    // The shell's focus notifications of this window: a return after it was unfocused reads the
    // session and keeps it alive once a day.
    const onChange = (now_: boolean) => {
      if (!now_) {
        focused = false;
        return;
      }
      if (focused) return;
      focused = true;
      read();
      const key = `${account}|${keepAliveDay(now())}`;
      if (keptAlive.has(key)) return;
      keptAlive.add(key);
      matrixApi.keepAliveUpstreamSession().catch((e: unknown) => {
        log('Failed to keep the upstream session alive', e);
        read();
      });
    };
    watchWindowFocus(onChange).then(
      (unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      },
      (e: unknown) => log('Failed to follow the window focus', e),
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, [account, now, read]);

  return open ? <UpstreamReauthDialog onDone={() => setOpen(false)} /> : null;
}

/** The watcher, for the signed-in account of the main window inside the shell. */
export function UpstreamSessionGuard({ homeserver, userId }: { homeserver: string | null | undefined; userId: string | null | undefined }) {
  if (!isShellRuntime() || !isMainWindow() || !homeserver || !userId) return null;
  return <UpstreamSessionWatcher account={`${homeserver}|${userId}`} />;
}
