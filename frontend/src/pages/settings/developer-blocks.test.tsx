import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import { followAnswers } from '../../testing/answers';
import type { CommandHandler, IpcDouble } from '../../testing/ipc-double';
import { untilOnVirtualClock } from '../../testing/virtual-clock';
import { minutesRefusalKey } from './developer-blocks';
import { jsonTokens } from './settings-model';
import { installSettingsDouble, loadedSwitch, openSection } from './settings-testing';

let ipc: IpcDouble | undefined;
function install(extra: Record<string, CommandHandler> = {}) {
  ipc = installSettingsDouble({
    matrix_list_organizations: () => ({ organizations: [], current: null }),
    matrix_get_tamsi_config: () => ({}),
    settings_get_dev_mode: () => true,
    settings_get_show_agent_thread_stage_conclusions: () => true,
    settings_get_custom_homeserver: () => ({ enabled: false, homeserver: '' }),
    settings_get_custom_meeting_server: () => ({ enabled: false, server: '' }),
    settings_set_custom_meeting_server: () => null,
    settings_get_custom_minutes_server: () => ({ enabled: false, server: '' }),
    settings_set_custom_minutes_server: () => null,
    settings_get_legacy_messenger_discovery: () => false,
    settings_set_legacy_messenger_discovery: () => null,
    ...extra,
  });
}
beforeEach(() => void i18n.changeLanguage('en'));
afterEach(() => {
  vi.restoreAllMocks();
  ipc?.uninstall();
  ipc = undefined;
});

const openAdvanced = () => openSection('Advanced');

describe('custom meeting server', () => {
  it('switched on with an empty field only shows the form; saving sends the trimmed origin', async () => {
    install();
    await openAdvanced();
    fireEvent.click(await loadedSwitch('Enable custom Meeting Server'));
    const field = await screen.findByRole('textbox', { name: 'Meeting Server' });
    expect(ipc!.callsOf('settings_set_custom_meeting_server')).toEqual([]);
    fireEvent.change(field, { target: { value: ' https://meet.corp.example ' } });
    fireEvent.click(within(field.closest('form')!).getByRole('button', { name: 'Save' }));
    // The field shows the trimmed origin once it is saved.
    await waitFor(() => expect(field).toHaveValue('https://meet.corp.example'));
    expect(ipc!.callsOf('settings_set_custom_meeting_server')).toEqual([{ enabled: true, server: 'https://meet.corp.example' }]);
  });

  it('switched off sends the flag with the address, and a refusal puts the switch back', async () => {
    install({
      settings_get_custom_meeting_server: () => ({ enabled: true, server: 'https://meet.corp.example' }),
      settings_set_custom_meeting_server: () => Promise.reject({ code: 'InvalidArgument', message: '' }),
    });
    await openAdvanced();
    const toggle = await loadedSwitch('Enable custom Meeting Server');
    fireEvent.click(toggle);
    expect(await screen.findByRole('alert')).toHaveTextContent('Enter a valid HTTPS Meeting Server origin.');
    expect(ipc!.callsOf('settings_set_custom_meeting_server')).toEqual([{ enabled: false, server: 'https://meet.corp.example' }]);
    expect(toggle).toBeChecked();
  });
});

describe('custom Minutes backend', () => {
  it.each([
    [{ code: 'Other', message: 'minutes: MINUTES_BACKEND_SWITCH_BUSY' }, 'customMinutesServerBusy'],
    [{ code: 'Other', message: 'MINUTES_BACKEND_BINDING_UNAVAILABLE' }, 'customMinutesServerBindingFailed'],
    [{ code: 'InvalidArgument', message: 'bad url' }, null],
  ])('reads the refusal %j as %s', (error, key) => {
    expect(minutesRefusalKey(error)).toBe(key);
  });

  it('saves the address once: a second Save waits until the field is edited', async () => {
    install();
    await openAdvanced();
    const block = await screen.findByTestId('custom-minutes');
    const toggle = await loadedSwitch('Custom Minutes backend', within(block));
    fireEvent.click(toggle);
    const field = await within(block).findByRole('textbox', { name: 'Minutes backend URL' });
    expect(ipc!.callsOf('settings_set_custom_minutes_server')).toEqual([]);
    fireEvent.change(field, { target: { value: 'https://minutes.corp.example/' } });
    fireEvent.click(within(block).getByRole('button', { name: 'Save' }));
    expect(await within(block).findByRole('button', { name: 'Saved' })).toBeDisabled();
    expect(ipc!.callsOf('settings_set_custom_minutes_server')).toEqual([{ enabled: true, server: 'https://minutes.corp.example/' }]);
    fireEvent.change(field, { target: { value: 'https://minutes.corp.example/ ' } });
    expect(within(block).getByRole('button', { name: 'Save' })).toBeEnabled();
    // Off saves at once, with the field as it stands.
    fireEvent.click(toggle);
    await waitFor(() => expect(within(block).queryByRole('textbox')).toBeNull());
    expect(ipc!.callsOf('settings_set_custom_minutes_server')[1]).toEqual({ enabled: false, server: 'https://minutes.corp.example/ ' });
  });

  it.each([
    ['MINUTES_BACKEND_SWITCH_BUSY', 'Stop recording or wait for the current audio operation to finish before changing the backend.'],
    ['invalid minutes server', 'Could not save. Use HTTPS or HTTP on a private/loopback IP, without credentials, a path, query or fragment.'],
  ])('names a refused save (%s)', async (message, text) => {
    install({
      settings_get_custom_minutes_server: () => ({ enabled: true, server: 'http://8.8.8.8' }),
      settings_set_custom_minutes_server: () => Promise.reject({ code: 'Other', message }),
    });
    await openAdvanced();
    const block = await screen.findByTestId('custom-minutes');
    const save = await within(block).findByRole('button', { name: 'Save' });
    await waitFor(() => expect(save).toBeEnabled());
    fireEvent.click(save);
    expect(await within(block).findByRole('alert')).toHaveTextContent(text);
    expect(within(block).getByRole('switch', { name: 'Custom Minutes backend' })).toBeChecked();
  });

  it('applies only the latest read when change events cross', async () => {
    const answers: ((value: unknown) => void)[] = [];
    install({ settings_get_custom_minutes_server: () => new Promise((resolve) => answers.push(resolve)) });
    await openAdvanced();
    const block = await screen.findByTestId('custom-minutes');
    expect(within(block).getByRole('switch', { name: 'Custom Minutes backend' })).toBeDisabled();
    await waitFor(() => expect(ipc!.listenerCount('settings:custom-minutes-server-changed')).toBe(1));
    act(() => ipc!.fire('settings:custom-minutes-server-changed', {}));
    expect(answers).toHaveLength(2);
    // The newer read answers first; the older one, landing late, is dropped: both have landed
    // once their acts have finished.
    await act(async () => answers[1]({ enabled: true, server: 'https://new.example/' }));
    await act(async () => answers[0]({ enabled: false, server: 'https://old.example/' }));
    await waitFor(() => expect(within(block).getByRole('switch', { name: 'Custom Minutes backend' })).toBeChecked());
    expect(within(block).getByRole('textbox', { name: 'Minutes backend URL' })).toHaveValue('https://new.example/');
  });

  it('keeps the switch off limits when the setting cannot be read', async () => {
    install({ settings_get_custom_minutes_server: () => Promise.reject('') });
    await openAdvanced();
    const block = await screen.findByTestId('custom-minutes');
    expect(await within(block).findByRole('alert')).toHaveTextContent('Could not load Minutes settings. Reopen settings to try again.');
    expect(within(block).getByRole('switch', { name: 'Custom Minutes backend' })).toBeDisabled();
  });

  it('is absent outside developer mode', async () => {
    install({ settings_get_dev_mode: () => false });
    const landed = followAnswers();
    await openAdvanced();
    await landed();
    expect(ipc!.callsOf('settings_get_dev_mode')).toHaveLength(1);
    expect(screen.queryByTestId('custom-minutes')).toBeNull();
    expect(screen.queryByRole('switch', { name: 'Enable custom Meeting Server' })).toBeNull();
    expect(screen.queryByRole('button', { name: /Account data/ })).toBeNull();
  });
});

describe('legacy Messenger switch', () => {
  const kOrg = { organization: { id: 'o1', name: 'Acme' }, role: 'member' };
  it.each([
    ['no messenger list', {}, true],
    ['a list with the organisation', { messenger: { allowedOrganizationIds: ['o1'] } }, true],
    ['a list without it', { messenger: { allowedOrganizationIds: ['o2'] } }, false],
  ])('with %s is offered: %s', async (_, config, offered) => {
    install({ matrix_get_tamsi_config: () => config, matrix_get_organization_context: () => kOrg });
    const landed = followAnswers();
    await openAdvanced();
    await landed();
    expect(ipc!.callsOf('matrix_get_tamsi_config')).toHaveLength(1);
    expect(!!screen.queryByRole('switch', { name: 'Legacy Messenger spaces and Agent' })).toBe(offered);
  });

  it('is not offered before the configuration is known', async () => {
    install({ matrix_get_tamsi_config: () => new Promise(() => {}) });
    await openAdvanced();
    await waitFor(() => expect(ipc!.callsOf('matrix_get_tamsi_config')).toHaveLength(1));
    expect(screen.queryByRole('switch', { name: 'Legacy Messenger spaces and Agent' })).toBeNull();
  });

  it('waits for its value, saves and follows changes from other windows', async () => {
    let answer: (value: unknown) => void = () => {};
    install({ settings_set_legacy_messenger_discovery: () => new Promise((resolve) => (answer = resolve)) });
    await openAdvanced();
    const toggle = await loadedSwitch('Legacy Messenger spaces and Agent');
    expect(toggle).not.toBeChecked();
    fireEvent.click(toggle);
    expect(toggle).toBeDisabled();
    await act(async () => answer(null));
    await waitFor(() => expect(toggle).toBeEnabled());
    expect(ipc!.callsOf('settings_set_legacy_messenger_discovery')).toEqual([{ enabled: true }]);
    expect(toggle).toBeChecked();
    await waitFor(() => expect(ipc!.listenerCount('settings:legacy-messenger-discovery-changed')).toBe(1));
    act(() => ipc!.fire('settings:legacy-messenger-discovery-changed', { enabled: false }));
    expect(toggle).not.toBeChecked();
  });
});

describe('account data', () => {
  const kData = [{ type: 'm.direct', content: { '@bo:hs': ['!r:hs'], count: 2, muted: false } }];

  it('loads once expanded, shows coloured JSON and copies it', async () => {
    install({ matrix_get_account_data: () => kData, 'plugin:clipboard-manager|write_text': () => null });
    await openAdvanced();
    const disclosure = await screen.findByRole('button', { name: /Account data/ });
    expect(ipc!.callsOf('matrix_get_account_data')).toEqual([]);
    fireEvent.click(disclosure);
    const json = await screen.findByTestId('account-data-json');
    expect(json.textContent).toBe(JSON.stringify(kData, null, 2));
    expect(json.querySelector('.settings__json-key')).toHaveTextContent('"type"');
    expect(json.querySelector('.settings__json-number')).toHaveTextContent('2');
    expect(json.querySelector('.settings__json-literal')).toHaveTextContent('false');
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      fireEvent.click(screen.getByRole('button', { name: 'Copy' }));
      expect(await untilOnVirtualClock(() => screen.getByRole('button', { name: 'Copied' }))).toBeInTheDocument();
      expect(ipc!.callsOf('plugin:clipboard-manager|write_text')).toEqual([{ text: JSON.stringify(kData, null, 2) }]);
      await act(() => vi.advanceTimersByTimeAsync(1999));
      expect(screen.getByRole('button', { name: 'Copied' })).toBeInTheDocument();
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(screen.getByRole('button', { name: 'Copy' })).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });

  it('says when the copy failed', async () => {
    install({ matrix_get_account_data: () => kData, 'plugin:clipboard-manager|write_text': () => Promise.reject('denied') });
    await openAdvanced();
    fireEvent.click(await screen.findByRole('button', { name: /Account data/ }));
    fireEvent.click(await screen.findByRole('button', { name: 'Copy' }));
    expect(await screen.findByRole('button', { name: 'Copy failed' })).toBeInTheDocument();
  });

  it('names a failed load and loads again on Retry', async () => {
    let fail = true;
    install({ matrix_get_account_data: () => (fail ? Promise.reject({ code: 'Other', message: '' }) : []) });
    await openAdvanced();
    fireEvent.click(await screen.findByRole('button', { name: /Account data/ }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to load developer data.');
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect((await screen.findByTestId('account-data-json')).textContent).toBe('[]');
    expect(ipc!.callsOf('matrix_get_account_data')).toHaveLength(2);
  });

  it('colours only what JSON marks, whatever the strings hold', () => {
    const tokens = jsonTokens({ 'a "b"': 'true 1 null', n: -1.5e3 });
    expect(tokens.map((t) => t.text).join('')).toBe(JSON.stringify({ 'a "b"': 'true 1 null', n: -1.5e3 }, null, 2));
    expect(tokens.filter((t) => t.kind !== 'punctuation').map((t) => [t.kind, t.text])).toEqual([
      ['key', '"a \\"b\\""'],
      ['string', '"true 1 null"'],
      ['key', '"n"'],
      ['number', '-1500'],
    ]);
  });
});
