// The sign-in screen: the showcase beside the sign-in card. Sign-in runs in the system browser;
// the back end reports the outcome.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import logo from '../assets/tovra-just-logo.png';
import { type Session } from '../frame/query-client';
import { invokeCommand, listen } from '../lib/ipc';
import { Button } from '../ui/button';
import { kDefaultHomeserver } from './defaults';
import { useSession, useSessionRestore } from './auth-guard';

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && 'message' in error) return String(error.message);
  return String(error);
}

export function Spinner() {
  const { t } = useTranslation('common');
  return <div className="spinner" role="status" aria-label={t('loading')} />;
}

export function LoginPage() {
  const { t } = useTranslation('auth');
  const client = useQueryClient();
  const navigate = useNavigate();
  const restore = useSessionRestore();
  const session = useSession();
  const [busy, setBusy] = useState(false);
  const [completing, setCompleting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (session.data?.hasSession) navigate('/rooms', { replace: true });
  }, [session.data?.hasSession, navigate]);

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let active = true;
    void listen('app:login-completing', () => setCompleting(true)).then((u) =>
      active ? (unlisten = u) : u(),
    );
    return () => {
      active = false;
      unlisten?.();
    };
  }, []);

  const login = async () => {
    setError(null);
    setBusy(true);
    try {
      const result = await invokeCommand<Session>('matrix_start_oidc_login', {
        homeserver: kDefaultHomeserver,
        newAccount: false,
      });
      client.setQueryData(['session'], result);
      if (result.hasSession) navigate('/rooms', { replace: true });
      else setError(t('didNotComplete'));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
      setCompleting(false);
    }
  };

  if (restore.isPending) {
    return (
      <div className="center-fill">
        <Spinner />
      </div>
    );
  }
  return (
    <div className="login-frame">
      <section className="login-showcase" aria-label="Tovra">
        <img src={logo} alt="" width={64} height={64} />
        <h2>{t('showcase.title')}</h2>
        <p>{t('showcase.description')}</p>
      </section>
      <section className="login-card">
        <img src={logo} alt="Tovra" width={48} height={48} />
        <p className="login-subtitle">{t('subtitle')}</p>
        {completing ? (
          <div className="login-completing">
            <Spinner />
            <span>{t('completingLogin')}</span>
          </div>
        ) : null}
        {error ? <p role="alert" className="login-error">{error}</p> : null}
        <Button onClick={() => void login()} disabled={busy}>
          {busy ? t('waitingForBrowser') : t('continueOidc')}
        </Button>
      </section>
    </div>
  );
}
