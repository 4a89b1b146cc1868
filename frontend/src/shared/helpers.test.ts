import { describe, expect, it } from 'vitest';
import { accountLabel } from './helpers';

describe('accountLabel', () => {
  it.each([
    ['@ana:matrix.example.org', 'https://matrix.example.org', 'matrix.example.org', 'ana'],
    ['@ana:other.org', ' https://MATRIX.example.org/ ', 'matrix.example.org', 'ana'],
    ['@ana:other.org', 'other.org', 'matrix.example.org', 'ana (other.org)'],
    ['@:host.org', 'https://matrix.example.org', 'matrix.example.org', '@:host.org'],
    ['@:host.org', 'host.org', 'matrix.example.org', '@:host.org (host.org)'],
  ])('%s on %s, default %s: %s', (userId, homeserver, defaultHomeserver, label) => {
    expect(accountLabel(userId, homeserver, defaultHomeserver)).toBe(label);
  });
});
