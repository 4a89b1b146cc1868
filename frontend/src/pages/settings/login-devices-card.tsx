// The account's login devices: what each one is and when it was last active, and signing out
// another device (the back end may ask the user to authenticate first).
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../api/matrix-api';
import type { LoginDevice } from '../../api/contract.generated';
import { queryKeys } from '../../data/query-keys';
import { Spinner } from '../../ui/spinner';
import { ConfirmDialog } from './confirm-dialog';
import { relativeTime } from '../../shared/relative-time';
import { isMobileDeviceName } from './settings-model';

export const loginDevicesQuery = () => ({
  queryKey: queryKeys.loginDevices(),
  queryFn: () => matrixApi.getLoginDevices(),
});

function DeviceIcon({ mobile }: { mobile: boolean }) {
  return (
    <span className="settings__device-icon" data-icon={mobile ? 'phone' : 'monitor'} aria-hidden="true">
      {mobile ? '📱' : '🖥'}
    </span>
  );
}

export function LoginDevicesCard({ now = Date.now }: { now?: () => number }) {
  const { t, i18n } = useTranslation('common');
  const client = useQueryClient();
  const devices = useQuery(loginDevicesQuery());
  const [managing, setManaging] = useState(false);
  const [target, setTarget] = useState<LoginDevice | null>(null);
  const signOut = useMutation({
    mutationFn: (device: LoginDevice) => matrixApi.logoutDevice(device.deviceId),
    onSuccess: (_, device) => {
      client.setQueryData<LoginDevice[]>(queryKeys.loginDevices(), (list) => list?.filter((d) => d.deviceId !== device.deviceId));
      void client.invalidateQueries({ queryKey: queryKeys.loginDevices() });
      setTarget(null);
    },
  });
  const list = devices.data ?? [];
  const othersExist = list.some((d) => !d.isCurrent);
  const nameOf = (d: LoginDevice) => d.displayName || d.deviceId || t('unknownDevice');

  let body;
  if (devices.isPending) {
    body = (
      <div className="settings__row-hint">
        <Spinner /> {t('loading')}
      </div>
    );
  } else if (devices.isError) {
    body = (
      <div className="settings__error">
        {t('loginDevicesLoadFailed')}{' '}
        <button type="button" className="settings__button" disabled={devices.isFetching} onClick={() => void devices.refetch()}>
          {t('retry')}
        </button>
      </div>
    );
  } else if (list.length === 0) {
    body = <p className="settings__row-hint">{t('noLoginDevices')}</p>;
  } else {
    body = (
      <ul className="settings__list">
        {list.map((d) => (
          <li key={d.deviceId} className="settings__list-item" data-device={d.deviceId}>
            <DeviceIcon mobile={isMobileDeviceName(d.displayName)} />
            <div className="settings__row-text">
              <div className="settings__row-label">
                {d.displayName || t('unknownDevice')}
                {d.isCurrent && <span className="settings__badge">{t('currentDevice')}</span>}
              </div>
              <div className="settings__row-hint">
                {t('lastActivity')}: {d.lastSeenTs == null ? t('unknown') : relativeTime(d.lastSeenTs, now(), i18n.language)}
              </div>
              <div className="settings__row-hint">
                {t('deviceId')}: {d.deviceId}
              </div>
            </div>
            {managing && !d.isCurrent && (
              <button
                type="button"
                className="settings__button settings__button--destructive"
                aria-label={t('logoutNamedDevice', { name: nameOf(d) })}
                onClick={() => {
                  signOut.reset();
                  setTarget(d);
                }}
              >
                {t('signOut')}
              </button>
            )}
          </li>
        ))}
      </ul>
    );
  }

  return (
    <div className="settings__card">
      <div className="settings__card-header">
        <h3 className="settings__subheading">{t('loginDevices')}</h3>
        <button
          type="button"
          className="settings__button"
          aria-label={managing ? t('doneManagingLoginDevices') : t('manageLoginDevices')}
          disabled={(!othersExist && !managing) || signOut.isPending}
          onClick={() => setManaging((m) => !m)}
        >
          {managing ? t('doneManagingAccounts') : t('manageAccounts')}
        </button>
      </div>
      {body}
      {target && (
        <ConfirmDialog
          title={t('logoutDeviceTitle')}
          body={t('logoutDeviceDescription', { name: nameOf(target) })}
          action={t('signOut')}
          error={signOut.isError ? t('logoutDeviceFailed') : null}
          running={signOut.isPending}
          onConfirm={() => signOut.mutate(target)}
          onClose={() => setTarget(null)}
        />
      )}
    </div>
  );
}
