import { describe, expect, it } from 'vitest';
import { editorHighlighter } from './editor-grammars';
import { workerTokenSource } from './editor-tokens';
import { answerTokenize, type TokenizeAnswer, type TokenizeRequest } from './editor-worker';
import { kLineTimeLimitMs, kMaxTokenizedLineLength, tokenizeText, type LineTokens } from './line-tokens';

/** Each line's coloured pieces as "text:classes". */
function pieces(text: string, tokens: LineTokens): string[][] {
  const lines = text.split('\n');
  const starts: number[] = [];
  let at = 0;
  for (const line of lines) {
    starts.push(at);
    at += line.length + 1;
  }
  const out: string[][] = lines.map(() => []);
  for (let i = 0; i < tokens.spans.length; i += 3) {
    const [from, to, index] = [tokens.spans[i], tokens.spans[i + 1], tokens.spans[i + 2]];
    let line = starts.length - 1;
    while (starts[line] > from) line--;
    expect(to).toBeLessThanOrEqual(starts[line] + lines[line].length);
    out[line].push(`${text.slice(from, to)}:${tokens.classes[index]}`);
  }
  return out;
}

// The clock stands still unless a case moves it: a busy machine must not cut a line short.
const tokens = (text: string, language: string, options?: Parameters<typeof tokenizeText>[3]) =>
  pieces(text, tokenizeText(editorHighlighter(), text, language, { now: () => 0, ...options }));

describe("the editor's tokens", () => {
  it('come from the highlighter, line by line', () => {
    expect(tokens('const a = "x";\nreturn 1;', 'typescript')).toEqual([
      ['const:hljs-keyword', '"x":hljs-string'],
      ['return:hljs-keyword', '1:hljs-number'],
    ]);
  });

  it('a comment over several lines is cut at each line break', () => {
    expect(tokens('/* one\ntwo */ let', 'javascript')).toEqual([['/* one:hljs-comment'], ['two */:hljs-comment', 'let:hljs-keyword']]);
  });

  it('an embedded language keeps its colours under its own class', () => {
    const [line] = tokens('<style>a { color: red; }</style>', 'xml');
    expect(line).toContain('color:language-css hljs-attribute');
  });

  it('an unknown grammar gives no tokens', () => {
    expect(tokenizeText(editorHighlighter(), 'const a = 1;', 'nonsense').spans).toHaveLength(0);
  });

  it.each([
    ['a line of exactly the limit is tokenised', kMaxTokenizedLineLength, ['"x…":hljs-string']],
    ['a line over the limit is plain', kMaxTokenizedLineLength + 1, []],
  ])('%s', (_, length, expected) => {
    const long = `"${'x'.repeat(length - 2)}"`;
    expect(long).toHaveLength(length);
    const lines = tokens(`let a;\n${long}\nlet b;`, 'javascript');
    expect(lines[0]).toEqual(['let:hljs-keyword']);
    expect(lines[1].map((p) => p.replace(/x+/, 'x…'))).toEqual(expected);
    expect(lines[2]).toEqual(['let:hljs-keyword']);
  });

  it('the lines after one too long to tokenise go on as if it were empty', () => {
    const long = 'x'.repeat(kMaxTokenizedLineLength + 1);
    expect(tokens(`/* open\n${long}\nclose */ let`, 'javascript')).toEqual([
      ['/* open:hljs-comment'],
      [],
      ['close */:hljs-comment', 'let:hljs-keyword'],
    ]);
  });

  it('a line over the time limit stops where it got to; the next line starts afresh', () => {
    const slow = 'let a = 1; '.repeat(100).trim();
    const text = `let a = 1;\n${slow}\nlet b = 2;`;
    // Every reading of the clock is a millisecond later.
    let clock = 0;
    const lines = tokens(text, 'javascript', { now: () => clock++ });
    expect(lines[0]).toEqual(['let:hljs-keyword', '1:hljs-number']);
    const keywords = lines[1].filter((p) => p === 'let:hljs-keyword').length;
    expect(keywords).toBeGreaterThan(0);
    expect(keywords).toBeLessThan(100);
    expect(lines[1].at(-1)).not.toBe('1:hljs-number');
    expect(lines[2]).toEqual(['let:hljs-keyword', '2:hljs-number']);
    // Without the limit running out, the whole line is coloured.
    expect(tokens(text, 'javascript')[1].filter((p) => p === 'let:hljs-keyword')).toHaveLength(100);
    expect(kLineTimeLimitMs).toBe(100);
  });
});

describe("the editor's worker", () => {
  it('answers a tokenise request with the tokens, their list handed over', () => {
    const answers: [TokenizeAnswer, Transferable[]][] = [];
    answerTokenize({ type: 'tokenize', id: 7, text: 'fn main() {}', language: 'rust' }, (a, t) => answers.push([a, t]));
    expect(answers).toHaveLength(1);
    const [answer, transfer] = answers[0];
    expect(answer.type === 'tokens' && answer.id).toBe(7);
    if (answer.type !== 'tokens') return;
    expect(pieces('fn main() {}', answer.tokens)[0]).toContain('fn:hljs-keyword');
    expect(transfer).toEqual([answer.tokens.spans.buffer]);
  });

  it('ignores anything but a tokenise request', () => {
    const post = (): void => {
      throw new Error('answered');
    };
    for (const data of [null, 7, { type: 'build' }, { type: 'tokenize', id: 'x', text: '', language: 'rust' }, { type: 'tokenize', id: 1, text: 3, language: 'rust' }]) {
      expect(() => answerTokenize(data, post)).not.toThrow();
    }
  });
});

describe("the editor's worker client", () => {
  it('a worker that cannot start leaves the text plain, and is not started again', async () => {
    let starts = 0;
    const source = workerTokenSource(() => {
      starts++;
      throw new Error('no workers here');
    });
    await expect(source.tokenize('let a;', 'javascript')).rejects.toThrow('no workers here');
    await expect(source.tokenize('let a;', 'javascript')).rejects.toThrow();
    expect(starts).toBe(1);
  });

  it('hands each answer to its own request, and fails those left when the editor goes', async () => {
    const posted: TokenizeRequest[] = [];
    let terminated = false;
    const worker = {
      onmessage: null as ((event: MessageEvent) => void) | null,
      postMessage: (request: TokenizeRequest) => posted.push(request),
      terminate: () => void (terminated = true),
    };
    const source = workerTokenSource(() => worker as unknown as Worker);
    const first = source.tokenize('let a;', 'javascript');
    const second = source.tokenize('fn a() {}', 'rust');
    expect(posted.map((r) => [r.type, r.text, r.language])).toEqual([['tokenize', 'let a;', 'javascript'], ['tokenize', 'fn a() {}', 'rust']]);
    answerTokenize(posted[1], (answer) => worker.onmessage?.({ data: answer } as MessageEvent));
    const tokens = await second;
    expect(pieces('fn a() {}', tokens)[0]).toContain('fn:hljs-keyword');
    source.dispose();
    await expect(first).rejects.toThrow();
    expect(terminated).toBe(true);
  });
});
