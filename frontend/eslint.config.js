// Lint rules of the front end: the type-checked rules of typescript-eslint, the rules of hooks and
// the accessibility rules for JSX. `npm run lint` runs them with no warning allowed.
import { readdirSync } from 'node:fs';
import js from '@eslint/js';
import jsxA11y from 'eslint-plugin-jsx-a11y';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

// The imports that would reach the shell's IPC bridge past the API module (see its rule below).
const kIpcPatterns = [
  {
    group: ['**/lib/ipc', '**/lib/ipc.ts'],
    allowTypeImports: true,
    message: 'Call the back end through the API module (src/api/), not the IPC bridge.',
  },
  {
    group: ['**/api/*'],
    importNames: ['invokeCommand'],
    message: 'Only src/api/ invokes commands untyped; call `callCommand` or a typed API method.',
  },
];

// Every folder of src/pages/ is one page, and no page imports another: what two pages share lives
// in src/shared/, src/ui/, src/data/ or another folder outside src/pages/. A relative import is
// matched by how far it climbs, so that `../other` from a page's top folder and `../../other` from
// one folder down are both caught, and a page's own sub-folder that shares another page's name is not.
const kPages = readdirSync(new URL('./src/pages/', import.meta.url), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);
const kPageDepths = [0, 1, 2, 3, 4, 5];

const pageImports = (page, depth) => ({
  files: [`src/pages/${page}/${'*/'.repeat(depth)}*.{ts,tsx}`],
  rules: {
    'no-restricted-imports': ['error', {
      patterns: [
        ...kIpcPatterns,
        ...kPages.filter((other) => other !== page).map((other) => ({
          group: [`${'../'.repeat(depth + 1)}${other}`, `${'../'.repeat(depth + 1)}${other}/**`, `**/pages/${other}`, `**/pages/${other}/**`],
          message: `A page does not import another page: move what ${page} and ${other} share out of src/pages/.`,
        })),
      ],
    }],
  },
});

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/', 'eslint.config.js'] },
  js.configs.recommended,
  tseslint.configs.recommendedTypeChecked,
  reactHooks.configs.flat.recommended,
  jsxA11y.flatConfigs.recommended,
  {
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
  },
  {
    // The early reads, emitted into the build as they are, which no TypeScript project holds.
    files: ['src/bootstrap/early-reads.js'],
    extends: [tseslint.configs.disableTypeChecked],
    languageOptions: { sourceType: 'module', globals: { window: 'readonly' } },
  },
  {
    // Only the API module talks to the shell's IPC bridge; the pages call its methods. Its untyped
    // invoke function stays inside src/api/: a page calls `callCommand`, the API object or a typed
    // wrapper, so that a misspelt command or argument key fails the type check.
    files: ['**/*.ts', '**/*.tsx'],
    ignores: ['src/api/**', 'src/lib/ipc.ts', 'src/lib/ipc.test.ts', 'src/testing/**', 'e2e/**'],
    rules: {
      'no-restricted-imports': ['error', {
        patterns: kIpcPatterns,
      }],
      'no-restricted-syntax': ['error', {
        selector: "Identifier[name='__TOVRA__'], Literal[value='__TOVRA__']",
        message: 'The IPC bridge belongs to the API module (src/api/); call its methods instead.',
      }],
    },
  },
  {
    // Failures of background work go to the back-end log (src/api/frontend-log.ts); the browser
    // console of a desktop window reaches no one.
    files: ['src/**/*.ts', 'src/**/*.tsx'],
    ignores: ['**/*.test.ts', '**/*.test.tsx', 'src/testing/**'],
    rules: { 'no-console': 'error' },
  },
  {
    files: ['**/*.test.ts', '**/*.test.tsx', 'e2e/**', 'src/testing/**'],
    rules: {
      // The shell rejects with the back end's error values (texts and records), and so do the doubles.
      '@typescript-eslint/only-throw-error': 'off',
      '@typescript-eslint/prefer-promise-reject-errors': 'off',
      // `act(async () => ...)` and async command handlers are how tests let the updates they start settle.
      '@typescript-eslint/require-await': 'off',
    },
  },
  ...kPages.flatMap((page) => kPageDepths.map((depth) => pageImports(page, depth))),
);
