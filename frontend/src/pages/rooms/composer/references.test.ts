import { describe, expect, it } from 'vitest';
import { fileReferenceFits, lastPathSegment, offerReference, readFileReference, readTaskReference, readTaskThreadSelection, registerReferenceTarget, type OfferedReference } from './references';

describe('reading the explorer selection', () => {
  it.each([
    ['a file with every field', { path: ' src/a.ts ', kind: 'file', workspaceId: 'w1', workspaceName: 'Repo', executionEnvironmentId: 'env', conversationId: 'c1', roomId: '!r:x' },
      { reference: { path: 'src/a.ts', kind: 'file', workspaceId: 'w1', workspaceName: 'Repo', executionEnvironmentId: 'env', conversationId: 'c1' }, roomId: '!r:x' }],
    ['a directory, blank optional fields left out', { path: 'docs', kind: 'directory', workspaceId: 'w1', workspaceName: '  ', conversationId: '' },
      { reference: { path: 'docs', kind: 'directory', workspaceId: 'w1' }, roomId: null }],
    ['no path', { path: '  ', kind: 'file', workspaceId: 'w1' }, null],
    ['an unknown kind', { path: 'a', kind: 'symlink', workspaceId: 'w1' }, null],
    ['no workspace', { path: 'a', kind: 'file' }, null],
    ['not an object', 'src/a.ts', null],
  ])('%s', (_, payload, expected) => expect(readFileReference(payload)).toEqual(expected));
});

describe('reading the task selection', () => {
  it.each([
    ['a Wexel task', { slug: ' T-1 ', title: 'Fix login', status: 'in_progress', sourceType: 'wexel' }, { slug: 'T-1', title: 'Fix login', status: 'in_progress', sourceType: 'wexel' }],
    ['no title: the slug stands in', { slug: 's1', title: ' ' }, { slug: 's1', title: 's1' }],
    ['an unknown source type is dropped', { slug: 's1', title: 'x', sourceType: 'jira' }, { slug: 's1', title: 'x' }],
    ['no slug', { title: 'x' }, null],
    ['null', null, null],
  ])('%s', (_, payload, expected) => expect(readTaskReference(payload)).toEqual(expected));
});

describe('reading the chat to open', () => {
  it.each([
    ['a thread', { roomId: '!r:x', threadId: '$root' }, { roomId: '!r:x', threadId: '$root', eventId: null }],
    ['the room at a message', { roomId: ' !r:x ', eventId: '$e' }, { roomId: '!r:x', threadId: null, eventId: '$e' }],
    ['no room', { threadId: '$root' }, null],
    ['a room of blanks', { roomId: '  ', eventId: '$e' }, null],
  ])('%s', (_, payload, expected) => expect(readTaskThreadSelection(payload)).toEqual(expected));
});

describe('which composer takes a reference', () => {
  const file: OfferedReference = { kind: 'file', offer: { reference: { path: 'a', kind: 'file', workspaceId: 'w1' }, roomId: null } };

  it('the open thread before the main timeline, the main one alone otherwise, none without composers', () => {
    expect(offerReference(file)).toBe(false);
    const got: string[] = [];
    const stopMain = registerReferenceTarget({ roomId: '!r:x', threadRootId: null, offer: () => got.push('main') });
    const stopThread = registerReferenceTarget({ roomId: '!r:x', threadRootId: '$t', offer: () => got.push('thread') });
    offerReference(file);
    stopThread();
    offerReference(file);
    stopMain();
    expect(got).toEqual(['thread', 'main']);
  });

  it.each([
    ['a workspace of the room', { reference: { path: 'a', kind: 'file' as const, workspaceId: 'w2' }, roomId: null }, true],
    ['another workspace', { reference: { path: 'a', kind: 'file' as const, workspaceId: 'w9' }, roomId: null }, false],
    ['this room named', { reference: { path: 'a', kind: 'file' as const, workspaceId: 'w1' }, roomId: '!r:x' }, true],
    ['another room named', { reference: { path: 'a', kind: 'file' as const, workspaceId: 'w1' }, roomId: '!other:x' }, false],
  ])('a file reference of %s fits: %s', (_, offer, fits) => expect(fileReferenceFits(offer, '!r:x', ['w1', 'w2'])).toBe(fits));

  it.each([['src/app/main.ts', 'main.ts'], ['docs/', 'docs'], ['README.md', 'README.md']])('%s is labelled %s', (path, label) =>
    expect(lastPathSegment(path)).toBe(label));
});
