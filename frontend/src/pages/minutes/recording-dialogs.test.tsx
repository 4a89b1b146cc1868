import { render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import { RecordingDialogs } from './recording-dialogs';
import type { RecordingControl } from './use-recording';

beforeEach(async () => {
  await i18n.changeLanguage('en');
});

const probe = {
  microphone: { available: false, errorCode: 'MICROPHONE_PERMISSION_REQUIRED' },
  systemAudio: { available: true, errorCode: null },
  appName: null,
  appIdentifier: null,
};

function mount(starting: boolean) {
  const control = { probe, precheckOpen: true, setPrecheckOpen: vi.fn(), starting, startNew: vi.fn() } as unknown as RecordingControl;
  render(
    <I18nextProvider i18n={i18n}>
      <RecordingDialogs
        control={control}
        shortStop={null}
        onShortStopClose={() => {}}
        exitOpen={false}
        onExitClose={() => {}}
        closeOpen={false}
        onCloseClose={() => {}}
        meeting={null}
      />
    </I18nextProvider>,
  );
}

describe('the audio pre-check', () => {
  it.each([
    [true, true, true],
    [false, false, false],
  ])('with a start running (%s) shows Check again disabled (%s) with a spinner (%s)', (starting, disabled, spinner) => {
    mount(starting);
    const button = within(screen.getByRole('dialog')).getByRole('button', { name: 'Check again' });
    expect((button as HTMLButtonElement).disabled).toBe(disabled);
    expect(button.querySelector('.minutes-spin') !== null).toBe(spinner);
  });
});
