// The recorded audio of a meeting: prepared by the back end on the first play, streamed from the
// back end's playback relay on the loopback (the element seeks with range requests), read through
// the minutes-audio scheme when the relay is not there, or played as a local file; its position is
// kept per meeting.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Loader2, Volume2, VolumeX } from 'lucide-react';
import { Button } from '../../ui/button';
import { toAssetUrl } from '../../api/matrix-api';
import { minutesApi } from './api/minutes-api';
import { clock, exportFileBaseName } from './model/format';
import type { MeetingDetail } from './model/detail';
import { num } from './model/types';

/**
 * The address the player loads: a relay or minutes-audio address as it is, a local path as the
 * webview's file address (the asset scheme the page's media policy admits; it refuses file:).
 */
export function audioSource(path: string): string {
  if (path.startsWith('minutes-audio://') || path.startsWith('http://127.0.0.1:')) return path;
  return toAssetUrl(path);
}

const kStartVolume = 0.8;

/**
 * What the media element plays for `source`. The desktop's media player reads only web and file
 * addresses, not the application's own schemes: a minutes-audio recording (given only when the
 * relay cannot listen) is read through the scheme and played from memory. Other addresses, the
 * relay's included, play as they are.
 */
export async function playableSource(source: string, fetcher: typeof fetch = fetch): Promise<{ url: string; owned: boolean }> {
  if (!source.startsWith('minutes-audio://')) return { url: source, owned: false };
  const answer = await fetcher(source);
  if (!answer.ok) throw new Error(`minutes audio answered ${answer.status}`);
  const body = await answer.blob();
  const type = answer.headers.get('content-type') ?? body.type;
  return { url: URL.createObjectURL(type && body.type !== type ? body.slice(0, body.size, type) : body), owned: true };
}

/**
 * Starts playback without letting a refusal escape: a media element whose `play()` throws, or
 * answers no promise (older engines, or one with no media back end), stays paused instead of
 * failing the effect or the click that started it.
 */
export function startPlaying(el: HTMLMediaElement): void {
  try {
    const started: unknown = el.play();
    if (started instanceof Promise) started.catch(() => {});
  } catch {
    // No media back end: the element stays paused and its controls show it.
  }
}

const progressKey = (meetingId: string) => `minutes.audio-progress.${meetingId}`;

export function AudioPlayer({
  detail,
  onError,
  onSaved,
  errorText,
}: {
  detail: MeetingDetail;
  onError: (text: string | null) => void;
  onSaved: (text: string) => void;
  errorText: (error: unknown) => string;
}) {
  const { t } = useTranslation('workspaces');
  const audio = useRef<HTMLAudioElement>(null);
  const [source, setSource] = useState<string | null>(null);
  const [playable, setPlayable] = useState<string | null>(null);
  const [preparing, setPreparing] = useState(false);
  // A recording that could not be prepared says so under the player.
  const [prepareError, setPrepareError] = useState<string | null>(null);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);
  const [duration, setDuration] = useState<number | null>(null);
  // Starting (a play asked for and not yet running) and buffering (waiting for data) show the spinner.
  const [starting, setStarting] = useState(false);
  const [buffering, setBuffering] = useState(false);
  const [volume, setVolume] = useState(kStartVolume);
  const [muted, setMuted] = useState(false);
  const meetingId = detail.meeting.meetingId;
  const fallbackDuration = (num(detail.audio?.durationMs) ?? 0) / 1000;

  useEffect(() => {
    const pause = () => audio.current?.pause();
    document.addEventListener('visibilitychange', pause);
    window.addEventListener('pagehide', pause);
    return () => {
      document.removeEventListener('visibilitychange', pause);
      window.removeEventListener('pagehide', pause);
    };
  }, []);

  const play = async () => {
    const el = audio.current;
    if (!el) return;
    if (source) {
      if (el.paused) {
        setStarting(true);
        startPlaying(el);
      } else el.pause();
      return;
    }
    setPreparing(true);
    setPrepareError(null);
    try {
      const path = await minutesApi.prepareAudio(meetingId);
      if (!path) throw new Error(t('minutesWindow.detail.audioPlaybackFailed'));
      setSource(audioSource(path));
    } catch (error) {
      setPrepareError(errorText(error));
    } finally {
      setPreparing(false);
    }
  };

  useEffect(() => {
    if (!source) return;
    let cancelled = false;
    let owned: string | null = null;
    playableSource(source)
      .then(({ url, owned: mine }) => {
        if (mine) owned = url;
        if (cancelled) {
          if (owned) URL.revokeObjectURL(owned);
          return;
        }
        setPlayable(url);
      })
      .catch(() => {
        if (cancelled) return;
        onError(t('minutesWindow.detail.audioPlaybackFailed'));
        // The next press prepares the recording again.
        setSource(null);
      });
    return () => {
      cancelled = true;
      setPlayable(null);
      if (owned) URL.revokeObjectURL(owned);
    };
    // The error callback and texts change with every render; the source alone decides.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [source]);

  useEffect(() => {
    if (!playable || !audio.current) return;
    setStarting(true);
    startPlaying(audio.current);
  }, [playable]);

  // The element follows the volume and mute controls; a volume of 0 is muted.
  useEffect(() => {
    const el = audio.current;
    if (!el) return;
    el.volume = volume;
    el.muted = muted || volume === 0;
  }, [volume, muted, playable]);

  const download = async () => {
    try {
      const mode = detail.meeting.sourceType === 'realtime' ? 'mp3' : 'original';
      const path = await minutesApi.downloadAudio(meetingId, t('minutesWindow.detail.exportDialogTitle'), exportFileBaseName(detail.meeting.title), mode);
      if (path) onSaved(t('minutesWindow.detail.exportSaved', { path }));
    } catch (error) {
      onError(errorText(error));
    }
  };

  const total = duration ?? fallbackDuration;
  const spinning = preparing || starting || buffering;
  const silent = muted || volume === 0;
  return (
    <>
      <div className="minutes-player">
        <audio
          ref={audio}
          src={playable ?? undefined}
          onPlay={() => setPlaying(true)}
          onPlaying={() => {
            setStarting(false);
            setBuffering(false);
          }}
          onPause={() => {
            setPlaying(false);
            setStarting(false);
          }}
          onWaiting={() => setBuffering(true)}
          onCanPlay={() => setBuffering(false)}
          onError={() => {
            setStarting(false);
            setBuffering(false);
            if (playable) onError(t('minutesWindow.detail.audioPlaybackFailed'));
          }}
          onLoadedMetadata={(e) => {
            const el = e.currentTarget;
            setDuration(Number.isFinite(el.duration) ? el.duration : null);
            const saved = Number(localStorage.getItem(progressKey(meetingId)));
            if (saved > 0 && saved < el.duration) el.currentTime = saved;
          }}
          onTimeUpdate={(e) => {
            setPosition(e.currentTarget.currentTime);
            localStorage.setItem(progressKey(meetingId), String(e.currentTarget.currentTime));
          }}
        >
          <track kind="captions" />
        </audio>
        <Button
          size="sm"
          variant="outline"
          aria-busy={spinning || undefined}
          disabled={preparing || (source !== null && playable === null)}
          onClick={() => void play()}
        >
          {spinning && <Loader2 className="minutes-spin" size={14} aria-hidden />}
          {playing ? t('minutesWindow.detail.pauseAudio') : t('minutesWindow.detail.playAudio')}
        </Button>
        <span className="minutes-muted">
          {clock(position)} / {clock(total)}
        </span>
        <input
          type="range"
          aria-label={t('minutesWindow.detail.seekAudio')}
          min={0}
          max={1000}
          value={total > 0 ? Math.round((position / total) * 1000) : 0}
          onChange={(e) => {
            if (audio.current && total > 0) audio.current.currentTime = (Number(e.target.value) / 1000) * total;
          }}
        />
        <Button
          size="sm"
          variant="ghost"
          aria-label={silent ? t('minutesWindow.detail.unmuteAudio') : t('minutesWindow.detail.muteAudio')}
          aria-pressed={silent}
          onClick={() => {
            if (silent && volume === 0) setVolume(kStartVolume);
            setMuted(!silent);
          }}
        >
          {silent ? <VolumeX size={14} aria-hidden /> : <Volume2 size={14} aria-hidden />}
        </Button>
        <input
          type="range"
          aria-label={t('minutesWindow.detail.audioVolume')}
          min={0}
          max={1}
          step={0.05}
          value={silent ? 0 : volume}
          onChange={(e) => {
            const next = Number(e.target.value);
            setVolume(next);
            setMuted(next === 0);
          }}
        />
        <Button size="sm" variant="ghost" onClick={() => void download()}>
          {t('minutesWindow.detail.downloadAudio')}
        </Button>
      </div>
      {prepareError && (
        <p className="minutes-error-text minutes-player__error" role="alert">
          {prepareError}
        </p>
      )}
    </>
  );
}
