// The language of a file, chosen from its name: the code highlighter's grammar, which colours
// both the diffs and the editor. Files of unknown kinds are plain text.
import { kMaxTokenizedLineLength } from './line-tokens';

export type LanguageId =
  | 'javascript' | 'jsx' | 'typescript' | 'tsx' | 'python' | 'json' | 'css' | 'scss' | 'less'
  | 'html' | 'xml' | 'markdown' | 'c' | 'cpp' | 'csharp' | 'rust' | 'go' | 'java' | 'kotlin'
  | 'swift' | 'sql' | 'yaml' | 'toml' | 'ini' | 'shell' | 'ruby' | 'php' | 'lua' | 'perl' | 'r'
  | 'diff' | 'makefile' | 'cmake' | 'dockerfile' | 'plaintext';

export interface Language {
  id: LanguageId;
  /** The code highlighter's grammar, or null where it has none. */
  highlight: string | null;
}

// id, highlighter grammar, extensions.
const kTable: readonly [LanguageId, string | null, readonly string[]][] = [
  ['javascript', 'javascript', ['js', 'mjs', 'cjs']],
  ['jsx', 'javascript', ['jsx']],
  ['typescript', 'typescript', ['ts', 'mts', 'cts']],
  ['tsx', 'typescript', ['tsx']],
  ['python', 'python', ['py', 'pyw', 'pyi']],
  ['json', 'json', ['json', 'jsonc', 'json5', 'webmanifest']],
  ['css', 'css', ['css']],
  ['scss', 'scss', ['scss', 'sass']],
  ['less', 'less', ['less']],
  ['html', 'xml', ['html', 'htm', 'xhtml', 'vue', 'svelte']],
  ['xml', 'xml', ['xml', 'svg', 'xsd', 'xsl', 'plist', 'csproj']],
  ['markdown', 'markdown', ['md', 'markdown', 'mdx']],
  ['c', 'c', ['c', 'h']],
  ['cpp', 'cpp', ['cc', 'cpp', 'cxx', 'c++', 'hpp', 'hh', 'hxx', 'h++', 'ipp', 'inl']],
  ['csharp', 'csharp', ['cs']],
  ['rust', 'rust', ['rs']],
  ['go', 'go', ['go']],
  ['java', 'java', ['java']],
  ['kotlin', 'kotlin', ['kt', 'kts']],
  ['swift', 'swift', ['swift']],
  ['sql', 'sql', ['sql']],
  ['yaml', 'yaml', ['yaml', 'yml']],
  ['toml', 'ini', ['toml']],
  ['ini', 'ini', ['ini', 'cfg', 'conf', 'properties']],
  ['shell', 'bash', ['sh', 'bash', 'zsh', 'ksh']],
  ['ruby', 'ruby', ['rb', 'rake', 'gemspec']],
  ['php', 'php', ['php']],
  ['lua', 'lua', ['lua']],
  ['perl', 'perl', ['pl', 'pm']],
  ['r', 'r', ['r']],
  ['diff', 'diff', ['diff', 'patch']],
  ['makefile', 'makefile', ['mk', 'mak']],
  ['cmake', 'cmake', ['cmake']],
];

// Whole file names that say more than their extension (or have none).
const kNames: Readonly<Record<string, LanguageId>> = {
  makefile: 'makefile', gnumakefile: 'makefile', 'cmakelists.txt': 'cmake', dockerfile: 'dockerfile',
  '.bashrc': 'shell', '.zshrc': 'shell', '.profile': 'shell', gemfile: 'ruby', rakefile: 'ruby',
  '.gitconfig': 'ini', '.editorconfig': 'ini',
};

const byId = new Map<LanguageId, Language>();
const byExtension = new Map<string, Language>();
for (const [id, highlight, extensions] of kTable) {
  const language = { id, highlight };
  byId.set(id, language);
  for (const extension of extensions) byExtension.set(extension, language);
}
byId.set('dockerfile', { id: 'dockerfile', highlight: 'dockerfile' });
export const kPlainText: Language = { id: 'plaintext', highlight: null };
byId.set('plaintext', kPlainText);

/** The language of the file at `path` (any separator, any letter case). */
export function languageForPath(path: string | null | undefined): Language {
  const name = (path ?? '').split(/[\\/]/).pop()?.toLowerCase() ?? '';
  const named = kNames[name] ?? (name.startsWith('dockerfile.') ? 'dockerfile' : undefined);
  if (named) return byId.get(named) ?? kPlainText;
  const dot = name.lastIndexOf('.');
  if (dot <= 0 || dot === name.length - 1) return kPlainText;
  return byExtension.get(name.slice(dot + 1)) ?? kPlainText;
}

export { kMaxTokenizedLineLength };

/** True when some line of `text` is longer than `limit` characters. */
export function hasLineLongerThan(text: string, limit = kMaxTokenizedLineLength): boolean {
  if (text.length <= limit) return false;
  let start = 0;
  for (;;) {
    const end = text.indexOf('\n', start);
    if ((end < 0 ? text.length : end) - start > limit) return true;
    if (end < 0) return false;
    start = end + 1;
  }
}
