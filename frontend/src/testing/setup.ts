// Test set-up of every Vitest file: DOM matchers, and an unmounted tree after each test.
import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

afterEach(() => cleanup());
