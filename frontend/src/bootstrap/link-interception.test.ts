import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble } from '../testing/ipc-double';
import { installLinkInterception, isMeetingLink, type LinkInterceptionDeps } from './link-interception';

const kMeeting = 'https://meet.tovra.chat';
let deps: LinkInterceptionDeps & {
  openExternal: ReturnType<typeof vi.fn>;
  openMeetingWindow: ReturnType<typeof vi.fn>;
  meetingOrigin: ReturnType<typeof vi.fn>;
};
let uninstall: () => void;

beforeEach(() => {
  deps = {
    meetingOrigin: vi.fn(async () => kMeeting),
    openMeetingWindow: vi.fn(async () => true),
    openExternal: vi.fn(async () => {}),
    desktop: () => true,
  };
  uninstall = installLinkInterception(document, deps);
});
afterEach(() => {
  uninstall();
  document.body.innerHTML = '';
});

function click(href: string, init: MouseEventInit = {}, attrs: Record<string, string> = {}) {
  const a = document.createElement('a');
  a.setAttribute('href', href);
  for (const [k, v] of Object.entries(attrs)) a.setAttribute(k, v);
  const span = document.createElement('span');
  span.textContent = 'link';
  a.appendChild(span);
  document.body.appendChild(a);
  const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
  span.firstChild!.dispatchEvent(event);
  return event;
}

describe('which clicks are intercepted', () => {
  it.each([
    ['https://example.org/page', {}, {}, true],
    ['http://example.org/', {}, {}, true],
    ['mailto:a@example.org', {}, {}, true],
    [`${location.origin}/index.html#/rooms`, {}, {}, false],
    ['/relative/path', {}, {}, false],
    ['#/rooms', {}, {}, false],
    ['tel:+4912345', {}, {}, false],
    ['javascript:alert(1)', {}, {}, false],
    ['https://example.org/', { shiftKey: true }, {}, false],
    ['https://example.org/', { altKey: true }, {}, false],
    ['https://example.org/', { button: 1 }, {}, false],
    ['https://example.org/file.zip', {}, { download: '' }, false],
  ])('%s %j %j → %s', async (href, init, attrs, intercepted) => {
    const event = click(href, init, attrs);
    // Whether the click is taken is decided in the click itself; a link left alone asks nothing.
    expect(event.defaultPrevented).toBe(intercepted);
    if (intercepted) await vi.waitFor(() => expect(deps.openExternal).toHaveBeenCalledTimes(1));
    else expect(deps.openExternal).not.toHaveBeenCalled();
  });

  it('leaves a click whose default was already prevented alone', async () => {
    const a = document.createElement('a');
    a.href = 'https://example.org/';
    a.addEventListener('click', (e) => e.preventDefault());
    document.body.appendChild(a);
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    a.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(deps.openExternal).not.toHaveBeenCalled();
  });
});

describe('meeting links', () => {
  const code = 'AB12-CD34-EF56-GH78';
  it('opens a meeting link of the meeting service in the meeting window', async () => {
    click(`${kMeeting}/j/${code}`);
    await vi.waitFor(() => expect(deps.openMeetingWindow).toHaveBeenCalledWith(`${kMeeting}/j/${code}`));
    expect(deps.openExternal).not.toHaveBeenCalled();
  });

  it.each([
    ['with Cmd held', `${kMeeting}/j/${code}`, { metaKey: true }],
    ['with Ctrl held', `${kMeeting}/j/${code}`, { ctrlKey: true }],
    ['with a query', `${kMeeting}/j/${code}?pwd=1`, {}],
    ['with a lower-case code', `${kMeeting}/j/${code.toLowerCase()}`, {}],
    ['with an O in the code', `${kMeeting}/j/AB12-CD34-EF56-GHO8`, {}],
    ['of another origin', `https://elsewhere.example/j/${code}`, {}],
  ])('opens a meeting link %s in the system browser', async (_name, href, init) => {
    click(href, init);
    await vi.waitFor(() => expect(deps.openExternal).toHaveBeenCalledTimes(1));
    expect(deps.openMeetingWindow).not.toHaveBeenCalled();
  });

  it('falls back to the system browser when the meeting window or the origin fails', async () => {
    deps.openMeetingWindow.mockRejectedValueOnce(new Error('no window'));
    click(`${kMeeting}/j/${code}`);
    await vi.waitFor(() => expect(deps.openExternal).toHaveBeenCalledTimes(1));
    deps.meetingOrigin.mockRejectedValueOnce(new Error('no config'));
    click(`${kMeeting}/j/${code}`);
    await vi.waitFor(() => expect(deps.openExternal).toHaveBeenCalledTimes(2));
  });

  it('a failure to open the URL is only logged', async () => {
    const ipc = installIpcDouble({ handlers: { app_log_frontend: () => null } });
    try {
      deps.openExternal.mockRejectedValueOnce(new Error('no handler'));
      click('https://example.org/');
      await vi.waitFor(() =>
        expect(ipc.callsOf('app_log_frontend')).toEqual([{ level: 'warn', message: 'Failed to open external URL' }]));
    } finally {
      ipc.uninstall();
    }
  });

  it('recognises only the exact meeting path', () => {
    const yes = `${kMeeting}/j/${code}`;
    expect(isMeetingLink(yes, new URL(yes))).toBe(true);
    for (const no of [`${kMeeting}/j/${code}/x`, `${kMeeting}/x/${code}`, `https://u:p@meet.tovra.chat/j/${code}`]) {
      expect(isMeetingLink(no, new URL(no))).toBe(false);
    }
  });
});
