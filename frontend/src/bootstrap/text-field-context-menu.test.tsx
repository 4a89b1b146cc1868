import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactElement } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { AuxiliaryPage } from '../frame/auxiliary-page';
import { payloadGlobals } from '../frame/page-payload';
import { i18n } from '../i18n';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { TextFieldContextMenu } from './text-field-context-menu';

let ipc: IpcDouble;
let clipboardAnswers: ((has: boolean) => void)[];

beforeEach(() => {
  clipboardAnswers = [];
  ipc = installIpcDouble({
    windowLabel: 'wexel-task-list-w1',
    handlers: {
      clipboard_has_content: () => new Promise<boolean>((resolve) => clipboardAnswers.push(resolve)),
      edit_clipboard: () => true,
      'plugin:window|close': () => null,
    },
  });
});
afterEach(() => {
  ipc.uninstall();
  vi.restoreAllMocks();
});

/** An auxiliary page (Escape closes its window) with a text field in it. */
function mount(field: ReactElement) {
  render(
    <I18nextProvider i18n={i18n}>
      <TextFieldContextMenu />
      <AuxiliaryPage page="test" globals={payloadGlobals('Test')} normalize={() => ({})}>
        {() => field}
      </AuxiliaryPage>
    </I18nextProvider>,
  );
  return screen.getByRole<HTMLInputElement>('textbox');
}

function rightClick(input: HTMLInputElement, start: number, end: number, at = { x: 10, y: 10 }) {
  input.setSelectionRange(start, end);
  fireEvent.mouseDown(input, { button: 2 });
  fireEvent.contextMenu(input, { clientX: at.x, clientY: at.y });
}

const item = (name: string) => screen.getByRole<HTMLButtonElement>('menuitem', { name });

describe('text-field context menu', () => {
  it('offers Copy only in a read-only field, and Paste once the clipboard check said there is content', async () => {
    const readOnly = mount(<input aria-label="id" readOnly defaultValue="T-1234" />);
    rightClick(readOnly, 0, 3);
    expect(item('Copy').disabled).toBe(false);
    expect(item('Cut').disabled).toBe(true);
    expect(item('Paste').disabled).toBe(true);
    await act(async () => clipboardAnswers[0](true));
    expect(item('Paste').disabled).toBe(true);
  });

  it('enables Paste in an editable field only after the check answered true, and drops a late answer', async () => {
    const input = mount(<input aria-label="search" defaultValue="abc" />);
    rightClick(input, 1, 1);
    expect(item('Copy').disabled).toBe(true);
    expect(item('Paste').disabled).toBe(true);
    await act(async () => clipboardAnswers[0](true));
    expect(item('Paste').disabled).toBe(false);

    fireEvent.click(item('Paste'));
    await waitFor(() => expect(ipc.callsOf('edit_clipboard')).toEqual([{ action: 'paste' }]));

    // Closed before the check answered: the next menu waits for its own answer.
    rightClick(input, 0, 3);
    fireEvent.keyDown(document, { key: 'Tab' });
    rightClick(input, 0, 3);
    await act(async () => clipboardAnswers[1](true));
    expect(item('Paste').disabled).toBe(true);
    await act(async () => clipboardAnswers[2](true));
    expect(item('Paste').disabled).toBe(false);
  });

  it('logs a failed clipboard check (Paste stays off) and a failed edit command as warnings', async () => {
    ipc.handle('clipboard_has_content', () => {
      throw { code: 'ClipboardUnavailable', message: 'no clipboard' };
    });
    ipc.handle('edit_clipboard', () => {
      throw { code: 'ClipboardUnavailable', message: 'no clipboard' };
    });
    // The test page has no document command of its own.
    const execCommand = vi.fn(() => true);
    Object.defineProperty(document, 'execCommand', { configurable: true, value: execCommand });
    onTestFinished(() => void delete (document as { execCommand?: unknown }).execCommand);
    const input = mount(<input aria-label="search" defaultValue="abc" />);
    rightClick(input, 0, 3);
    await waitFor(() => expect(ipc.callsOf('app_log_frontend')).toEqual([
      { level: 'warn', message: 'Failed to read clipboard state: no clipboard' },
    ]));
    expect(item('Paste').disabled).toBe(true);
    fireEvent.click(item('Copy'));
    await waitFor(() => expect(execCommand).toHaveBeenCalledWith('copy'));
    expect(ipc.callsOf('app_log_frontend')[1]).toEqual({ level: 'warn', message: 'Clipboard action failed: no clipboard' });
  });

  it('closes only the menu on Escape, not the window it is open in', async () => {
    const input = mount(<input aria-label="search" defaultValue="abc" />);
    rightClick(input, 0, 3);
    expect(screen.getByRole('menu')).toBeInTheDocument();
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 3]);
    expect(ipc.callsOf('plugin:window|close')).toHaveLength(0);

    // With the menu gone, Escape closes the window again.
    fireEvent.keyDown(input, { key: 'Escape' });
    await waitFor(() => expect(ipc.callsOf('plugin:window|close')).toHaveLength(1));
  });

  it('opens towards the inside near the window\'s right and bottom edges', () => {
    vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(400);
    vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(300);
    // jsdom lays nothing out: the menu is given its size, everything else none.
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      return this.getAttribute('role') === 'menu' ? new DOMRect(0, 0, 150, 100) : new DOMRect();
    });
    const input = mount(<input aria-label="search" defaultValue="abc" />);
    const placed = () => [screen.getByRole('menu').style.left, screen.getByRole('menu').style.top];

    rightClick(input, 0, 3, { x: 20, y: 30 });
    expect(placed()).toEqual(['20px', '30px']);
    fireEvent.keyDown(input, { key: 'Escape' });

    rightClick(input, 0, 3, { x: 390, y: 290 });
    expect(placed()).toEqual(['240px', '190px']);
  });
});

describe('the composer\'s context menu', () => {
  it('cuts the editor\'s selection, painted while the menu is open and selected again for the cut', async () => {
    const painted = new Map<string, { ranges: Range[] }>();
    vi.stubGlobal('CSS', { ...globalThis.CSS, highlights: { set: (n: string, h: { ranges: Range[] }) => void painted.set(n, h), delete: (n: string) => painted.delete(n) } });
    vi.stubGlobal('Highlight', class { ranges: AbstractRange[]; constructor(...ranges: AbstractRange[]) { this.ranges = ranges; } });
    try {
      render(
        <I18nextProvider i18n={i18n}>
          <TextFieldContextMenu />
          <div className="composer-editor" contentEditable="true" suppressContentEditableWarning role="textbox" aria-label="Message">
            <p>hello world</p>
          </div>
        </I18nextProvider>,
      );
      const editor = screen.getByRole('textbox', { name: 'Message' });
      const text = editor.querySelector('p')!.firstChild as Text;
      const range = document.createRange();
      range.setStart(text, 6);
      range.setEnd(text, 11);
      window.getSelection()!.removeAllRanges();
      window.getSelection()!.addRange(range);
      fireEvent.mouseDown(text.parentElement!, { button: 2 });
      // The menu takes the selection away; the paint keeps it in view.
      window.getSelection()!.removeAllRanges();
      fireEvent.contextMenu(text.parentElement!, { clientX: 10, clientY: 10 });
      expect(item('Cut').disabled).toBe(false);
      expect(item('Copy').disabled).toBe(false);
      expect(painted.get('composer-context-selection')?.ranges.map((r) => r.toString())).toEqual(['world']);
      fireEvent.click(item('Cut'));
      await waitFor(() => expect(ipc.callsOf('edit_clipboard')).toEqual([{ action: 'cut' }]));
      expect(window.getSelection()!.toString()).toBe('world');
      expect(painted.has('composer-context-selection')).toBe(false);
    } finally {
      window.getSelection()?.removeAllRanges();
      vi.unstubAllGlobals();
    }
  });

  it('offers only Paste with nothing selected in the editor', () => {
    render(
      <I18nextProvider i18n={i18n}>
        <TextFieldContextMenu />
        <div className="composer-editor" contentEditable="true" suppressContentEditableWarning role="textbox" aria-label="Message"><p>hi</p></div>
      </I18nextProvider>,
    );
    fireEvent.contextMenu(screen.getByText('hi'), { clientX: 10, clientY: 10 });
    expect(item('Cut').disabled).toBe(true);
    expect(item('Copy').disabled).toBe(true);
    expect(screen.getByRole('menu')).toBeInTheDocument();
  });
});
