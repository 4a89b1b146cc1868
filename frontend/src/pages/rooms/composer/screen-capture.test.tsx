import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../../i18n';
import './editable-dom';
import { AppEvents } from '../../../api/matrix-api';
import { runScreenCaptureShortcut, ScreenCaptureShortcutListener } from '../../../frame/screen-capture-shortcut-listener';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { MessageComposer } from './composer';
import { fromPlainText } from './document';
import { isScreenCaptureShortcut, registerCaptureTarget, screenshotFile } from '../../../shared/screen-capture';

// A 1×1 PNG, as the capture page hands back a selected region.
const kPng = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

let ipc: IpcDouble;
beforeEach(async () => {
  ipc = installIpcDouble({ handlers: { app_log_frontend: () => null, matrix_get_saved_phrases: () => [] } });
  // jsdom has no object URLs; the composer makes one for an image's preview.
  Object.assign(URL, { createObjectURL: () => 'blob:preview', revokeObjectURL: () => {} });
  await i18n.changeLanguage('en');
});
afterEach(() => {
  ipc.uninstall();
  vi.restoreAllMocks();
});

describe('the captured region as a file', () => {
  it('is a PNG named by the local time of the capture', async () => {
    const file = screenshotFile(kPng, new Date(2027, 0, 9, 8, 5, 3));
    expect(file.name).toBe('screenshot-270109-080503.png');
    expect(file.type).toBe('image/png');
    const bytes = new Uint8Array(await file.arrayBuffer());
    expect([...bytes.slice(1, 4)].map((b) => String.fromCharCode(b)).join('')).toBe('PNG');
  });

  it.each(['data:image/jpeg;base64,AAAA', 'https://example.org/a.png', ''])('refuses %j', (url) => {
    expect(() => screenshotFile(url, new Date())).toThrow('screen capture must be a PNG data URL');
  });
});

describe('the screenshot shortcut', () => {
  const key = (init: KeyboardEventInit) => new KeyboardEvent('keydown', { shiftKey: true, key: '(', code: 'Digit9', ...init });
  it.each([
    ['Ctrl+Shift+9 on Linux', key({ ctrlKey: true }), false, true],
    ['the key reported as 9', key({ ctrlKey: true, key: '9' }), false, true],
    ['without Shift', key({ ctrlKey: true, shiftKey: false }), false, false],
    ['with Alt too', key({ ctrlKey: true, altKey: true }), false, false],
    ['Command on Linux', key({ metaKey: true }), false, false],
    ['Command+Shift+9 on macOS', key({ metaKey: true }), true, true],
    ['Control on macOS', key({ ctrlKey: true }), true, false],
    ['another digit', key({ ctrlKey: true, code: 'Digit8', key: '*' }), false, false],
  ])('%s', (_, event, mac, expected) => {
    expect(isScreenCaptureShortcut(event, mac)).toBe(expected);
  });

  it('captures into the focused window\'s thread composer first, else opens the capture windows', async () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    const taken: string[] = [];
    const main = registerCaptureTarget({ threadRootId: null, available: () => true, capture: () => taken.push('main') });
    const thread = registerCaptureTarget({ threadRootId: '$root', available: () => true, capture: () => taken.push('thread') });
    ipc.handle('screen_capture_open', () => ({ sessionId: 's', dataUrl: '' }));
    render(<ScreenCaptureShortcutListener />);
    fireEvent.keyDown(window, { key: '(', code: 'Digit9', ctrlKey: true, shiftKey: true });
    expect(taken).toEqual(['thread']);
    thread();
    await act(async () => ipc.fire(AppEvents.ScreenCaptureShortcut, null));
    expect(taken).toEqual(['thread', 'main']);
    main();
    await act(async () => ipc.fire(AppEvents.ScreenCaptureShortcut, null));
    await waitFor(() => expect(ipc.callsOf('screen_capture_open')).toEqual([{ hideMainWindow: false }]));
    expect(taken).toEqual(['thread', 'main']);
  });

  it('opens the capture windows on their own while the window is not focused', async () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    const stop = registerCaptureTarget({ threadRootId: null, available: () => true, capture: () => { throw new Error('not this one'); } });
    ipc.handle('screen_capture_open', () => ({ sessionId: 's', dataUrl: '' }));
    render(<ScreenCaptureShortcutListener />);
    await act(async () => ipc.fire(AppEvents.ScreenCaptureShortcut, null));
    await waitFor(() => expect(ipc.callsOf('screen_capture_open')).toHaveLength(1));
    stop();
  });

  it('logs "Failed to start global screen capture" when the capture windows cannot open', async () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    ipc.handle('screen_capture_open', () => Promise.reject({ code: 'ScreenCapture', message: 'no display' }));
    ipc.handle('app_log_frontend', () => null);
    render(<ScreenCaptureShortcutListener />);
    await act(async () => ipc.fire(AppEvents.ScreenCaptureShortcut, null));
    await waitFor(() => expect(ipc.callsOf('app_log_frontend')).toEqual([
      { level: 'error', message: 'Failed to start global screen capture' },
    ]));
  });
});

describe('the composer\'s screenshot button', () => {
  const onSendAttachment = vi.fn((payload: unknown) => Promise.resolve(payload));
  const renderComposer = () =>
    render(
      <I18nextProvider i18n={i18n}>
        <MessageComposer roomId="!r:x" ownUserId="@me:x" draft={{ roomId: '!r:x', threadRootEventId: null, value: fromPlainText('look'), replyTarget: null,
          forkTarget: null, fileReference: null, taskReference: null, attachments: [] }} onSend={vi.fn(() => Promise.resolve())} onSendAttachment={onSendAttachment} />
      </I18nextProvider>,
    );

  it('attaches the captured region as a picture, with or without the main window', async () => {
    ipc.handle('screen_capture_open', () => ({ sessionId: 's', dataUrl: kPng, width: 1, height: 1 }));
    renderComposer();
    const box = screen.getByRole('textbox', { name: 'Message' });
    fireEvent.click(screen.getByRole('button', { name: 'Screenshot' }));
    await waitFor(() => expect(box.querySelectorAll('[data-attachment-id]')).toHaveLength(1));
    expect(screen.getByRole('button', { name: 'Screenshot' })).toHaveAttribute('title', 'Screenshot (Ctrl+Shift+9)');
    fireEvent.click(screen.getByRole('button', { name: 'Screenshot options' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Screenshot with Messenger hidden' }));
    await waitFor(() => expect(box.querySelectorAll('[data-attachment-id]')).toHaveLength(2));
    expect(ipc.callsOf('screen_capture_open')).toEqual([{ hideMainWindow: false }, { hideMainWindow: true }]);
    const pictures = [...box.querySelectorAll('[data-attachment-id] img')].map((img) => img.getAttribute('alt'));
    expect(pictures).toEqual([expect.stringMatching(/^screenshot-\d{6}-\d{6}\.png$/), expect.stringMatching(/^screenshot-/)]);
  });

  it('attaches nothing when the capture is cancelled, and takes one capture at a time', async () => {
    let finish: (v: unknown) => void = () => {};
    ipc.handle('screen_capture_open', () => new Promise((done) => (finish = done)));
    renderComposer();
    const button = screen.getByRole('button', { name: 'Screenshot' });
    fireEvent.click(button);
    await waitFor(() => expect(button).toBeDisabled());
    fireEvent.click(button);
    await act(async () => finish({ sessionId: 's', dataUrl: '' }));
    await waitFor(() => expect(button).toBeEnabled());
    expect(ipc.callsOf('screen_capture_open')).toHaveLength(1);
    expect(screen.getByRole('textbox', { name: 'Message' }).querySelector('[data-attachment-id]')).toBeNull();
  });

  it.each([
    ['the capture windows do not open', () => Promise.reject(new Error('no display')), 'Failed to start screen capture: no display'],
    ['the region is no PNG', () => ({ sessionId: 's', dataUrl: 'data:image/jpeg;base64,AAAA' }), 'Failed to capture screen: screen capture must be a PNG data URL'],
  ])('logs when %s', async (_, answer, line) => {
    ipc.handle('screen_capture_open', answer);
    renderComposer();
    fireEvent.click(screen.getByRole('button', { name: 'Screenshot' }));
    await waitFor(() => expect(ipc.callsOf('app_log_frontend')).toEqual([{ level: 'error', message: line }]));
  });

  it('logs a shortcut capture with no composer to take it that cannot start as the frame says it', async () => {
    ipc.handle('screen_capture_open', () => Promise.reject(new Error('no display')));
    runScreenCaptureShortcut(false);
    await waitFor(() => expect(ipc.callsOf('app_log_frontend')).toEqual([{ level: 'error', message: 'Failed to start global screen capture' }]));
  });

  it('opens a picture chip in the media preview on double-click, Enter or Space', async () => {
    ipc.handle('screen_capture_open', () => ({ sessionId: 's', dataUrl: kPng, width: 1, height: 1 }));
    ipc.handle('open_media_preview_window', () => null);
    renderComposer();
    fireEvent.click(screen.getByRole('button', { name: 'Screenshot' }));
    const chip = await screen.findByRole('button', { name: /^Preview screenshot-\d{6}-\d{6}\.png$/ });
    fireEvent.doubleClick(chip);
    fireEvent.keyDown(chip, { key: 'Enter' });
    fireEvent.keyDown(chip, { key: ' ' });
    fireEvent.keyDown(chip, { key: 'a' });
    await waitFor(() => expect(ipc.callsOf('open_media_preview_window')).toHaveLength(3));
    expect(ipc.callsOf('open_media_preview_window')[0]).toEqual({ payload: { viewerType: 'image', title: chip.querySelector('img')?.getAttribute('alt'), src: kPng,
      filePath: '', mimeType: 'image/png' } });
    expect(onSendAttachment).not.toHaveBeenCalled();
  });
});
