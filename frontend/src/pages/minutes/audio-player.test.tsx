import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { matrixApi } from '../../api/matrix-api';
import { i18n } from '../../i18n';
import { minutesApi } from './api/minutes-api';
import { AudioPlayer, audioSource, playableSource, startPlaying } from './audio-player';
import type { MeetingDetail } from './model/detail';

beforeEach(async () => {
  await i18n.changeLanguage('en');
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('the recording the player plays', () => {
  it('reads a minutes-audio recording through the scheme and plays it from memory', async () => {
    const made: Blob[] = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      made.push(blob as Blob);
      return 'blob:tovra://localhost/1';
    });
    const wav = new Uint8Array([0x52, 0x49, 0x46, 0x46, 1, 2, 3, 4]);
    const fetcher = vi.fn(async () => new Response(wav, { status: 200, headers: { 'content-type': 'audio/wav' } }));
    const source = 'minutes-audio://localhost/m-1?token=t';

    expect(await playableSource(source, fetcher)).toEqual({ url: 'blob:tovra://localhost/1', owned: true });
    expect(fetcher).toHaveBeenCalledWith(source);
    expect(made).toHaveLength(1);
    expect(made[0].type).toBe('audio/wav');
    expect(new Uint8Array(await made[0].arrayBuffer())).toEqual(wav);
  });

  it('fails on a refused recording and leaves other addresses as they are', async () => {
    const refused = vi.fn(async () => new Response('{"code":"MINUTES_INVALID_ARGUMENT"}', { status: 404 }));
    await expect(playableSource('minutes-audio://localhost/m-1?token=t', refused)).rejects.toThrow('404');

    const untouched = vi.fn();
    // The page's media policy refuses file: addresses; a local path plays through the asset scheme.
    const file = audioSource('/home/alice/a b.wav');
    expect(file).toBe('asset://localhost/%2Fhome%2Falice%2Fa%20b.wav');
    expect(await playableSource(file, untouched)).toEqual({ url: file, owned: false });
    expect(untouched).not.toHaveBeenCalled();
  });
});

describe('the address a grant gives', () => {
  it('is the relay\'s streaming address when the back end names one, the scheme\'s otherwise', async () => {
    const relay = 'http://127.0.0.1:41234/minutes-audio/m1?token=t';
    const grant = vi.spyOn(matrixApi, 'prepareMinutesAudio');
    grant.mockResolvedValueOnce({ path: 'minutes-audio://localhost/m1?token=t', streamUrl: relay });
    expect(await minutesApi.prepareAudio('m1')).toBe(relay);
    grant.mockResolvedValueOnce({ path: 'minutes-audio://localhost/m1?token=t' });
    expect(await minutesApi.prepareAudio('m1')).toBe('minutes-audio://localhost/m1?token=t');
    expect(grant).toHaveBeenCalledWith('m1', 'original');
  });
});

describe('the audio player', () => {
  it('streams from the relay: the element reads its address itself, nothing is read whole', async () => {
    const played = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    const made = vi.spyOn(URL, 'createObjectURL');
    const relay = 'http://127.0.0.1:41234/minutes-audio/m1?token=t';
    vi.spyOn(minutesApi, 'prepareAudio').mockResolvedValue(relay);
    vi.stubGlobal('fetch', vi.fn());
    const detail = { meeting: { meetingId: 'm1', sourceType: 'realtime', title: 'Weekly' }, audio: { durationMs: 4000 } } as unknown as MeetingDetail;
    const { container } = render(
      <I18nextProvider i18n={i18n}>
        <AudioPlayer detail={detail} onError={() => {}} onSaved={() => {}} errorText={String} />
      </I18nextProvider>,
    );

    await userEvent.click(screen.getByRole('button', { name: 'Play' }));
    await waitFor(() => expect(container.querySelector('audio')?.getAttribute('src')).toBe(relay));
    await waitFor(() => expect(played).toHaveBeenCalled());
    expect(fetch).not.toHaveBeenCalled();
    expect(made).not.toHaveBeenCalled();
  });


  it('plays the prepared recording from memory, and prepares it again after a failed read', async () => {
    const played = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:tovra://localhost/2');
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    const prepare = vi.spyOn(minutesApi, 'prepareAudio').mockResolvedValue('minutes-audio://localhost/m1?token=t');
    const answers = [new Response('{}', { status: 502 }), new Response(new Uint8Array([1, 2]), { headers: { 'content-type': 'audio/wav' } })];
    vi.stubGlobal('fetch', vi.fn(async () => answers.shift()!));
    const errors: (string | null)[] = [];
    const detail = { meeting: { meetingId: 'm1', sourceType: 'realtime', title: 'Weekly' }, audio: { durationMs: 4000 } } as unknown as MeetingDetail;
    const { container } = render(
      <I18nextProvider i18n={i18n}>
        <AudioPlayer detail={detail} onError={(e) => errors.push(e)} onSaved={() => {}} errorText={String} />
      </I18nextProvider>,
    );
    const play = screen.getByRole('button', { name: 'Play' });

    await userEvent.click(play);
    await waitFor(() => expect(errors).toContain(i18n.t('workspaces:minutesWindow.detail.audioPlaybackFailed')));
    await waitFor(() => expect(play).toBeEnabled());
    expect(container.querySelector('audio')?.getAttribute('src')).toBeNull();

    await userEvent.click(play);
    await waitFor(() => expect(container.querySelector('audio')?.getAttribute('src')).toBe('blob:tovra://localhost/2'));
    await waitFor(() => expect(played).toHaveBeenCalled());
    expect(prepare).toHaveBeenCalledTimes(2);
    expect(fetch).toHaveBeenLastCalledWith('minutes-audio://localhost/m1?token=t');
  });
  it('shows a recording that could not be prepared under the player, and prepares it again on the next press', async () => {
    const prepare = vi.spyOn(minutesApi, 'prepareAudio').mockRejectedValueOnce({ code: 'MINUTES_NETWORK', message: 'offline' }).mockImplementation(() => new Promise(() => {}));
    const errors: (string | null)[] = [];
    const detail = { meeting: { meetingId: 'm1', sourceType: 'realtime', title: 'Weekly' }, audio: { durationMs: 4000 } } as unknown as MeetingDetail;
    const { container } = render(
      <I18nextProvider i18n={i18n}>
        <AudioPlayer detail={detail} onError={(e) => errors.push(e)} onSaved={() => {}} errorText={() => 'The network is down'} />
      </I18nextProvider>,
    );
    await userEvent.click(screen.getByRole('button', { name: 'Play' }));
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe('The network is down');
    expect(container.querySelector('.minutes-player')?.nextElementSibling).toBe(alert);
    expect(errors).toEqual([]);
    await userEvent.click(screen.getByRole('button', { name: 'Play' }));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    expect(prepare).toHaveBeenCalledTimes(2);
  });
});

describe('the player\'s controls', () => {
  it('spins while the audio is prepared, starts at volume 0.8, mutes at 0 and with the mute button', async () => {
    const played = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    let grant: (path: string) => void = () => {};
    vi.spyOn(minutesApi, 'prepareAudio').mockImplementation(() => new Promise((done) => (grant = done)));
    const detail = { meeting: { meetingId: 'm1', sourceType: 'realtime', title: 'Weekly' }, audio: { durationMs: 4000 } } as unknown as MeetingDetail;
    const { container } = render(
      <I18nextProvider i18n={i18n}>
        <AudioPlayer detail={detail} onError={() => {}} onSaved={() => {}} errorText={String} />
      </I18nextProvider>,
    );
    const el = container.querySelector('audio')!;
    const volume = screen.getByRole('slider', { name: 'Volume' });
    expect(volume).toHaveAttribute('min', '0');
    expect(volume).toHaveAttribute('max', '1');
    expect(volume).toHaveAttribute('step', '0.05');
    expect(volume).toHaveValue('0.8');
    expect(el.volume).toBeCloseTo(0.8);

    const play = screen.getByRole('button', { name: 'Play' });
    expect(play).not.toHaveAttribute('aria-busy');
    await userEvent.click(play);
    expect(play).toHaveAttribute('aria-busy', 'true');
    grant('http://127.0.0.1:41234/minutes-audio/m1?token=t');
    await waitFor(() => expect(el.getAttribute('src')).toBe('http://127.0.0.1:41234/minutes-audio/m1?token=t'));
    // The element plays only once the player has asked it to.
    await waitFor(() => expect(played).toHaveBeenCalled());
    fireEvent.playing(el);
    expect(play).not.toHaveAttribute('aria-busy');
    fireEvent.waiting(el);
    expect(play).toHaveAttribute('aria-busy', 'true');
    fireEvent.canPlay(el);

    await userEvent.click(screen.getByRole('button', { name: 'Mute' }));
    expect(el.muted).toBe(true);
    expect(volume).toHaveValue('0');
    await userEvent.click(screen.getByRole('button', { name: 'Unmute' }));
    expect(el.muted).toBe(false);
    expect(volume).toHaveValue('0.8');
    fireEvent.change(volume, { target: { value: '0' } });
    expect(el.muted).toBe(true);
    expect(screen.getByRole('button', { name: 'Unmute' })).toBeTruthy();
    fireEvent.change(volume, { target: { value: '0.35' } });
    expect(el.muted).toBe(false);
    expect(el.volume).toBeCloseTo(0.35);
  });
});

describe('starting playback', () => {
  it.each([
    ['answers no promise', () => undefined],
    ['throws', () => { throw new DOMException('no media back end', 'NotSupportedError'); }],
    ['refuses', () => Promise.reject(new DOMException('not allowed', 'NotAllowedError'))],
  ])('lets nothing escape when the element %s', async (_, answer) => {
    const el = document.createElement('audio');
    const play = vi.spyOn(el, 'play').mockImplementation(answer as () => Promise<void>);
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    try {
      expect(() => startPlaying(el)).not.toThrow();
      await new Promise((done) => setTimeout(done, 0));
      expect(play).toHaveBeenCalledTimes(1);
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off('unhandledRejection', unhandled);
    }
  });
});
