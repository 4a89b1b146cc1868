import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { AuxiliaryContainer } from './auxiliary-page';

let ipc: IpcDouble;
afterEach(() => ipc.uninstall());

describe('auxiliary page container', () => {
  it('takes the keyboard focus at mount, so Escape reaches it and closes the window', () => {
    ipc = installIpcDouble({ windowLabel: 'tool-call-detail', handlers: { 'plugin:window|close': () => null } });
    render(<AuxiliaryContainer page="tool-call-detail"><p>page</p></AuxiliaryContainer>);
    const container = screen.getByText('page').parentElement!;
    expect(container).toHaveAttribute('data-page', 'tool-call-detail');
    expect(document.activeElement).toBe(container);
    fireEvent.keyDown(container, { key: 'Escape' });
    expect(ipc.callsOf('plugin:window|close')).toHaveLength(1);
  });
});
