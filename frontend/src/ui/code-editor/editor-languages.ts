// The editor's language for each file kind: a language pack where there is one, else the
// older stream grammars; each loads on first use as a chunk of its own.
import { StreamLanguage, type StreamParser } from '@codemirror/language';
import type { Extension } from '@codemirror/state';
import type { LanguageId } from './languages';

type Loader = () => Promise<Extension>;

const stream = (load: () => Promise<StreamParser<unknown>>): Loader => async () => StreamLanguage.define(await load());

const kLoaders: Partial<Record<LanguageId, Loader>> = {
  javascript: () => import('@codemirror/lang-javascript').then((m) => m.javascript()),
  jsx: () => import('@codemirror/lang-javascript').then((m) => m.javascript({ jsx: true })),
  typescript: () => import('@codemirror/lang-javascript').then((m) => m.javascript({ typescript: true })),
  tsx: () => import('@codemirror/lang-javascript').then((m) => m.javascript({ typescript: true, jsx: true })),
  python: () => import('@codemirror/lang-python').then((m) => m.python()),
  json: () => import('@codemirror/lang-json').then((m) => m.json()),
  css: () => import('@codemirror/lang-css').then((m) => m.css()),
  scss: () => import('@codemirror/lang-css').then((m) => m.css()),
  less: () => import('@codemirror/lang-css').then((m) => m.css()),
  html: () => import('@codemirror/lang-html').then((m) => m.html()),
  xml: () => import('@codemirror/lang-xml').then((m) => m.xml()),
  markdown: () => import('@codemirror/lang-markdown').then((m) => m.markdown()),
  c: () => import('@codemirror/lang-cpp').then((m) => m.cpp()),
  cpp: () => import('@codemirror/lang-cpp').then((m) => m.cpp()),
  rust: () => import('@codemirror/lang-rust').then((m) => m.rust()),
  go: () => import('@codemirror/lang-go').then((m) => m.go()),
  java: () => import('@codemirror/lang-java').then((m) => m.java()),
  sql: () => import('@codemirror/lang-sql').then((m) => m.sql()),
  yaml: () => import('@codemirror/lang-yaml').then((m) => m.yaml()),
  csharp: stream(() => import('@codemirror/legacy-modes/mode/clike').then((m) => m.csharp)),
  kotlin: stream(() => import('@codemirror/legacy-modes/mode/clike').then((m) => m.kotlin)),
  swift: stream(() => import('@codemirror/legacy-modes/mode/swift').then((m) => m.swift)),
  toml: stream(() => import('@codemirror/legacy-modes/mode/toml').then((m) => m.toml)),
  ini: stream(() => import('@codemirror/legacy-modes/mode/properties').then((m) => m.properties)),
  shell: stream(() => import('@codemirror/legacy-modes/mode/shell').then((m) => m.shell)),
  ruby: stream(() => import('@codemirror/legacy-modes/mode/ruby').then((m) => m.ruby)),
  lua: stream(() => import('@codemirror/legacy-modes/mode/lua').then((m) => m.lua)),
  perl: stream(() => import('@codemirror/legacy-modes/mode/perl').then((m) => m.perl)),
  r: stream(() => import('@codemirror/legacy-modes/mode/r').then((m) => m.r)),
  diff: stream(() => import('@codemirror/legacy-modes/mode/diff').then((m) => m.diff)),
  dockerfile: stream(() => import('@codemirror/legacy-modes/mode/dockerfile').then((m) => m.dockerFile)),
  cmake: stream(() => import('@codemirror/legacy-modes/mode/cmake').then((m) => m.cmake)),
};

/** The editor's language for `id`; plain text (no extension) where it has none. */
export function loadEditorLanguage(id: LanguageId): Promise<Extension> {
  const load = kLoaders[id];
  return load ? load() : Promise.resolve([]);
}

/** The ids the editor colours; the rest are plain text. */
export const kEditorLanguageIds: readonly LanguageId[] = Object.keys(kLoaders) as LanguageId[];
