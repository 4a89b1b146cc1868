// The accounts saved on this device: the current one, switching to another, removing one (and,
// when its session cannot be revoked, removing only its local data), and adding an account.
import * as Dialog from '@radix-ui/react-dialog';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commandErrorText, hasErrorCode, type CommandErrorCode } from '../../api/command-errors';
import { matrixApi } from '../../api/matrix-api';
import type { SavedAccount, Session } from '../../api/types';
import { queries } from '../../data/queries';
import { queryKeys } from '../../data/query-keys';
import { keepAvatar } from '../../data/session';
import { kDefaultHomeserver } from '../../main/defaults';
import { accountLabel } from '../../shared/helpers';
import { Avatar } from '../../ui/avatar';
import { ConfirmDialog } from './confirm-dialog';

const kSwitchFailed: CommandErrorCode = 'AccountSwitchFailed';
const kRevocationFailed: CommandErrorCode = 'AccountSessionRevocationFailed';

function ButtonSpinner() {
  return <span className="spinner settings__button-spinner" aria-hidden="true" />;
}

export function SavedAccountsCard() {
  const { t } = useTranslation('common');
  const client = useQueryClient();
  const accounts = useQuery(queries.accounts());
  const custom = useQuery(queries.customHomeserver());
  const [managing, setManaging] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [removing, setRemoving] = useState<SavedAccount | null>(null);
  const [localOnly, setLocalOnly] = useState(false);
  const [removeError, setRemoveError] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [homeserver, setHomeserver] = useState(kDefaultHomeserver);
  const mergeSession = (next: Session) =>
    client.setQueryData(queryKeys.session(), keepAvatar(client.getQueryData<Session>(queryKeys.session()), next));

  const switchTo = useMutation({
    mutationFn: (account: SavedAccount) => matrixApi.switchAccount(account.id),
    onMutate: () => {
      setError(null);
      setStatus(null);
    },
    onSuccess: (session) => {
      if (session) mergeSession(session);
      void client.invalidateQueries({ queryKey: queryKeys.accounts() });
    },
    onError: (e) => setError(commandErrorText(e) ?? t('accountSwitchFailed')),
  });
  const remove = useMutation({
    mutationFn: ({ account, local }: { account: SavedAccount; local: boolean }) => matrixApi.removeAccount(account.id, local),
    onMutate: () => setRemoveError(null),
    onSuccess: () => {
      void client.invalidateQueries({ queryKey: queryKeys.accounts() });
      setManaging(false);
      setRemoving(null);
      setLocalOnly(false);
      setRemoveError(null);
    },
    onError: (e) => {
      setRemoveError(t('accountRemoveFailed'));
      if (hasErrorCode(e, kRevocationFailed)) setLocalOnly(true);
    },
  });
  const add = useMutation({
    mutationFn: (address: string) => matrixApi.startOidcLogin(address, true),
    onSuccess: (result) => {
      setAdding(false);
      void client.invalidateQueries({ queryKey: queryKeys.accounts() });
      if (result?.switchedAccountId) {
        mergeSession(result);
        const saved = accounts.data?.find((a) => a.id === result.switchedAccountId);
        // Named as it is saved: the list the user sees, not what the sign-in answered.
        const name = saved?.displayName || saved?.userId;
        setStatus(name ? t('accountAlreadySavedSwitched', { account: name }) : t('accountAlreadySavedSwitchedGeneric'));
      }
    },
    onError: (e) =>
      setError(hasErrorCode(e, kSwitchFailed) ? t('accountSwitchFailed') : (commandErrorText(e) ?? t('accountAddFailed'))),
  });

  const customEnabled = !!custom.data?.enabled;
  const busy = switchTo.isPending || remove.isPending || add.isPending;
  const list = accounts.data ?? [];
  const anyInactive = list.some((a) => !a.isActive);
  const startAdd = () => {
    setError(null);
    setStatus(null);
    setHomeserver(kDefaultHomeserver);
    if (customEnabled) setAdding(true);
    else add.mutate(kDefaultHomeserver);
  };
  const continueAdd = () => {
    const address = customEnabled ? homeserver.trim() : kDefaultHomeserver;
    if (address) add.mutate(address);
  };
  const nameOf = (a: SavedAccount) => a.displayName || a.userId || t('account');
  const dialogOpen = !!removing || adding;

  return (
    <div className="settings__card">
      <div className="settings__card-header">
        <h3 className="settings__subheading">{t('savedAccounts')}</h3>
        <button type="button" className="settings__button" disabled={!anyInactive || busy} onClick={() => setManaging((m) => !m)}>
          {managing ? t('doneManagingAccounts') : t('manageAccounts')}
        </button>
      </div>
      {accounts.isError && <p className="settings__error">{t('accountsLoadFailed')}</p>}
      <ul className="settings__list">
        {list.map((a) => {
          const label = accountLabel(a.userId, a.homeserver, kDefaultHomeserver);
          const running =
            (switchTo.isPending && switchTo.variables?.id === a.id) || (remove.isPending && remove.variables?.account.id === a.id);
          return (
            <li key={a.id} className="settings__list-item" data-account={a.id}>
              <Avatar source={a.avatarUrl} name={a.displayName || label || '?'} className="settings__avatar settings__avatar--small" />
              <div className="settings__row-text">
                <div className="settings__row-label">{a.displayName || label || t('account')}</div>
                {a.displayName && <div className="settings__row-hint">{label}</div>}
              </div>
              {a.isActive ? (
                <span className="settings__badge">✓ {t('currentAccount')}</span>
              ) : managing ? (
                <button
                  type="button"
                  className="settings__button settings__button--destructive"
                  disabled={busy}
                  onClick={() => {
                    setRemoving(a);
                    setLocalOnly(false);
                    setRemoveError(null);
                  }}
                >
                  {running && <ButtonSpinner />}
                  {t('removeAccount')}
                </button>
              ) : (
                <button type="button" className="settings__button" disabled={busy} onClick={() => switchTo.mutate(a)}>
                  {running && <ButtonSpinner />}
                  {t('switchAccount')}
                </button>
              )}
            </li>
          );
        })}
      </ul>
      <button type="button" className="settings__button" disabled={custom.isPending || add.isPending} onClick={startAdd}>
        {add.isPending && <ButtonSpinner />}
        {t('addAccount')}
      </button>
      {!dialogOpen && error && (
        <p role="alert" className="settings__error">
          {error}
        </p>
      )}
      {!dialogOpen && status && <p className="settings__row-hint">{status}</p>}
      {removing && (
        <ConfirmDialog
          title={t('removeAccountTitle')}
          body={
            localOnly ? t('removeAccountLocalOnlyDescription', { account: nameOf(removing) }) : t('removeAccountDescription', { account: nameOf(removing) })
          }
          action={localOnly ? t('removeLocalAccount') : t('removeAccount')}
          error={removeError}
          running={remove.isPending}
          onConfirm={() => remove.mutate({ account: removing, local: localOnly })}
          onClose={() => {
            setRemoving(null);
            setLocalOnly(false);
            setRemoveError(null);
          }}
        />
      )}
      {adding && (
        <Dialog.Root open onOpenChange={(open) => !open && !add.isPending && setAdding(false)}>
          <Dialog.Portal>
            <Dialog.Overlay className="settings__overlay" />
            <Dialog.Content className="settings__dialog">
              <Dialog.Title className="settings__subheading">{t('addAccount')}</Dialog.Title>
              <Dialog.Description className="settings__row-hint">{t('addAccountDescription')}</Dialog.Description>
              <form
                onSubmit={(e) => {
                  e.preventDefault();
                  continueAdd();
                }}
              >
                <label className="settings__field">
                  <span>{t('customHomeserver')}</span>
                  <input
                    id="add-account-homeserver"
                    name="add-account-homeserver"
                    value={homeserver}
                    onChange={(e) => setHomeserver(e.target.value)}
                  />
                </label>
                {error && (
                  <p role="alert" className="settings__error">
                    {error}
                  </p>
                )}
                <div className="settings__dialog-buttons">
                  <button type="button" className="settings__button" onClick={() => setAdding(false)}>
                    {t('cancel')}
                  </button>
                  <button type="submit" className="settings__button" disabled={!homeserver.trim() || add.isPending}>
                    {t('continue')}
                  </button>
                </div>
              </form>
            </Dialog.Content>
          </Dialog.Portal>
        </Dialog.Root>
      )}
    </div>
  );
}
