import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TimelineMessage } from '../../api/room-types';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { blurhashPixels } from './blurhash-placeholder';
import { MessageImage } from './message-image';
import { kRoom, message } from './testing/timeline-fixtures';

const kHash = 'LEHV6nWB2yk8pyo0adR*.7kCMdnj';

let ipc: IpcDouble | undefined;
afterEach(() => {
  ipc?.uninstall();
  ipc = undefined;
});

describe('blurhash placeholder', () => {
  it.each([
    ['a valid hash', kHash, 32 * 32 * 4],
    ['a hash of the wrong length', kHash.slice(0, -1), null],
    ['characters outside the alphabet', 'LEHV6nWB2yk8pyo0adR*.7kCMdn!', null],
    ['an overlong text', 'L'.repeat(10_000), null],
    ['an empty text', '', null],
  ])('%s', (_, hash, bytes) => {
    const pixels = blurhashPixels(hash);
    expect(pixels === null ? null : pixels.length).toBe(bytes);
  });
});

describe('image message', () => {
  const draw = (blurhash: string | null, width?: number, height?: number) => {
    ipc = installIpcDouble({ handlers: {
      matrix_download_message_thumbnail: () => '/home/u/.local/share/tovra/media-store/objects/cat',
      media_read_file_bytes: () => [1, 2, 3],
    } });
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:cat');
    const m = (message(3, { msgtype: 'm.image', body: 'cat.png' }) as { message: TimelineMessage }).message;
    return render(
      <QueryClientProvider client={new QueryClient()}>
        <I18nextProvider i18n={i18n}>
          <MessageImage message={m} roomId={kRoom} media={{ source: 'mxc://example.org/cat', mimetype: 'image/png' }}
            width={width} height={height} blurhash={blurhash} onOpen={() => {}} />
        </I18nextProvider>
      </QueryClientProvider>,
    );
  };

  it.each([
    ['no dimensions', undefined, undefined, '128px', '128px'],
    ['a wide image', 4000, 1000, '320px', '80px'],
  ])('sizes the box for %s', (_, width, height, w, h) => {
    draw(null, width, height);
    expect(screen.getByRole('button', { name: 'Preview image' })).toHaveStyle({ width: w, height: h });
  });

  it('shows the blurhash until the image has loaded', async () => {
    const { container } = draw(kHash);
    expect(container.querySelector('canvas[data-blurhash]')).not.toBeNull();
    await waitFor(() => expect(container.querySelector('img')).toHaveAttribute('src', 'blob:cat'));
    expect(container.querySelector('canvas[data-blurhash]')).not.toBeNull();
    fireEvent.load(container.querySelector('img')!);
    expect(container.querySelector('canvas[data-blurhash]')).toBeNull();
  });

  it('shows the body in the box, inert, when the image bytes do not load', async () => {
    const { container } = draw(kHash, 200, 100);
    await waitFor(() => expect(container.querySelector('img')).toHaveAttribute('src', 'blob:cat'));
    fireEvent.error(container.querySelector('img')!);
    const box = screen.getByRole('button', { name: 'Preview image' });
    expect(box).toHaveTextContent(/^cat\.png$/);
    expect(box).toBeDisabled();
    expect(box).toHaveStyle({ width: '200px', height: '100px' });
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('canvas[data-blurhash]')).toBeNull();
  });

  it.each([
    ['a full disk', { code: 'DiskFull', message: 'not enough disk space' }, 'en'],
    ['a full disk, in Chinese', { code: 'DiskFull', message: 'not enough disk space' }, 'zh-CN'],
    ['another failure', { code: 'Matrix', message: 'M_NOT_FOUND' }, 'en'],
  ])('an image that cannot be shown for %s is its body and nothing else', async (_, failure, lang) => {
    await i18n.changeLanguage(lang);
    try {
      ipc = installIpcDouble({ handlers: { matrix_download_message_thumbnail: () => Promise.reject(failure) } });
      const m = (message(3, { msgtype: 'm.image', body: 'cat.png' }) as { message: TimelineMessage }).message;
      const { container } = render(
        <QueryClientProvider client={new QueryClient()}>
          <I18nextProvider i18n={i18n}>
            <MessageImage message={m} roomId={kRoom} media={{ source: 'mxc://example.org/cat', mimetype: 'image/png' }} onOpen={() => {}} />
          </I18nextProvider>
        </QueryClientProvider>,
      );
      const body = await screen.findByText('cat.png');
      expect(screen.queryByRole('button')).toBeNull();
      expect(screen.queryByRole('note')).toBeNull();
      expect(body).toHaveTextContent(/^cat\.png$/);
      expect(container).toHaveTextContent(/^cat\.png$/);
    } finally {
      await i18n.changeLanguage('en');
    }
  });

  it.each([
    ['a pending picture shows the composer\'s copy', true, 'blob:own-copy', 'img'],
    ['a received message naming a page address shows its name', false, 'blob:own-copy', 'p'],
  ])('%s', (_, pending, source, shown) => {
    ipc = installIpcDouble({ handlers: {} });
    const m = (message(3, { msgtype: 'm.image', body: 'garden-view.png' }) as { message: TimelineMessage }).message;
    const { container } = render(
      <QueryClientProvider client={new QueryClient()}>
        <I18nextProvider i18n={i18n}>
          <MessageImage message={{ ...m, pendingOutbox: pending, isOwn: pending }} roomId={kRoom}
            media={{ source, mimetype: 'image/png' }} width={12} height={8} />
        </I18nextProvider>
      </QueryClientProvider>,
    );
    if (shown === 'img') {
      expect(container.querySelector('img')).toHaveAttribute('src', source);
      expect(container.querySelector('img')).toHaveAttribute('alt', 'garden-view.png');
    } else {
      expect(container.querySelector('img')).toBeNull();
      expect(screen.getByText('garden-view.png').tagName).toBe('P');
    }
  });

  it('draws no placeholder for a broken hash', () => {
    const { container } = draw('not a hash');
    expect(container.querySelector('canvas')).toBeNull();
  });
});
