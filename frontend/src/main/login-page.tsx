// The sign-in screen: the showcase beside the sign-in card with the saved accounts. Sign-in runs
// in the system browser; the back end reports the outcome.
import * as Dialog from '@radix-ui/react-dialog';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { AppEvents, callCommand, matrixApi } from '../api/matrix-api';
import { hasErrorCode, localizeCommandError } from '../api/command-errors';
import { logWarning } from '../api/frontend-log';
import type { SavedAccount, Session } from '../api/types';
import logo from '../assets/tovra-just-logo.png';
import {
  useAccounts, useBackendEvent, useCustomHomeserver, useHomeserverDiscovery, useSessionQuery, useSessionRestore,
} from '../data/hooks';
import { queries } from '../data/queries';
import { forgetRemovedAccounts } from '../data/account-page-storage';
import { isSupportedLanguage, kSupportedLanguages, setLanguage, type Language } from '../i18n';
import { accountLabel, displayName, initial } from '../shared/helpers';
import { Button } from '../ui/button';
import { Spinner } from '../ui/spinner';
import { autoLoginClaimed, claimAutoLogin } from './auto-login';
import { kDefaultHomeserver } from './defaults';
import styles from './login-page.module.css';

export { resetAutoLoginForTests } from './auto-login';

/** Each language names itself, whatever the interface language. */
const kSwitchNames: Record<Language, string> = { en: 'English', 'zh-CN': '中文' };

function LanguageSwitch() {
  const { t, i18n } = useTranslation('common');
  const choose = (language: Language) => {
    void setLanguage(language);
    matrixApi.setLanguage(language).catch((error: unknown) => logWarning('Failed to store language', error));
  };
  const current = isSupportedLanguage(i18n.language) ? i18n.language : 'en';
  return (
    <div className={styles.languages} role="group" aria-label={t('language')}>
      {kSupportedLanguages.map((language) => (
        <Button key={language} variant="ghost" size="sm" lang={language} aria-pressed={current === language}
          onClick={() => choose(language)}>
          {kSwitchNames[language]}
        </Button>
      ))}
    </div>
  );
}

function AccountAvatar({ account }: { account: SavedAccount }) {
  const name = displayName(account.displayName, account.userId);
  if (account.avatarUrl && /^(https?|asset):/.test(account.avatarUrl)) {
    return <img className={styles.avatar} src={account.avatarUrl} alt="" />;
  }
  return <span className={styles.avatar} aria-hidden="true">{initial(name)}</span>;
}

export function LoginPage() {
  const { t } = useTranslation('auth');
  const { t: tAny } = useTranslation();
  const client = useQueryClient();
  const navigate = useNavigate();
  const restore = useSessionRestore();
  const session = useSessionQuery(false);
  const accounts = useAccounts(!restore.isPending);
  // A sign-out the user asked for holds the automatic sign-in back until the next sign-in.
  const signedOut = useQuery(queries.signedOutByUser());
  const custom = useCustomHomeserver();
  // A setting that cannot be read leaves the default homeserver, as one that is not enabled.
  const configured = custom.data
    ? custom.data.enabled && custom.data.homeserver?.trim() ? custom.data.homeserver.trim() : kDefaultHomeserver
    : custom.isError ? kDefaultHomeserver : '';
  const discovery = useHomeserverDiscovery(configured);

  const [busy, setBusy] = useState(false);
  const [completing, setCompleting] = useState(false);
  // What failed, put into words when shown, so that the text follows a change of language.
  const [error, setError] = useState<{ failed: unknown } | 'didNotComplete' | null>(null);
  const [removing, setRemoving] = useState(false);
  const [removeOpen, setRemoveOpen] = useState(false);
  // The homeserver whose sign-in waits for the browser, and whether the user asked to stop it.
  const [waitingFor, setWaitingFor] = useState<string | null>(null);
  const [cancelling, setCancelling] = useState(false);
  const requestRunning = useRef(false);
  const cancelRequested = useRef(false);
  // A command that answers once the page has gone on to the rooms sends nobody back there.
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  useEffect(() => {
    if (session.data?.hasSession) void navigate('/rooms', { replace: true });
  }, [session.data?.hasSession, navigate]);

  const adopt = (result: Session) => {
    // Once the page has gone on, the session events tell the session: an answer that comes after
    // the user signed out there would bring back an account that is gone.
    if (!shown.current) return result.hasSession;
    client.setQueryData(queries.session().queryKey, result);
    if (result.hasSession) void navigate('/rooms', { replace: true });
    return result.hasSession;
  };

  // The completing state lasts until the command answers; the session event may take the page
  // on before that.
  useBackendEvent(AppEvents.LoginCompleting, () => setCompleting(true));

  const run = async (work: () => Promise<void>) => {
    if (requestRunning.current) return;
    requestRunning.current = true;
    setError(null);
    setBusy(true);
    try {
      await work();
    } catch (e) {
      // A sign-in the user cancelled here ends quietly: the card is simply ready again.
      if (!(cancelRequested.current && hasErrorCode(e, 'LoginCancelled'))) setError({ failed: e });
    } finally {
      requestRunning.current = false;
      cancelRequested.current = false;
      setWaitingFor(null);
      setCancelling(false);
      setBusy(false);
      setCompleting(false);
    }
  };

  const homeserver = (discovery.data?.homeserver?.trim() || configured).trim();
  const login = (server: string, adding: boolean) =>
    run(async () => {
      setWaitingFor(server);
      if (!adopt(await matrixApi.startOidcLogin(server, adding))) setError('didNotComplete');
    });
  const cancelLogin = () => {
    if (cancelRequested.current) return;
    cancelRequested.current = true;
    setCancelling(true);
    // The sign-in waiting for the browser then fails with LoginCancelled.
    callCommand('matrix_cancel_oidc_login').catch((e: unknown) => {
      cancelRequested.current = false;
      setCancelling(false);
      setError({ failed: e });
    });
  };
  const switchTo = (account: SavedAccount) =>
    run(async () => {
      adopt(await matrixApi.switchAccount(account.id));
    });

  const saved = accounts.data ?? [];
  const restoring = restore.isPending;
  // What the pages kept of accounts that are no longer saved goes with them.
  useEffect(() => {
    if (!accounts.isSuccess) return;
    let storage: Storage;
    try {
      storage = window.localStorage;
    } catch {
      // Without page storage there is nothing kept.
      return;
    }
    forgetRemovedAccounts(storage, accounts.data.map((a) => a.userId));
  }, [accounts.isSuccess, accounts.data]);
  useEffect(() => {
    if (autoLoginClaimed() || restoring || requestRunning.current) return;
    if (!signedOut.isSuccess || signedOut.data) return;
    if (!session.data || session.data.hasSession) return;
    if (!accounts.isSuccess || accounts.data.length > 0) return;
    if (custom.isPending || discovery.isFetching || !homeserver) return;
    if (claimAutoLogin()) void login(homeserver, false);
  });

  const confirmRemove = async () => {
    setRemoving(true);
    try {
      const result = await matrixApi.removeLoggedOutAccount();
      client.setQueryData(queries.session().queryKey, result);
      await client.invalidateQueries({ queryKey: queries.accounts().queryKey });
      setRemoveOpen(false);
      if (result.hasSession) void navigate('/rooms', { replace: true });
    } catch (e) {
      setError({ failed: e });
      setRemoveOpen(false);
    } finally {
      setRemoving(false);
    }
  };

  if (restoring) {
    return (
      <main className="center-fill">
        <Spinner />
      </main>
    );
  }

  const discovering = discovery.isFetching;
  const disabled = busy || custom.isPending || accounts.isPending || accounts.isError || discovering || !homeserver;
  const shownError =
    (error === 'didNotComplete' ? t('didNotComplete') : error ? localizeCommandError(error.failed, tAny) : null) ??
    (discovery.error ? localizeCommandError(discovery.error, tAny) : null) ??
    (accounts.error ? localizeCommandError(accounts.error, tAny) : null);

  return (
    <div className={styles.frame}>
      <section className={styles.showcase} aria-label="Tovra">
        <div className={styles.grid} />
        <div className={`${styles.glow} ${styles.glowA}`} />
        <div className={`${styles.glow} ${styles.glowB}`} />
        <div className={`${styles.glow} ${styles.glowC}`} />
        <img className={styles.showcaseLogo} src={logo} alt="" width={64} height={64} />
        <h2 className={styles.title}>{t('showcase.title')}</h2>
        <p className={styles.subtitle}>{t('showcase.description')}</p>
      </section>
      <main className={styles.side}>
        <div className={styles.backdrop} aria-hidden="true">
          <div className={styles.grid} />
          <div className={`${styles.glow} ${styles.sideGlowA}`} />
          <div className={`${styles.glow} ${styles.sideGlowB}`} />
        </div>
        <div className={styles.card}>
          {completing ? (
            // The browser has returned: the card only says that the sign-in is finishing.
            <div className={styles.completing}>
              <Spinner />
              <span>{t('completingLogin')}</span>
            </div>
          ) : (
          <>
          <div className={styles.cardHead}>
            <img src={logo} alt="Tovra" width={48} height={48} />
            <h1 className={styles.cardSubtitle}>{t('subtitle')}</h1>
          </div>
          {saved.length > 0 ? (
            <>
              <h2 className={styles.heading}>{t('savedAccounts')}</h2>
              <ul className={styles.accounts}>
                {saved.map((account) => {
                  const label = accountLabel(account.userId, account.homeserver, kDefaultHomeserver);
                  const name = account.displayName?.trim() || label;
                  return (
                  <li key={account.id} className={styles.account}>
                    <button type="button" className={styles.accountButton} disabled={busy || removing}
                      onClick={() => (account.isActive ? void login(account.homeserver, false) : void switchTo(account))}>
                      <AccountAvatar account={account} />
                      {/* The button is read by its visible words; the blanks keep them apart. */}
                      <span className={styles.accountText}>
                        <span className={styles.accountName}>{name}</span>{' '}
                        <span className={styles.accountLabel}>{label}</span>
                      </span>{' '}
                      {account.isActive ? <span className={styles.signInAgain}>{t('signInAgain')}</span> : null}
                    </button>
                    {account.isActive ? (
                      <Button variant="ghost" size="sm" disabled={busy || removing} onClick={() => setRemoveOpen(true)}>
                        {t('removeAccount')}
                      </Button>
                    ) : null}
                  </li>
                  );
                })}
              </ul>
              <h2 className={styles.heading}>{t('addAnotherAccount')}</h2>
            </>
          ) : null}
          {shownError ? <p role="alert" className={styles.error}>{shownError}</p> : null}
          <Button onClick={() => void login(homeserver, saved.length > 0)} disabled={disabled}>
            {busy || discovering ? (
              <>
                <span className="spinner spinner-small" aria-hidden="true" />
                {t('waitingForBrowser')}
              </>
            ) : saved.length > 0 ? t('addAnotherAccount') : t('continueOidc')}
          </Button>
          </>
          )}
          {waitingFor !== null ? (
            <div className={styles.waiting}>
              <Button variant="outline" disabled={cancelling} onClick={cancelLogin}>
                {t('cancelSignIn')}
              </Button>
            </div>
          ) : null}
          {completing ? null : <LanguageSwitch />}
        </div>
      </main>
      <Dialog.Root open={removeOpen} onOpenChange={(open) => (!removing ? setRemoveOpen(open) : undefined)}>
        <Dialog.Portal>
          <Dialog.Overlay className={styles.overlay} />
          <Dialog.Content className={styles.dialog}>
            <Dialog.Title>{t('removeAccountTitle')}</Dialog.Title>
            <Dialog.Description>{t('removeAccountDescription')}</Dialog.Description>
            <div className={styles.dialogActions}>
              <Dialog.Close asChild>
                <Button variant="outline" disabled={removing}>{t('cancel')}</Button>
              </Dialog.Close>
              <Button variant="destructive" disabled={removing} onClick={() => void confirmRemove()}>
                {removing ? t('removingAccount') : t('removeAccount')}
              </Button>
            </div>
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
    </div>
  );
}
