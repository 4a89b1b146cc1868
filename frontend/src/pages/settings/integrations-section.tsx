// The integrations section: the DingTalk binding of the account. Binding is a device
// authorisation: the back end starts it, the user confirms it in the system browser, and the
// window polls until the bridge reports the binding active or the authorisation expires.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commandErrorText } from '../../api/command-errors';
import { matrixApi } from '../../api/matrix-api';
import { openUrlWithSystem } from '../../api/shell-calls';
import { dingtalkStatusKey, isOpenableAuthorizationUrl, kDingtalkProvider, type DingtalkStatus } from './settings-model';
import { queryKeys } from '../../data/query-keys';

const kStatusRefetchMs = 30_000;

interface Pending {
  sessionId: string;
  userCode: string;
  address: string;
  deadline: number;
  intervalMs: number;
}

export const dingtalkStatusQueryKey = queryKeys.dingtalkStatus(kDingtalkProvider);

function lastSync(value: number | string | null | undefined): string {
  if (value === null || value === undefined || value === '') return '-';
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? '-' : date.toLocaleString();
}

function StatusGrid({ status }: { status: DingtalkStatus }) {
  const { t } = useTranslation('common');
  const policy = status.policy ?? {};
  const future = policy.futureGroups;
  const rows: [string, string][] = [
    [t('mappedConversations'), String(status.sync?.conversations ?? 0)],
    [t('syncedMessages'), String(status.sync?.messages ?? 0)],
    [t('lastSync'), lastSync(status.sync?.lastSyncedAt)],
    [t('initialActiveConversations'), String(policy.initialActiveConversations ?? 0)],
    [t('messageHistoryWindow'), t('hoursValue', { hours: policy.historyHours ?? 0 })],
    [t('roomEncryption'), policy.encrypted ? t('enabledValue') : t('disabledValue')],
    [t('futureGroups'), future === 'realtime' ? t('realtimeValue') : (future ?? '-')],
  ];
  return (
    <dl className="settings__grid">
      {rows.map(([label, value]) => (
        <div key={label} className="settings__grid-item">
          <dt>{label}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

export function IntegrationsSection() {
  const { t } = useTranslation('common');
  const client = useQueryClient();
  const status = useQuery({
    queryKey: dingtalkStatusQueryKey,
    queryFn: () => matrixApi.getDingtalkStatus(kDingtalkProvider),
    refetchInterval: kStatusRefetchMs,
  });
  const [pending, setPending] = useState<Pending | null>(null);
  const [polls, setPolls] = useState(0);
  const [message, setMessage] = useState<string | null>(null);
  const refresh = () => void client.invalidateQueries({ queryKey: dingtalkStatusQueryKey });

  const open = (address: string) => {
    if (!isOpenableAuthorizationUrl(address, window.location.origin)) {
      setMessage(t('dingtalkOpenFailed'));
      return;
    }
    openUrlWithSystem(address).catch(() => setMessage(t('dingtalkOpenFailed')));
  };
  const start = useMutation({
    mutationFn: () => matrixApi.startDingtalkBinding(kDingtalkProvider),
    onSuccess: (auth) => {
      setMessage(null);
      setPolls(0);
      const address = auth.verificationUriComplete || auth.verificationUri;
      setPending({
        sessionId: auth.sessionId,
        userCode: auth.userCode,
        address,
        deadline: Date.now() + auth.expiresIn * 1000,
        intervalMs: Math.max(auth.interval, 1) * 1000,
      });
      open(address);
    },
    onError: (e) => setMessage(commandErrorText(e) ?? t('dingtalkBindFailed')),
  });
  const unbind = useMutation({
    mutationFn: () => matrixApi.deleteDingtalkBinding(kDingtalkProvider),
    onSuccess: () => {
      setPending(null);
      setMessage(null);
      refresh();
    },
    onError: (e) => setMessage(commandErrorText(e) ?? t('dingtalkUnbindFailed')),
  });

  // One round of the authorisation: its expiry and its next poll. Every answer but "active" arms
  // the next round; leaving the section stops both timers.
  useEffect(() => {
    if (!pending) return;
    const expire = () => {
      setPending(null);
      setMessage(t('dingtalkAuthorizationExpired'));
    };
    const left = pending.deadline - Date.now();
    if (left <= 0) {
      expire();
      return;
    }
    let current = true;
    const expiry = setTimeout(expire, left);
    const poll = setTimeout(() => {
      matrixApi.pollDingtalkBinding(kDingtalkProvider, pending.sessionId).then(
        (result) => {
          if (!current) return;
          if (result?.status === 'active') {
            setPending(null);
            setMessage(null);
            refresh();
            return;
          }
          setPolls((n) => n + 1);
        },
        (e: unknown) => {
          if (!current) return;
          setMessage(commandErrorText(e) ?? t('dingtalkPollFailed'));
          setPolls((n) => n + 1);
        },
      );
    }, pending.intervalMs);
    return () => {
      current = false;
      clearTimeout(expiry);
      clearTimeout(poll);
    };
  }, [pending, polls]); // eslint-disable-line react-hooks/exhaustive-deps

  const binding = status.data?.binding ?? null;
  const busy = start.isPending || unbind.isPending;
  let action: { label: string; run: () => void; destructive?: boolean };
  if (pending) action = { label: t('openAuthorizationPage'), run: () => open(pending.address) };
  else if (binding?.status === 'active') {
    action = {
      label: t('unbindDingtalk'),
      destructive: true,
      run: () => {
        if (window.confirm(t('confirmDingtalkUnbind'))) unbind.mutate();
      },
    };
  } else action = { label: binding ? t('rebindDingtalk') : t('bindDingtalk'), run: () => start.mutate() };

  let statusLine: string;
  if (status.isPending) statusLine = t('loading');
  else if (status.isError) statusLine = commandErrorText(status.error) ?? t('dingtalkUnavailable');
  else statusLine = t(dingtalkStatusKey(status.data)) + (binding?.displayName ? ` · ${binding.displayName}` : '');

  return (
    <>
      <h2 className="settings__heading">{t('integrations')}</h2>
      <div className="settings__card" data-testid="dingtalk-card">
        <div className="settings__row">
          <div className="settings__row-text">
            <div className="settings__row-label">{t('dingtalk')}</div>
            <div className="settings__row-hint">{t('dingtalkDescription')}</div>
            <div className="settings__row-hint" data-testid="dingtalk-status">
              {statusLine}
            </div>
            {binding?.lastError && <div className="settings__error">{binding.lastError}</div>}
          </div>
          <div className="settings__row-control">
            <button
              type="button"
              className={`settings__button${action.destructive ? ' settings__button--destructive' : ''}`}
              disabled={busy}
              onClick={action.run}
            >
              {action.label}
            </button>
          </div>
        </div>
        {pending && (
          <div className="settings__row-hint" role="status">
            <div>{t('dingtalkPending')}</div>
            <div>
              {t('dingtalkUserCode')}
              <strong>{pending.userCode}</strong>
            </div>
          </div>
        )}
        {message && (
          <p role="alert" className="settings__error">
            {message}
          </p>
        )}
        {status.data && <StatusGrid status={status.data} />}
      </div>
    </>
  );
}
