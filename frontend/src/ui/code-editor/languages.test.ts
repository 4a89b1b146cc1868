import { describe, expect, it } from 'vitest';
import { editorHighlighter } from './editor-grammars';
import { hasLineLongerThan, kMaxTokenizedLineLength, languageForPath } from './languages';

describe('the language of a file', () => {
  it.each([
    ['src/app/main.ts', 'typescript', 'typescript'],
    ['src/App.TSX', 'tsx', 'typescript'],
    ['lib/index.mjs', 'javascript', 'javascript'],
    ['tool.py', 'python', 'python'],
    ['C:\\work\\core\\io.hpp', 'cpp', 'cpp'],
    ['core/src/io.c', 'c', 'c'],
    ['crate/src/lib.rs', 'rust', 'rust'],
    ['cmd/main.go', 'go', 'go'],
    ['package.json', 'json', 'json'],
    ['index.html', 'html', 'xml'],
    ['docs/README.md', 'markdown', 'markdown'],
    ['.github/workflows/ci.yml', 'yaml', 'yaml'],
    ['scripts/build.sh', 'shell', 'bash'],
    ['Cargo.toml', 'toml', 'ini'],
    ['Makefile', 'makefile', 'makefile'],
    ['app/CMakeLists.txt', 'cmake', 'cmake'],
    ['deploy/Dockerfile.release', 'dockerfile', 'dockerfile'],
    ['.bashrc', 'shell', 'bash'],
    ['notes.txt', 'plaintext', null],
    ['LICENSE', 'plaintext', null],
    ['archive.', 'plaintext', null],
    ['.env', 'plaintext', null],
    ['', 'plaintext', null],
  ])('%s is %s', (path, id, highlight) => {
    expect(languageForPath(path)).toEqual({ id, highlight });
  });

  it("the editor colours the common languages by the highlighter's grammars", () => {
    const paths = ['a.ts', 'a.py', 'a.cs', 'a.kt', 'a.swift', 'a.rb', 'a.lua', 'a.sql', 'a.toml', 'a.php', 'Makefile', 'CMakeLists.txt', 'Dockerfile'];
    for (const path of paths) {
      const { highlight } = languageForPath(path);
      expect(highlight && editorHighlighter().getLanguage(highlight), path).toBeTruthy();
    }
  });
});

describe('lines too long to tokenise', () => {
  const long = 'x'.repeat(kMaxTokenizedLineLength + 1);
  it.each([
    ['short text', 'a\nb\nc', false],
    ['a line of exactly the limit', 'x'.repeat(kMaxTokenizedLineLength), false],
    ['one line over the limit', long, true],
    ['a long last line', `a\n${long}`, true],
    ['a long middle line', `a\n${long}\nb`, true],
    ['many short lines longer than the limit in all', 'abc\n'.repeat(50_000), false],
  ])('%s', (_, text, expected) => {
    expect(hasLineLongerThan(text)).toBe(expected);
  });
});
