// Test set-up of every Vitest file: DOM matchers, waits that allow for a loaded machine, and an
// unmounted tree and fresh page stores after each test.
import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';
import { resetPageStores } from '../data/page-stores';

// CI runs the suites beside the native builds: a second is too little for a render to settle there.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  // What a page keeps beside its cache (the contact directory among it) starts afresh in each test.
  resetPageStores('session');
});
