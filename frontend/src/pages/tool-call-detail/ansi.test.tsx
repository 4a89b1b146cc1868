import { render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it } from 'vitest';
import { payloadGlobals } from '../../frame/page-payload';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { ansiClasses, kMaxRuns, parseAnsi } from './ansi';
import { ToolCallDetailPage } from './tool-call-detail-page';

const E = '\x1b';
/** The runs as "classes:text" pairs, plain runs as their text alone. */
const shown = (text: string) => parseAnsi(text).map((r) => (ansiClasses(r.style) ? `${ansiClasses(r.style)}:${r.text}` : r.text));

describe('terminal colours', () => {
  it.each([
    ['plain text', 'just text', ['just text']],
    ['a colour and reset', `${E}[31mred${E}[0m plain`, ['ansi-fg-1:red', ' plain']],
    ['an empty reset', `${E}[1mbold${E}[m after`, ['ansi-bold:bold', ' after']],
    ['bright and background colours with bold', `${E}[1;93;44mx`, ['ansi-fg-11 ansi-bg-4 ansi-bold:x']],
    ['bright backgrounds and default colours', `${E}[101;32ma${E}[39mb${E}[49;22mc`, ['ansi-fg-2 ansi-bg-9:a', 'ansi-bg-9:b', 'c']],
    ['runs of one style merged', `${E}[32ma${E}[32mb${E}[2Kc`, ['ansi-fg-2:abc']],
    ['256 colours dropped with their arguments', `${E}[38;5;1mx${E}[48;2;1;2;3;1my`, ['x', 'ansi-bold:y']],
    ['sub-parameters dropped', `${E}[4:3;31mx`, ['ansi-fg-1:x']],
    ['cursor moves and erasing dropped', `a${E}[2J${E}[10;5Hb${E}[?25lc${E}[1Ad`, ['abcd']],
    ['a hyperlink dropped, its text kept', `${E}]8;;https://evil.example${E}\\click${E}]8;;${E}\\ me`, ['click me']],
    ['a window title ended by BEL dropped', `${E}]0;owned\x07after`, ['after']],
    ['an unterminated colour at the end', `text${E}[31`, ['text']],
    ['an unterminated sequence before text', `${E}[31;\nnext`, ['\nnext']],
    ['a sequence ended by a letter', `${E}[31;xyz`, ['yz']],
    ['an unterminated title keeps the text after it', `${E}]0;no end here`, ['0;no end here']],
    ['a lone escape and two-character escapes', `a${E}(Bb${E}=c${E}`, ['abc']],
    ['the single-byte introducer', '\x9b31mred', ['ansi-fg-1:red']],
    ['huge parameters ignored', `${E}[99999999999999999999;31mx${E}[3${'0'.repeat(5000)}my`, ['ansi-fg-1:xy']],
    ['control characters but tabs and line breaks dropped', 'a\tb\r\nc\x00\x08d', ['a\tb\nc' + 'd']],
    ['markup stays text', `${E}[31m<img src=x onerror=alert(1)>`, ['ansi-fg-1:<img src=x onerror=alert(1)>']],
  ])('%s', (_what, input, expected) => {
    expect(shown(input)).toEqual(expected);
  });

  it('stays linear on a megabyte of escapes, and bounds its runs', () => {
    const hostile = [
      `${E}[31mx${E}[32my`.repeat(100_000),
      `${E}]`.repeat(500_000),
      `${E}[`.repeat(500_000),
      `${E}[${';'.repeat(1_000_000)}m`,
    ];
    for (const text of hostile) {
      const runs = parseAnsi(text);
      expect(runs.length).toBeLessThanOrEqual(kMaxRuns);
    }
    const runs = parseAnsi(hostile[0]);
    expect(runs.map((r) => r.text).join('')).toBe('xy'.repeat(100_000));
  });
});

describe('colours in the detail window', () => {
  let ipc: IpcDouble;
  const kGlobals = payloadGlobals('ToolCallDetail');
  afterEach(() => {
    ipc?.uninstall();
    delete (window as unknown as Record<string, unknown>)[kGlobals.initial];
  });
  const open = (name: string, output: unknown) => {
    ipc = installIpcDouble({ windowLabel: 'tool-call-detail' });
    (window as unknown as Record<string, unknown>)[kGlobals.initial] = {
      sessionId: 's1', revision: 0, name, status: 'completed', input: `${E}[31mls`, output, error: null,
    };
    return render(<I18nextProvider i18n={i18n}><ToolCallDetailPage globals={kGlobals} /></I18nextProvider>);
  };

  it('colours the output of Bash, as text, and leaves its input plain', () => {
    const { container } = open('Bash', `${E}[32mok${E}[0m <script>window.pwned=1</script>`);
    expect(screen.getByText('ok')).toHaveClass('ansi-fg-2');
    expect(screen.getByText(/<script>window.pwned=1<\/script>/)).toBeInTheDocument();
    expect(container.querySelector('script')).toBeNull();
    expect(container.querySelectorAll('code')[0].textContent).toBe(`${E}[31mls`);
  });

  it('leaves the output of another tool plain', () => {
    const { container } = open('Read', `${E}[32mok`);
    expect(container.querySelector('.ansi')).toBeNull();
  });
});
