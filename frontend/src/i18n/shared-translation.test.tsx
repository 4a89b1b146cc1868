import { act, render, screen } from '@testing-library/react';
import i18next, { type TFunction } from 'i18next';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n, setLanguage } from '.';
import { useSharedTranslation } from './shared-translation';

const seen: TFunction<'room'>[] = [];

function Sending({ id }: { id: string }) {
  const { t } = useSharedTranslation('room');
  seen.push(t);
  return <span data-testid={id}>{t('sendState.sending')}</span>;
}

function Withdraw() {
  const { t } = useSharedTranslation('message');
  return <span data-testid="withdraw">{t('actions.redact')}</span>;
}

afterEach(async () => {
  seen.length = 0;
  await act(() => setLanguage('en'));
});

describe('texts shared by the rows', () => {
  it('follow the language in every part that reads them, one function per namespace', async () => {
    render(<><Sending id="a" /><Sending id="b" /><Withdraw /></>);
    expect([screen.getByTestId('a').textContent, screen.getByTestId('b').textContent]).toEqual(['Sending', 'Sending']);
    expect(screen.getByTestId('withdraw').textContent).toBe(i18n.t('actions.redact', { ns: 'message' }));
    expect(seen[0]).toBe(seen[1]);

    await act(() => setLanguage('zh-CN'));
    expect([screen.getByTestId('a').textContent, screen.getByTestId('b').textContent]).toEqual(['发送中', '发送中']);
    expect(screen.getByTestId('withdraw').textContent).toBe(i18n.t('actions.redact', { ns: 'message', lng: 'zh-CN' }));

    await act(() => setLanguage('en'));
    expect(screen.getByTestId('a').textContent).toBe('Sending');
  });

  it('read the instance of the provider around them', async () => {
    const other = i18next.createInstance();
    await other.init({ lng: 'fr', resources: { fr: { room: { sendState: { sending: 'Envoi' } } } }, initAsync: false });
    render(<I18nextProvider i18n={other}><Sending id="a" /></I18nextProvider>);
    expect(screen.getByTestId('a').textContent).toBe('Envoi');
  });
});
