import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { WindowShell } from './window-shell';

let ipc: IpcDouble;
beforeEach(async () => {
  await i18n.changeLanguage('en');
});
afterEach(() => {
  ipc.uninstall();
  vi.unstubAllGlobals();
});

const onLinux = () => vi.stubGlobal('navigator', { ...navigator, userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' });
const onWindows = () => vi.stubGlobal('navigator', { ...navigator, userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)' });

function backend(pinned: boolean, refuse = false, unreadable = false) {
  let state = pinned;
  ipc = installIpcDouble({
    windowLabel: 'code-view',
    handlers: {
      matrix_get_login_state: () => ({ hasSession: true, userId: '@a:hs' }),
      app_log_frontend: () => null,
      'plugin:window|title': () => 'Code view',
      window_pin_state: () => {
        if (unreadable) throw new Error('settings store unavailable');
        return state;
      },
      set_window_pin: (args: unknown) => {
        if (refuse) throw new Error('window code-view is not available');
        state = (args as { pinned: boolean }).pinned;
        return state;
      },
    },
  });
}

describe('window title bar', () => {
  it('labels its buttons Minimize, Maximize and Close in every language', async () => {
    onWindows();
    backend(false);
    await i18n.changeLanguage('zh-CN');
    render(<WindowShell titleBar><p>page</p></WindowShell>);
    await screen.findByRole('button', { name: '置顶窗口' });
    for (const name of ['Minimize', 'Maximize', 'Close']) expect(screen.getByRole('button', { name })).toBeInTheDocument();
  });

  it('keeps its default title and logs a warning when the window title cannot be read', async () => {
    onWindows();
    backend(false);
    ipc.handle('plugin:window|title', () => {
      throw new Error('window code-view is not available');
    });
    render(<WindowShell titleBar={{ pinnable: false }}><p>page</p></WindowShell>);
    await waitFor(() => expect(ipc.callsOf('app_log_frontend')).toEqual([
      { level: 'warn', message: 'Failed to follow the window title: window code-view is not available' },
    ]));
    expect(screen.getByTitle('Tovra')).toHaveTextContent('Tovra');
  });
});

describe('window title bar title', () => {
  it('ends with a title the shell sends while the current title is being read', async () => {
    onWindows();
    backend(false);
    let answer: (title: string) => void = () => {};
    ipc.handle('plugin:window|title', () => new Promise<string>((resolve) => (answer = resolve)));
    render(<WindowShell titleBar={{ pinnable: false }}><p>page</p></WindowShell>);
    await waitFor(() => expect(ipc.callsOf('plugin:window|title')).toHaveLength(1));
    act(() => ipc.fire('app:window-title-changed', 'Sent title', 'code-view'));
    await act(async () => answer('Read title'));
    expect(screen.getByTitle('Sent title')).toHaveTextContent('Sent title');
    expect(screen.queryByTitle('Read title')).toBeNull();
  });
});

describe('window pin button', () => {
  it('on Windows pins and unpins the window from the title bar, outlined while unpinned', async () => {
    onWindows();
    backend(false);
    render(<WindowShell titleBar><p>page</p></WindowShell>);
    const button = await screen.findByRole('button', { name: 'Keep on Top' });
    await waitFor(() => expect(button).toBeEnabled());
    expect(button).toHaveAttribute('aria-pressed', 'false');
    expect(button.closest('header.titlebar')).not.toBeNull();
    const outline = button.querySelector('svg')!;
    expect(outline.classList.contains('lucide-pin')).toBe(true);
    expect(outline.getAttribute('fill')).toBe('none');
    expect(outline).toHaveAttribute('aria-hidden', 'true');
    expect(screen.queryByRole('img')).toBeNull();
    expect(button).toHaveAttribute('title', 'Keep on Top');
    fireEvent.click(button);
    const pinned = await screen.findByRole('button', { name: 'Unpin Window' });
    expect(pinned).toHaveAttribute('aria-pressed', 'true');
    expect(pinned).toHaveAttribute('title', 'Unpin Window');
    const filled = pinned.querySelector('svg')!;
    expect(filled.classList.contains('lucide-pin')).toBe(true);
    expect(screen.queryByRole('img')).toBeNull();
    expect(filled.getAttribute('fill')).toBe('currentColor');
    expect(pinned).toHaveClass('pinned');
    expect(ipc.callsOf('set_window_pin')).toEqual([{ pinned: true }]);
    await waitFor(() => expect(pinned).toBeEnabled());
    fireEvent.click(pinned);
    await screen.findByRole('button', { name: 'Keep on Top' });
    expect(ipc.callsOf('set_window_pin')).toEqual([{ pinned: true }, { pinned: false }]);
  });

  it('shows the stored state, keeps it when the change is refused and logs a warning', async () => {
    onWindows();
    backend(true, true);
    render(<WindowShell titleBar><p>page</p></WindowShell>);
    const button = await screen.findByRole('button', { name: 'Unpin Window' });
    await waitFor(() => expect(button).toBeEnabled());
    fireEvent.click(button);
    await waitFor(() => expect(ipc.callsOf('set_window_pin')).toHaveLength(1));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Unpin Window' })).toBeEnabled());
    expect(screen.getByRole('button', { name: 'Unpin Window' })).toHaveAttribute('aria-pressed', 'true');
    expect(ipc.callsOf('app_log_frontend')).toEqual([
      { level: 'warn', message: 'Failed to change window pin state: window code-view is not available' },
    ]);
  });

  it('on Linux, under the window manager\'s title bar, pins and unpins from a bar above the page', async () => {
    onLinux();
    backend(false);
    render(<WindowShell titleBar><p>page</p></WindowShell>);
    const button = await screen.findByRole('button', { name: 'Keep on Top' });
    await waitFor(() => expect(button).toBeEnabled());
    expect(button.closest('header')).toBeNull();
    expect(button.closest('.window-pin-bar')).not.toBeNull();
    expect(screen.queryByRole('button', { name: 'Minimize' })).toBeNull();
    expect(screen.getByRole('img', { name: 'Not pinned to top' })).toBeInTheDocument();
    fireEvent.click(button);
    const pinned = await screen.findByRole('button', { name: 'Unpin Window' });
    expect(pinned).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByRole('img', { name: 'Pinned to top' })).toBeInTheDocument();
    expect(ipc.callsOf('set_window_pin')).toEqual([{ pinned: true }]);
  });

  it('on Windows stays disabled when the stored state cannot be read', async () => {
    onWindows();
    backend(false, false, true);
    render(<WindowShell titleBar><p>page</p></WindowShell>);
    const button = await screen.findByRole('button', { name: 'Keep on Top' });
    await waitFor(() => expect(ipc.callsOf('app_log_frontend')).toEqual([
      { level: 'warn', message: 'Failed to read window pin state' },
    ]));
    expect(button).toBeDisabled();
    fireEvent.click(button);
    expect(ipc.callsOf('set_window_pin')).toEqual([]);
  });

  it('on Linux stays usable, unpinned, when the stored state cannot be read', async () => {
    onLinux();
    backend(false, false, true);
    render(<WindowShell titleBar><p>page</p></WindowShell>);
    const button = await screen.findByRole('button', { name: 'Keep on Top' });
    expect(button).toBeEnabled();
    await waitFor(() => expect(ipc.callsOf('app_log_frontend')).toEqual([
      { level: 'warn', message: 'Failed to read window pin state' },
    ]));
    expect(button).toBeEnabled();
    fireEvent.click(button);
    expect(await screen.findByRole('button', { name: 'Unpin Window' })).toHaveAttribute('aria-pressed', 'true');
    expect(ipc.callsOf('set_window_pin')).toEqual([{ pinned: true }]);
  });

  it.each(['linux', 'windows'] as const)(
    'on %s starts in the state the shell built the window with, before the stored state is read',
    async (system) => {
      if (system === 'linux') onLinux();
      else onWindows();
      backend(true);
      vi.stubGlobal('__MessengerWindowPinned__', true);
      let answer: (pinned: boolean) => void = () => {};
      ipc.handle('window_pin_state', () => new Promise<boolean>((resolve) => (answer = resolve)));
      render(<WindowShell titleBar><p>page</p></WindowShell>);
      await screen.findByText('page');
      await waitFor(() => expect(ipc.callsOf('window_pin_state')).toHaveLength(1));
      // The read has not answered: the control already shows the window pinned and is usable.
      const button = screen.getByRole('button', { name: 'Unpin Window' });
      expect(button).toHaveAttribute('aria-pressed', 'true');
      expect(button).toHaveAttribute('title', 'Unpin Window');
      expect(button).toHaveClass('pinned');
      expect(button).toBeEnabled();
      if (system === 'linux') expect(screen.getByRole('img', { name: 'Pinned to top' })).toBeInTheDocument();
      expect(screen.queryByRole('button', { name: 'Keep on Top' })).toBeNull();
      // A page reloaded after an unpin keeps the state of the creation; the read corrects it.
      await act(async () => answer(false));
      expect(await screen.findByRole('button', { name: 'Keep on Top' })).toHaveAttribute('aria-pressed', 'false');
    },
  );

  it('on Windows gives its tooltip in the language of the moment', async () => {
    onWindows();
    backend(false);
    render(<WindowShell titleBar><p>page</p></WindowShell>);
    const button = await screen.findByRole('button', { name: 'Keep on Top' });
    await act(() => i18n.changeLanguage('zh-CN'));
    expect(await screen.findByRole('button', { name: '置顶窗口' })).toBe(button);
    expect(button).toHaveAttribute('title', '置顶窗口');
    await waitFor(() => expect(button).toBeEnabled());
    fireEvent.click(button);
    await screen.findByRole('button', { name: '取消置顶' });
    expect(button).toHaveAttribute('title', '取消置顶');
  });

  it('on Linux keeps the tooltip language it was built in; its spoken name follows a change', async () => {
    onLinux();
    backend(false);
    render(<WindowShell titleBar><p>page</p></WindowShell>);
    const button = await screen.findByRole('button', { name: 'Keep on Top' });
    await act(() => i18n.changeLanguage('zh-CN'));
    expect(await screen.findByRole('button', { name: '置顶窗口' })).toBe(button);
    expect(button).toHaveAttribute('title', 'Keep on Top');
    fireEvent.click(button);
    await screen.findByRole('button', { name: '取消置顶' });
    expect(button).toHaveAttribute('title', 'Unpin Window');
  });

  it('on Linux speaks the interface language, its image descriptions too', async () => {
    await i18n.changeLanguage('zh-CN');
    onLinux();
    backend(false);
    render(<WindowShell titleBar><p>page</p></WindowShell>);
    expect(await screen.findByRole('button', { name: '置顶窗口' })).toBeInTheDocument();
    expect(screen.getByRole('img', { name: '未置顶' })).toBeInTheDocument();
  });

  it.each([
    ['a page without a title bar', undefined, 'windows'],
    ['a window that is not pinnable', { pinnable: false }, 'windows'],
    ['a window on Linux that is not pinnable', { pinnable: false }, 'linux'],
    ['macOS, whose title bar the system draws', true, 'macos'],
  ] as const)('is absent for %s', async (_, titleBar, system) => {
    if (system === 'windows') onWindows();
    if (system === 'macos') vi.stubGlobal('navigator', { ...navigator, userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)' });
    backend(false);
    render(<WindowShell titleBar={titleBar}><p>page</p></WindowShell>);
    await screen.findByText('page');
    expect(screen.queryByRole('button', { name: 'Keep on Top' })).toBeNull();
    expect(ipc.callsOf('window_pin_state')).toEqual([]);
  });
});
