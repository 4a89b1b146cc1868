/// <reference types="vitest/config" />
import { readdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { defineConfig, type Plugin } from 'vite';

const kPages = [
  'bridge-explorer', 'code-view', 'event-source', 'html-preview', 'media-preview',
  'meeting-invitations', 'meeting-invitee-picker', 'meeting-member-invite', 'minutes',
  'minutes-detail', 'schedule', 'screen-capture', 'settings', 'task-board', 'tool-call-detail',
  'wexel-task-detail', 'wexel-task-list',
];

const input: Record<string, string> = {
  index: resolve(import.meta.dirname, 'index.html'),
  'native-login-shell': resolve(import.meta.dirname, 'native-login-shell.html'),
};
for (const page of kPages) input[`pages/${page}`] = resolve(import.meta.dirname, `pages/${page}.html`);

/**
 * The PDF library's packed character maps and standard fonts, copied into two folders of their
 * own (pdfjs/cmaps/, pdfjs/standard_fonts/) that the PDF preview names.
 */
function pdfData(): Plugin {
  const library = resolve(import.meta.dirname, 'node_modules/pdfjs-dist');
  return {
    name: 'tovra-pdf-data',
    apply: 'build',
    generateBundle() {
      for (const folder of ['cmaps', 'standard_fonts']) {
        for (const name of readdirSync(resolve(library, folder))) {
          this.emitFile({ type: 'asset', fileName: `pdfjs/${folder}/${name}`, source: readFileSync(resolve(library, folder, name)) });
        }
      }
    },
  };
}

const kEarlyReadsSource = resolve(import.meta.dirname, 'src/bootstrap/early-reads.js');
// The page's tag as the HTML step leaves it (without its vite-ignore attribute).
const kEarlyReadsTag = /<script type="module" src="\/early-reads\.js"\s*><\/script>/;

/**
 * The main page's early reads (src/bootstrap/early-reads.js): a module of its own, listed before
 * the page's entry so that it runs while the entry's modules still load. The build emits it as
 * assets/early-reads-<hash>.js and names that file in index.html; the development server answers
 * its source at the name the page's source gives.
 */
function earlyReads(): Plugin {
  return {
    name: 'tovra-early-reads',
    enforce: 'post',
    configureServer(server) {
      server.middlewares.use('/early-reads.js', (_request, response) => {
        response.setHeader('Content-Type', 'text/javascript; charset=utf-8');
        response.end(readFileSync(kEarlyReadsSource));
      });
    },
    generateBundle(_options, bundle) {
      const page = bundle['index.html'];
      if (!page || page.type !== 'asset' || typeof page.source !== 'string') return;
      if (!kEarlyReadsTag.test(page.source)) {
        this.error('index.html no longer lists /early-reads.js');
      }
      const emitted = this.emitFile({ type: 'asset', name: 'early-reads.js', source: readFileSync(kEarlyReadsSource) });
      const name = this.getFileName(emitted);
      page.source = page.source.replace(kEarlyReadsTag, `<script type="module" src="/${name}"></script>`);
    },
  };
}

export default defineConfig({
  plugins: [react(), pdfData(), earlyReads()],
  // Pages are served from the app's own scheme at the root; assets stay separate files so that
  // the content security policy never has to admit inline data for scripts.
  base: '/',
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // The embedded pages must not carry inline scripts: the policy only admits hashed modules.
    modulePreload: { polyfill: false },
    rollupOptions: {
      input,
      output: {
        // Every module and resource sits flat under assets/ as <name>-<content hash>.<ext>.
        entryFileNames: (chunk) => `assets/${chunk.name.replace(/^pages\//, '')}-[hash].js`,
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
    setupFiles: ['src/testing/setup.ts'],
    // Above the 5 s that a wait may take on a loaded machine.
    testTimeout: 15_000,
  },
});
