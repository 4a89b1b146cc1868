import { afterEach, describe, expect, it, vi } from 'vitest';
import { audioSource, playableSource } from './audio-player';

afterEach(() => {
  vi.restoreAllMocks();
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
    const file = audioSource('/home/alice/a b.wav');
    expect(file).toBe('file:///home/alice/a%20b.wav');
    expect(await playableSource(file, untouched)).toEqual({ url: file, owned: false });
    expect(untouched).not.toHaveBeenCalled();
  });
});
