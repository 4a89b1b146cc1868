import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { closeEventSourceWindow, EventSourcePage, eventSourceRequest } from './event-source-page';

const kGlobals = {
  initial: '__MessengerEventSource_initialRequest__',
  receive: '__MessengerEventSource_receive__',
};
type Globals = Record<string, unknown>;

let ipc: IpcDouble;
// The loads the page asked for, each answered by the test.
let loads: { args: Record<string, unknown>; resolve: (v: unknown) => void; reject: (e: unknown) => void }[];

beforeEach(() => {
  loads = [];
  ipc = installIpcDouble({
    windowLabel: 'event-source',
    handlers: {
      matrix_get_event_source: (args) =>
        new Promise((resolve, reject) => loads.push({ args, resolve, reject })),
      'plugin:clipboard-manager|write_text': () => null,
    },
  });
});
afterEach(() => {
  ipc.uninstall();
  delete (window as unknown as Globals)[kGlobals.initial];
  vi.useRealTimers();
});

// The window has asked for its `count`th event source.
const asked = (count: number) => waitFor(() => expect(loads).toHaveLength(count));
const codeOf = (view: ReturnType<typeof mount>) => view.container.querySelector('pre code');

function mount(initial: unknown) {
  (window as unknown as Globals)[kGlobals.initial] = initial;
  return render(
    <I18nextProvider i18n={i18n}>
      <AuxiliaryPage page="event-source" globals={kGlobals} normalize={eventSourceRequest}>
        {(request) => <EventSourcePage request={request} />}
      </AuxiliaryPage>
    </I18nextProvider>,
  );
}

const receive = (request: unknown) =>
  act(() => ((window as unknown as Globals)[kGlobals.receive] as (r: unknown) => void)(request));

describe('event source window', () => {
  it('loads the source of the requested event and shows it as indented JSON', async () => {
    const view = mount({ roomId: '!r:s', eventId: '$e' });
    await asked(1);
    expect(loads.map((l) => l.args)).toEqual([{ roomId: '!r:s', eventId: '$e', mergedEventIds: [] }]);
    expect(screen.getByText('Loading event source...')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Copy' })).toBeDisabled();
    loads[0].resolve({ type: 'm.room.message', content: { body: '<b>hi</b>' } });
    await waitFor(() => expect(codeOf(view)?.textContent).toBe(JSON.stringify({ type: 'm.room.message', content: { body: '<b>hi</b>' } }, null, 2)));
    // The event's own text is shown, never parsed as markup.
    expect(view.container.querySelector('pre b')).toBeNull();
    expect(screen.getByText('$e')).toBeInTheDocument();
    expect(view.container.querySelector('header svg.lucide-braces')).not.toBeNull();
  });

  it('shows only the newest request when another arrives while one is loading', async () => {
    const view = mount({ roomId: '!r:s', eventId: '$old', mergedEventIds: ['$m'] });
    await asked(1);
    receive({ roomId: '!r:s', eventId: '$new' });
    await asked(2);
    expect(loads.map((l) => l.args.eventId)).toEqual(['$old', '$new']);
    expect(loads[0].args.mergedEventIds).toEqual(['$m']);
    // The older answer, landing first (and its work done), is dropped.
    await act(async () => loads[0].resolve({ event_id: '$old' }));
    expect(screen.getByText('Loading event source...')).toBeInTheDocument();
    loads[1].resolve({ event_id: '$new' });
    await waitFor(() => expect(codeOf(view)?.textContent).toContain('$new'));
    expect(codeOf(view)!.textContent).not.toContain('$old');
  });

  // Each row: how the load failed, and the text shown.
  it.each([
    ['a command error with a message and an argument', { code: 'Matrix', arg: 'M_NOT_FOUND', message: 'Event not found' }, 'Event not found'],
    ['a command error without a message', { code: 'Other', arg: 'raw argument' }, '{"code":"Other","arg":"raw argument"}'],
    ['an exception', new Error('the bridge went away'), 'the bridge went away'],
    ['a bare text', 'Command matrix_get_event_source not found', 'Command matrix_get_event_source not found'],
  ])('says why the load failed: %s', async (_name, failure, shown) => {
    mount({ roomId: '!r:s', eventId: '$e' });
    await asked(1);
    loads[0].reject(failure);
    expect(await screen.findByRole('alert')).toHaveTextContent(shown);
  });

  it.each([
    ['a list with an identifier that is not a text', ['$a', 3], ['$a', 3]],
    ['a list of texts', ['$a', '$b'], ['$a', '$b']],
    ['a text in place of a list', '$a', '$a'],
    ['none', undefined, []],
  ])('asks for the merged identifiers as given: %s', async (_name, merged, sent) => {
    mount({ roomId: '!r:s', eventId: '$e', mergedEventIds: merged });
    await asked(1);
    expect(loads[0].args).toEqual({ roomId: '!r:s', eventId: '$e', mergedEventIds: sent });
  });

  it('says only that it is loading while it loads', async () => {
    const view = mount({ roomId: '!r:s', eventId: '$e' });
    await asked(1);
    expect(view.container.querySelector('main')!.textContent).toBe('Loading event source...');
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('colours the source with the highlighter of the theme', async () => {
    const view = mount({ roomId: '!r:s', eventId: '$e' });
    await asked(1);
    loads[0].resolve({ type: 'm.room.message' });
    await waitFor(() => expect(view.container.querySelector('pre code.hljs .hljs-attr')).not.toBeNull());
    expect(view.container.querySelector('pre')).toHaveClass('highlighted-code');
    expect(view.container.querySelector('pre')).not.toHaveClass('dark');
  });

  it('copies through the browser clipboard outside the desktop', async () => {
    mount({ roomId: '!r:s', eventId: '$e' });
    await asked(1);
    loads[0].resolve({ a: 1 });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Copy' })).toBeEnabled());
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    ipc.uninstall();
    try {
      fireEvent.click(screen.getByRole('button', { name: 'Copy' }));
      expect(await screen.findByRole('button', { name: 'Copied' })).toBeInTheDocument();
      expect(writeText).toHaveBeenCalledWith('{\n  "a": 1\n}');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("shows the back end's error message, not an object text", async () => {
    mount({ roomId: '!r:s', eventId: '$e' });
    await asked(1);
    loads[0].reject({ code: 'Matrix', arg: 'x', message: 'Event not found' });
    expect(await screen.findByRole('alert')).toHaveTextContent('Event not found');
  });

  it('copies the source, says so, and goes back to Copy after a moment', async () => {
    mount({ roomId: '!r:s', eventId: '$e' });
    await asked(1);
    loads[0].resolve({ a: 1 });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Copy' })).toBeEnabled());
    vi.useFakeTimers();
    fireEvent.click(screen.getByRole('button', { name: 'Copy' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(ipc.callsOf('plugin:clipboard-manager|write_text')).toEqual([{ text: '{\n  "a": 1\n}' }]);
    expect(screen.getByRole('button', { name: 'Copied' })).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1600));
    expect(screen.getByRole('button', { name: 'Copy' })).toBeInTheDocument();
  });

  it('wraps long lines only when asked', async () => {
    const view = mount({ roomId: '!r:s', eventId: '$e' });
    await asked(1);
    loads[0].resolve({ a: 1 });
    await waitFor(() => expect(codeOf(view)).not.toBeNull());
    const pre = view.container.querySelector('pre')!;
    expect(pre).not.toHaveClass('highlighted-code--wrap');
    fireEvent.click(screen.getByRole('switch', { name: 'Word wrap' }));
    expect(pre).toHaveClass('highlighted-code--wrap');
  });

  it('takes a request only with its room and event', () => {
    expect(eventSourceRequest({ roomId: '!r', eventId: '$e', mergedEventIds: ['$a', 3] })).toEqual({
      roomId: '!r',
      eventId: '$e',
      mergedEventIds: ['$a', 3],
    });
    for (const bad of [null, [], 'x', { roomId: '!r' }, { eventId: '$e' }]) expect(eventSourceRequest(bad)).toBeNull();
  });
});

describe('closing the event source window', () => {
  it('is offered to other code as closeEventSourceWindow', async () => {
    const double = installIpcDouble({ windowLabel: 'event-source', handlers: { 'plugin:window|close': () => null } });
    try {
      await closeEventSourceWindow();
      expect(double.callsOf('plugin:window|close')).toHaveLength(1);
    } finally {
      double.uninstall();
    }
  });
});
