import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import type { SearchResult } from './search-model';
import { frameSize, SearchThumbnail } from './search-thumbnail';

let ipc: IpcDouble | null = null;
const kRoom = '!room:example.org';
const hit = (n: number, over: Partial<SearchResult> = {}): SearchResult => ({
  eventId: `$e${n}`, sender: '@bo:example.org', originServerTs: 1_000 + n, body: `photo-${n}.png`, msgtype: 'm.image',
  mimetype: 'image/png', media: { url: `mxc://example.org/img${n}`, width: 640, height: 480 }, ...over,
});

afterEach(() => {
  vi.unstubAllGlobals();
  ipc?.uninstall();
  ipc = null;
});

const show = (results: SearchResult[]) => {
  const client = new QueryClient();
  return render(
    <QueryClientProvider client={client}>
      {results.map((r) => <SearchThumbnail key={r.eventId} roomId={kRoom} result={r} />)}
    </QueryClientProvider>,
  );
};

describe('search hit pictures', () => {
  it.each([
    [640, 480, 320, 240],
    [100, 50, 100, 50],
    [200, 1000, 64, 320],
    [null, 0, 128, 128],
    [-5, 256, 128, 256],
  ])('a %s × %s picture gets a %s × %s frame', (w, h, width, height) => {
    expect(frameSize(w, h)).toEqual({ width, height });
  });

  it('shows the cached file, else a downloaded thumbnail, and a video by its own thumbnail', async () => {
    ipc = installIpcDouble({
      handlers: {
        matrix_resolve_cached_search_media: ({ request }) => {
          const [item] = (request as { items: { mxcUri: string }[] }).items;
          return [item.mxcUri === 'mxc://example.org/img1' ? '/media/store/img1' : null];
        },
        matrix_download_message_thumbnail: ({ request }) => `/media/store/thumb-${(request as { mxcUri: string }).mxcUri.slice(-4)}`,
      },
    });
    show([
      hit(1),
      hit(2),
      hit(3, { msgtype: 'm.video', body: 'clip.mp4', mimetype: 'video/mp4', media: { url: 'mxc://example.org/vid3', thumbnailUrl: 'mxc://example.org/thb3' } }),
    ]);
    await waitFor(() => expect(screen.getAllByRole('img')).toHaveLength(3));
    // The files are shown through the shell's file addresses, not read into the page.
    expect(screen.getAllByRole('img').map((img) => img.getAttribute('src'))).toEqual([
      'asset://localhost/%2Fmedia%2Fstore%2Fimg1', 'asset://localhost/%2Fmedia%2Fstore%2Fthumb-img2', 'asset://localhost/%2Fmedia%2Fstore%2Fthumb-thb3',
    ]);
    expect(ipc.callsOf('matrix_resolve_cached_search_media').map((c) => (c.request as { items: unknown[] }).items[0])).toEqual([
      { mxcUri: 'mxc://example.org/img1', mimetype: 'image/png', filename: 'photo-1.png', createdAtMs: 1_001 },
      { mxcUri: 'mxc://example.org/img2', mimetype: 'image/png', filename: 'photo-2.png', createdAtMs: 1_002 },
      { mxcUri: 'mxc://example.org/thb3', mimetype: 'image/jpeg', filename: 'clip.mp4.thumbnail.jpg', createdAtMs: 1_003 },
    ]);
    // Only what was not cached is downloaded, at 320 × 320.
    expect(ipc.callsOf('matrix_download_message_thumbnail').map((c) => c.request)).toEqual([
      { roomId: kRoom, mxcUri: 'mxc://example.org/img2', createdAtMs: 1_002, mimetype: 'image/png', filename: 'photo-2.png', width: 320, height: 320 },
      { roomId: kRoom, mxcUri: 'mxc://example.org/thb3', createdAtMs: 1_003, mimetype: 'video/mp4', filename: 'clip.mp4', width: 320, height: 320 },
    ]);
    expect(ipc.callsOf('media_read_file_bytes')).toEqual([]);
    // The frame keeps the picture's aspect.
    expect((screen.getAllByRole('img')[0] as HTMLImageElement).width).toBe(320);
    expect((screen.getAllByRole('img')[0] as HTMLImageElement).height).toBe(240);
  });

  it('shows a cached picture far from view at once, and downloads only once the frame comes near', async () => {
    const observers: { callback: IntersectionObserverCallback; observed: Element[] }[] = [];
    vi.stubGlobal('IntersectionObserver', class {
      observed: Element[] = [];
      constructor(callback: IntersectionObserverCallback) {
        observers.push({ callback, observed: this.observed });
      }
      observe(el: Element) { this.observed.push(el); }
      disconnect() {}
    });
    ipc = installIpcDouble({
      handlers: {
        matrix_resolve_cached_search_media: ({ request }) => {
          const [item] = (request as { items: { mxcUri: string }[] }).items;
          return [item.mxcUri === 'mxc://example.org/img1' ? '/media/store/img1' : null];
        },
        matrix_download_message_thumbnail: () => '/media/store/thumb2',
      },
    });
    show([hit(1), hit(2)]);
    await waitFor(() => expect(screen.getAllByRole('img')).toHaveLength(1));
    expect(ipc.callsOf('matrix_resolve_cached_search_media')).toHaveLength(2);
    expect(ipc.callsOf('matrix_download_message_thumbnail')).toEqual([]);
    // The second frame comes within the margin of the list.
    const second = observers.find((o) => o.observed.some((el) => el === document.querySelectorAll('[data-thumbnail]')[1]));
    await act(async () => second?.callback([{ isIntersecting: true } as IntersectionObserverEntry], {} as IntersectionObserver));
    await waitFor(() => expect(screen.getAllByRole('img')).toHaveLength(2));
    expect(ipc.callsOf('matrix_download_message_thumbnail')).toHaveLength(1);
  });

  it('runs at most three downloads at a time, and no address that is not a content URI', async () => {
    const answers: ((path: string) => void)[] = [];
    ipc = installIpcDouble({
      handlers: {
        matrix_resolve_cached_search_media: () => [null],
        matrix_download_message_thumbnail: () => new Promise<string>((resolve) => answers.push(resolve)),
      },
    });
    show([1, 2, 3, 4, 5].map((n) => hit(n)).concat(hit(6, { media: { url: 'https://evil.example/x.png' } })));
    await waitFor(() => expect(answers).toHaveLength(3));
    await act(async () => answers[0]('/media/store/a'));
    await waitFor(() => expect(answers).toHaveLength(4));
    await act(async () => {
      answers[1]('/media/store/b');
      answers[2]('/media/store/c');
    });
    await waitFor(() => expect(answers).toHaveLength(5));
    await act(async () => {
      answers[3]('/media/store/d');
      answers[4]('/media/store/e');
    });
    await waitFor(() => expect(screen.getAllByRole('img')).toHaveLength(5));
    expect(ipc.callsOf('matrix_download_message_thumbnail')).toHaveLength(5);
    expect(ipc.calls.some((c) => JSON.stringify(c.args).includes('evil.example'))).toBe(false);
  });
});
