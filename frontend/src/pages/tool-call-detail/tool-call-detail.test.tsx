import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useEffect } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { payloadGlobals } from '../../frame/page-payload';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { kNoDetail, receive, valueText } from '../../shared/tool-call-detail-state';
import { ToolCallDetailPage } from './tool-call-detail-page';

const kGlobals = payloadGlobals('ToolCallDetail');
type Globals = Record<string, unknown>;

let ipc: IpcDouble;
afterEach(() => {
  ipc?.uninstall();
  delete (window as unknown as Globals)[kGlobals.initial];
});

const payload = (over: Record<string, unknown>) => ({
  sessionId: 's1', revision: 0, name: 'Bash', status: 'inprogress', input: '{"command":"ls"}', output: null, error: null, ...over,
});

describe('the detail window', () => {
  it.each([
    ['a running call', 'inprogress', ['Input']],
    ['a completed call', 'completed', ['Input', 'Output']],
    ['a failed call', 'failed', ['Input', 'Error']],
  ])('shows the fields of %s', (_what, status, titles) => {
    ipc = installIpcDouble({ windowLabel: 'tool-call-detail', handlers: { get_tool_call_detail_snapshot: () => null } });
    (window as unknown as Globals)[kGlobals.initial] = payload({ status, output: 'done', error: '{"code":1}' });
    render(<I18nextProvider i18n={i18n}><ToolCallDetailPage globals={kGlobals} /></I18nextProvider>);
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual(titles);
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Bash');
    // The error is never coloured as JSON, so it stays one plain text.
    if (status === 'failed') expect(screen.getByText(/"code": 1/).closest('code')).not.toHaveClass('hljs');
  });

  it('keeps a newer revision over a late older one and follows the session\'s updates', async () => {
    ipc = installIpcDouble({
      windowLabel: 'tool-call-detail',
      handlers: { get_tool_call_detail_snapshot: () => payload({ revision: 4, input: 'from the snapshot' }) },
    });
    (window as unknown as Globals)[kGlobals.initial] = payload({});
    render(<I18nextProvider i18n={i18n}><ToolCallDetailPage globals={kGlobals} /></I18nextProvider>);
    expect(await screen.findByText('from the snapshot')).toBeInTheDocument();
    act(() => ipc.fire('tool-call-detail:updated', payload({ revision: 3, input: 'late' })));
    expect(screen.queryByText('late')).toBeNull();
    act(() => ipc.fire('tool-call-detail:updated', payload({ revision: 5, status: 'completed', output: 'all <b>done</b>' })));
    expect(screen.getByText('all <b>done</b>')).toBeInTheDocument();
    act(() => ipc.fire('tool-call-detail:updated', payload({ sessionId: 'other', revision: 9, input: 'another call' })));
    expect(screen.queryByText('another call')).toBeNull();
    fireEvent.click(screen.getByRole('switch', { name: 'Word wrap' }));
    expect(screen.getByText('all <b>done</b>').closest('pre')).toHaveClass('tool-call-detail__text--wrap');
  });

  it('applies at mount an update the back end set between the first render and the mount', () => {
    ipc = installIpcDouble({ windowLabel: 'tool-call-detail', handlers: { get_tool_call_detail_snapshot: () => null } });
    (window as unknown as Globals)[kGlobals.initial] = payload({ input: 'at first render' });
    // Effects run in tree order: this one runs after the page rendered and before the page mounts.
    function BackEndScript() {
      useEffect(() => void ((window as unknown as Globals)[kGlobals.initial] = payload({ revision: 1, input: 'before mount' })), []);
      return null;
    }
    render(<I18nextProvider i18n={i18n}><BackEndScript /><ToolCallDetailPage globals={kGlobals} /></I18nextProvider>);
    expect(screen.getByText('before mount')).toBeInTheDocument();
    expect(screen.queryByText('at first render')).toBeNull();
  });

  it.each([
    ['a JSON string', '{"a":[1]}', '{\n  "a": [\n    1\n  ]\n}'],
    ['another string', '  plain  ', 'plain'],
    ['an absent value', undefined, 'undefined'],
    ['a value', { b: true }, '{\n  "b": true\n}'],
  ])('writes %s as the window shows it', (_what, value, text) => {
    expect(valueText(value)).toBe(text);
  });

  it('shows the newest session even at a lower revision', () => {
    const first = receive(kNoDetail, payload({ revision: 7 }));
    expect(receive(first, payload({ sessionId: 's2', revision: 0 })).shown?.sessionId).toBe('s2');
  });
});

describe('the detail window copy buttons', () => {
  it('carry a copy icon that turns into a check once copied', async () => {
    ipc = installIpcDouble({
      windowLabel: 'tool-call-detail',
      handlers: { get_tool_call_detail_snapshot: () => null, 'plugin:clipboard-manager|write_text': () => null },
    });
    (window as unknown as Globals)[kGlobals.initial] = payload({});
    render(<I18nextProvider i18n={i18n}><ToolCallDetailPage globals={kGlobals} /></I18nextProvider>);
    const button = screen.getByRole('button', { name: 'Copy' });
    expect(button.querySelector('svg[data-icon="copy"]')).not.toBeNull();
    await act(async () => fireEvent.click(button));
    const copied = await screen.findByRole('button', { name: 'Copied' });
    expect(copied.querySelector('svg[data-icon="copied"]')).not.toBeNull();
  });

  it('copies through the browser clipboard outside the desktop', async () => {
    ipc = installIpcDouble({ windowLabel: 'tool-call-detail', handlers: { get_tool_call_detail_snapshot: () => null } });
    (window as unknown as Globals)[kGlobals.initial] = payload({ status: 'completed' });
    render(<I18nextProvider i18n={i18n}><ToolCallDetailPage globals={kGlobals} /></I18nextProvider>);
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    ipc.uninstall();
    try {
      await act(async () => fireEvent.click(screen.getAllByRole('button', { name: 'Copy' })[0]));
      expect(await screen.findByRole('button', { name: 'Copied' })).toBeInTheDocument();
      expect(writeText).toHaveBeenCalledWith('{\n  "command": "ls"\n}');
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('the detail window colours', () => {
  it('colours JSON with the highlighter of the page theme, and leaves other text plain', async () => {
    ipc = installIpcDouble({ windowLabel: 'tool-call-detail', handlers: { get_tool_call_detail_snapshot: () => null } });
    (window as unknown as Globals)[kGlobals.initial] = payload({ status: 'completed', output: 'plain output' });
    const view = render(<I18nextProvider i18n={i18n}><ToolCallDetailPage globals={kGlobals} /></I18nextProvider>);
    await waitFor(() => expect(view.container.querySelector('pre.highlighted-code code.hljs .hljs-attr')).not.toBeNull());
    expect(screen.getByText('plain output').closest('pre')).not.toHaveClass('highlighted-code');
  });
});
