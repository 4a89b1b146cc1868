// The meeting-app reminder settings of the signed-in account: whether a starting meeting app brings
// up the reminder, how long the watcher waits between two reminders, and which apps count. Read
// when the dialog opens, saved with Save; the back end keeps them per account.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { MeetingAppReminderSettings } from '../../api/contract.generated';
import { matrixApi } from '../../api/matrix-api';
import { Button } from '../../ui/button';
import { MinutesDialog } from './minutes-dialog';

// The watcher's wait between reminders is given in whole minutes here; the record keeps seconds.
const kMaxCooldownMinutes = 24 * 60;

export function AppReminderSettingsDialog({
  open,
  onClose,
  errorText,
}: {
  open: boolean;
  onClose: () => void;
  errorText: (error: unknown) => string;
}) {
  const { t } = useTranslation('workspaces');
  const [settings, setSettings] = useState<MeetingAppReminderSettings | null>(null);
  const [minutes, setMinutes] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (!open) return;
    let live = true;
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setError(null);
    matrixApi.getMinutesAppReminderSettings().then(
      (read) => {
        if (!live) return;
        setSettings(read);
        setMinutes(String(Math.round(read.cooldownSeconds / 60)));
      },
      (e: unknown) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [open, errorText]);

  const cooldown = /^\d{1,4}$/.test(minutes.trim()) ? Number(minutes.trim()) : null;
  const valid = settings !== null && cooldown !== null && cooldown <= kMaxCooldownMinutes;

  const save = async () => {
    if (!settings || !valid || saving) return;
    setSaving(true);
    setError(null);
    try {
      await matrixApi.setMinutesAppReminderSettings({ ...settings, cooldownSeconds: cooldown * 60 });
      onClose();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSaving(false);
    }
  };

  return (
    <MinutesDialog open={open} title={t('minutesWindow.appReminder.settingsTitle')} onClose={onClose}>
      {settings === null && error === null && <p className="minutes-muted" role="status">{t('minutesWindow.appReminder.loading')}</p>}
      {settings && (
        <div className="minutes-reminder-settings">
          <label className="minutes-check">
            <input
              type="checkbox"
              checked={settings.enabled}
              onChange={(e) => setSettings({ ...settings, enabled: e.target.checked })}
            />
            {t('minutesWindow.appReminder.enable')}
          </label>
          <label className="minutes-field">
            {t('minutesWindow.appReminder.cooldown')}
            <input
              type="text"
              inputMode="numeric"
              value={minutes}
              disabled={!settings.enabled}
              aria-invalid={!valid}
              onChange={(e) => setMinutes(e.target.value)}
            />
          </label>
          <fieldset disabled={!settings.enabled}>
            <legend>{t('minutesWindow.appReminder.apps')}</legend>
            {settings.apps.map((app, i) => (
              <label key={app.bundleId} className="minutes-check">
                <input
                  type="checkbox"
                  checked={app.enabled}
                  onChange={(e) =>
                    setSettings({ ...settings, apps: settings.apps.map((a, j) => (j === i ? { ...a, enabled: e.target.checked } : a)) })
                  }
                />
                {app.name}
              </label>
            ))}
          </fieldset>
        </div>
      )}
      {error && (
        <p className="minutes-error" role="alert">
          {error}
        </p>
      )}
      <div className="minutes-dialog__buttons">
        <Button variant="outline" onClick={onClose}>
          {t('minutesWindow.cancel')}
        </Button>
        <Button disabled={!valid || saving} onClick={() => void save()}>
          {t('minutesWindow.appReminder.save')}
        </Button>
      </div>
    </MinutesDialog>
  );
}
