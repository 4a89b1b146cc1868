// The code highlighter with the grammars the editor colours (every grammar a file's language can
// name, and those they embed), as an instance of its own that emits spans.
import hljs from 'highlight.js/lib/core';
import bash from 'highlight.js/lib/languages/bash';
import c from 'highlight.js/lib/languages/c';
import cmake from 'highlight.js/lib/languages/cmake';
import cpp from 'highlight.js/lib/languages/cpp';
import csharp from 'highlight.js/lib/languages/csharp';
import css from 'highlight.js/lib/languages/css';
import diff from 'highlight.js/lib/languages/diff';
import dockerfile from 'highlight.js/lib/languages/dockerfile';
import go from 'highlight.js/lib/languages/go';
import graphql from 'highlight.js/lib/languages/graphql';
import ini from 'highlight.js/lib/languages/ini';
import java from 'highlight.js/lib/languages/java';
import javascript from 'highlight.js/lib/languages/javascript';
import json from 'highlight.js/lib/languages/json';
import kotlin from 'highlight.js/lib/languages/kotlin';
import less from 'highlight.js/lib/languages/less';
import lua from 'highlight.js/lib/languages/lua';
import makefile from 'highlight.js/lib/languages/makefile';
import markdown from 'highlight.js/lib/languages/markdown';
import perl from 'highlight.js/lib/languages/perl';
import php from 'highlight.js/lib/languages/php';
import python from 'highlight.js/lib/languages/python';
import r from 'highlight.js/lib/languages/r';
import ruby from 'highlight.js/lib/languages/ruby';
import rust from 'highlight.js/lib/languages/rust';
import scss from 'highlight.js/lib/languages/scss';
import sql from 'highlight.js/lib/languages/sql';
import swift from 'highlight.js/lib/languages/swift';
import typescript from 'highlight.js/lib/languages/typescript';
import xml from 'highlight.js/lib/languages/xml';
import yaml from 'highlight.js/lib/languages/yaml';
import type { HLJSApi, LanguageFn } from 'highlight.js';
import { withSpanEmitter } from './line-tokens';

const kGrammars: Record<string, LanguageFn> = {
  bash, c, cmake, cpp, csharp, css, diff, dockerfile, go, graphql, ini, java, javascript, json,
  kotlin, less, lua, makefile, markdown, perl, php, python, r, ruby, rust, scss, sql, swift,
  typescript, xml, yaml,
};

let instance: HLJSApi | null = null;

/** The editor's highlighter, made on first use. */
export function editorHighlighter(): HLJSApi {
  if (!instance) {
    instance = withSpanEmitter(hljs.newInstance());
    for (const [name, grammar] of Object.entries(kGrammars)) instance.registerLanguage(name, grammar);
  }
  return instance;
}
