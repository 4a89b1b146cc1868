// The dialogs around a recording: the audio pre-check, the short-recording check on ending, and
// the questions before closing the window or quitting while recording.
import { Loader2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../ui/button';
import { currentWindow } from '../../api/matrix-api';
import { minutesApi } from './api/minutes-api';
import { isCapturing, type AudioProbe, type MeetingSummary } from './model/types';
import { MinutesDialog } from './minutes-dialog';
import type { RecordingControl } from './use-recording';

type T = ReturnType<typeof useTranslation<'workspaces'>>['t'];

function probeLines(t: T, probe: AudioProbe): [string, string][] {
  const mic = probe.microphone.available
    ? t('minutesWindow.prepare.ready')
    : probe.microphone.errorCode === 'MICROPHONE_PERMISSION_REQUIRED'
      ? t('minutesWindow.prepare.microphonePermissionRequired')
      : t('minutesWindow.prepare.microphoneUnavailable');
  const system = probe.systemAudio.available
    ? t('minutesWindow.prepare.ready')
    : probe.systemAudio.errorCode === 'SCREEN_CAPTURE_PERMISSION_UNCONFIRMED'
      ? t('minutesWindow.prepare.screenCapturePermissionUnconfirmed')
      : t('minutesWindow.prepare.systemAudioUnavailable');
  return [
    [t('minutesWindow.prepare.microphone'), mic],
    [t('minutesWindow.prepare.systemAudio'), system],
  ];
}

export function RecordingDialogs({
  control,
  shortStop,
  onShortStopClose,
  exitOpen,
  onExitClose,
  closeOpen,
  onCloseClose,
  meeting,
}: {
  control: RecordingControl;
  shortStop: MeetingSummary | null;
  onShortStopClose: () => void;
  exitOpen: boolean;
  onExitClose: () => void;
  closeOpen: boolean;
  onCloseClose: () => void;
  meeting: MeetingSummary | null;
}) {
  const { t } = useTranslation('workspaces');
  const probe = control.probe;
  return (
    <>
      <MinutesDialog
        open={control.precheckOpen}
        title={t('minutesWindow.live.precheckTitle')}
        description={t('minutesWindow.live.precheckDescription')}
        onClose={() => control.setPrecheckOpen(false)}
      >
        {probe && (
          <dl className="minutes-precheck">
            {probeLines(t, probe).map(([name, state]) => (
              <div key={name}>
                <dt>{name}</dt>
                <dd>{state}</dd>
              </div>
            ))}
          </dl>
        )}
        {probe?.appName && probe.appIdentifier && (
          <p className="minutes-muted">
            {t('minutesWindow.prepare.permissionAppIdentity', { appName: probe.appName, appIdentifier: probe.appIdentifier })}
          </p>
        )}
        <div className="minutes-dialog__buttons">
          <Button variant="outline" onClick={() => control.setPrecheckOpen(false)}>
            {t('minutesWindow.cancel')}
          </Button>
          <Button disabled={control.starting} onClick={() => void control.startNew()}>
            {control.starting && <Loader2 size={14} className="minutes-spin" aria-hidden />}
            {t('minutesWindow.live.checkAgain')}
          </Button>
        </div>
      </MinutesDialog>
      <MinutesDialog
        open={shortStop !== null}
        title={t('minutesWindow.live.shortStopTitle')}
        description={t('minutesWindow.live.shortStopDescription')}
        onClose={onShortStopClose}
      >
        <div className="minutes-dialog__buttons">
          <Button variant="outline" onClick={onShortStopClose}>
            {t('minutesWindow.live.continueRecording')}
          </Button>
          <Button
            variant="outline"
            onClick={() => {
              void control.discard(shortStop, onShortStopClose);
            }}
          >
            {t('minutesWindow.live.discard')}
          </Button>
          <Button
            variant="destructive"
            onClick={() => {
              const m = shortStop;
              onShortStopClose();
              void control.endRecording(m);
            }}
          >
            {t('minutesWindow.stop')}
          </Button>
        </div>
      </MinutesDialog>
      <MinutesDialog
        open={closeOpen}
        title={t('minutesWindow.closeRecordingTitle')}
        description={t('minutesWindow.closeRecordingDescription')}
        onClose={onCloseClose}
      >
        <div className="minutes-dialog__buttons">
          <Button variant="outline" onClick={onCloseClose}>
            {t('minutesWindow.cancel')}
          </Button>
          <Button
            variant="outline"
            onClick={() => {
              onCloseClose();
              void Promise.resolve(currentWindow.destroy()).catch(() => {});
            }}
          >
            {t('minutesWindow.continueInBackground')}
          </Button>
          <Button
            variant="destructive"
            onClick={() => {
              void (async () => {
                onCloseClose();
                if (isCapturing(control.recording)) await control.endRecording(meeting);
                // A recording that would not stop keeps its window, with the error on show.
                const after = await Promise.resolve(minutesApi.recordingState()).catch(() => null);
                if (isCapturing(after)) return;
                await Promise.resolve(currentWindow.destroy()).catch(() => {});
              })();
            }}
          >
            {t('minutesWindow.stopAndClose')}
          </Button>
        </div>
      </MinutesDialog>
      <MinutesDialog
        open={exitOpen}
        title={t('minutesWindow.exitRecordingTitle')}
        description={t('minutesWindow.exitRecordingDescription')}
        onClose={onExitClose}
      >
        <div className="minutes-dialog__buttons">
          <Button variant="outline" onClick={onExitClose}>
            {t('minutesWindow.cancelExit')}
          </Button>
          <Button
            variant="destructive"
            onClick={() => {
              void (async () => {
                if (isCapturing(control.recording)) await control.endRecording(meeting);
                onExitClose();
                await Promise.resolve(minutesApi.confirmExit()).catch(() => {});
              })();
            }}
          >
            {t('minutesWindow.stopAndExit')}
          </Button>
        </div>
      </MinutesDialog>
    </>
  );
}
