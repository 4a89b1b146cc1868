// The recording pen during a recording: scan, connect (its live transcription then starts as a
// further source) and disconnect.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../api/matrix-api';
import { Button } from '../../ui/button';
import { minutesApi } from './api/minutes-api';
import { isCapturing, isObject, num, text, type RecordingState } from './model/types';

export interface PenState {
  connected: boolean;
  deviceId: string | null;
  deviceName: string | null;
  error: string | null;
}

export const kNoPen: PenState = { connected: false, deviceId: null, deviceName: null, error: null };

export function readPenState(raw: unknown): PenState {
  if (!isObject(raw)) return kNoPen;
  return { connected: raw.connected === true, deviceId: text(raw.deviceId), deviceName: text(raw.deviceName), error: text(raw.error) };
}

interface ScannedPen {
  deviceId: string;
  name: string;
  rssi: number | null;
}

function readPens(raw: unknown): ScannedPen[] {
  const list = Array.isArray(raw) ? raw : isObject(raw) && Array.isArray(raw.devices) ? raw.devices : [];
  return list.filter(isObject).flatMap((p) => {
    const deviceId = text(p.deviceId);
    return deviceId ? [{ deviceId, name: text(p.name) ?? deviceId, rssi: num(p.rssi) }] : [];
  });
}

const messageOf = (error: unknown) =>
  error instanceof Error ? error.message : isObject(error) ? text(error.message) : typeof error === 'string' ? error : null;

export function RecordingPenCard({
  pen,
  onPen,
  recording,
  meetingId,
  onRealtime,
}: {
  pen: PenState;
  onPen: (pen: PenState) => void;
  recording: RecordingState | null;
  meetingId: string | null;
  onRealtime: () => void;
}) {
  const { t } = useTranslation('workspaces');
  const [pens, setPens] = useState<ScannedPen[]>([]);
  const [busy, setBusy] = useState<'scanning' | 'connecting' | null>(null);

  const scan = async () => {
    if (busy) return;
    setBusy('scanning');
    try {
      setPens(readPens(await matrixApi.scanMinutesRecordingPens()));
    } catch (error) {
      setPens([]);
      onPen({ ...pen, error: messageOf(error) ?? t('minutesWindow.prepare.scanFailed') });
    } finally {
      setBusy(null);
    }
  };
  const connect = async (deviceId: string) => {
    if (pen.connected || busy) return;
    setBusy('connecting');
    try {
      const next = readPenState(await matrixApi.connectMinutesRecordingPen(deviceId));
      onPen(next);
      setPens([]);
      if (isCapturing(recording) && meetingId) {
        try {
          await minutesApi.startRealtime(meetingId, 'recording_pen');
          onRealtime();
        } catch {
          onPen({ ...next, error: t('minutesWindow.live.recordingPenRealtimeFailed') });
        }
      }
    } catch (error) {
      onPen({ ...kNoPen, error: messageOf(error) ?? t('minutesWindow.prepare.connectFailed') });
    } finally {
      setBusy(null);
    }
  };
  const disconnect = async () => {
    try {
      onPen(readPenState(await matrixApi.disconnectMinutesRecordingPen()));
      setPens([]);
    } catch (error) {
      onPen({ ...pen, error: messageOf(error) ?? t('minutesWindow.prepare.disconnectFailed') });
    }
  };

  const status =
    busy === 'connecting'
      ? t('minutesWindow.live.recordingPenConnecting')
      : busy === 'scanning'
        ? t('minutesWindow.live.recordingPenScanning')
        : pen.connected
          ? (pen.deviceName ?? t('minutesWindow.live.recordingPenConnected'))
          : t('minutesWindow.live.recordingPenIdle');
  return (
    <div className="minutes-card">
      <strong>{t('minutesWindow.live.recordingPen')}</strong>
      <p className="minutes-muted">{status}</p>
      {pen.error && <p className="minutes-error-text">{pen.error}</p>}
      {pen.connected ? (
        <Button size="sm" variant="outline" onClick={() => void disconnect()}>
          {t('minutesWindow.prepare.disconnect')}
        </Button>
      ) : (
        <Button size="sm" variant="outline" disabled={busy !== null} onClick={() => void scan()}>
          {t('minutesWindow.live.scanRecordingPen')}
        </Button>
      )}
      {!pen.connected &&
        pens.map((p) => (
          <Button key={p.deviceId} size="sm" variant="ghost" disabled={busy !== null} onClick={() => void connect(p.deviceId)}>
            {p.name} · {p.deviceId}
            {p.rssi !== null ? ` · ${p.rssi} dBm` : ''}
          </Button>
        ))}
    </div>
  );
}
