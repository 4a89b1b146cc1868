import { fireEvent, render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { avatarColour } from '../helpers';
import { TaskActorAvatar, taskActor } from './task-common';

const avatarOf = (raw: unknown, agent: boolean) => {
  const { container } = render(<TaskActorAvatar actor={taskActor(raw)} agent={agent} />);
  return container.querySelector<HTMLElement>('.task-avatar');
};

describe('task actor avatar', () => {
  // Each row: the actor as the platform sends it, whether it is an agent, and what shows.
  it.each([
    ['a person with a picture', { id: 'u1', name: 'Ann', avatarUrl: 'https://cdn.example/a.png' }, false, { image: 'https://cdn.example/a.png', text: '' }],
    ['an agent with a picture shows it, not the badge', { id: 'b1', name: 'Coder', avatarUrl: 'https://cdn.example/b.png', avatarColor: '#336699' }, true,
      { image: 'https://cdn.example/b.png', text: '', badge: false }],
    ['an agent without a picture shows the badge on its colour', { id: 'b1', name: 'Coder', avatarColor: '#336699' }, true, { image: null, text: '', badge: true }],
    ['a person without a picture shows the initial', { id: 'u2', name: 'bob' }, false, { image: null, text: 'B' }],
    ['a picture that is not https is not shown', { id: 'u3', name: 'Cy', avatarUrl: 'http://cdn.example/c.png' }, false, { image: null, text: 'C' }],
  ])('%s', (_name, raw, agent, shown) => {
    const avatar = avatarOf(raw, agent)!;
    expect(avatar.querySelector('img')?.getAttribute('src') ?? null).toBe(shown.image);
    expect(avatar.textContent).toBe(shown.text);
    if ('badge' in shown) expect(avatar.querySelector('svg') !== null).toBe(shown.badge);
  });

  it('colours a person by the avatar colour of the identifier, else of the name', () => {
    expect(avatarOf({ id: 'u1', name: 'Ann' }, false)!.classList.contains(avatarColour('u1'))).toBe(true);
    expect(avatarOf({ id: '', name: 'Ann' }, false)!.classList.contains(avatarColour('Ann'))).toBe(true);
  });

  it('falls back to the initial or the badge when the picture cannot be loaded', () => {
    const person = avatarOf({ id: 'u1', name: 'Ann', avatarUrl: 'https://cdn.example/a.png' }, false)!;
    fireEvent.error(person.querySelector('img')!);
    expect(person.textContent).toBe('A');
    const agent = avatarOf({ id: 'b1', name: 'Coder', avatarUrl: 'https://cdn.example/b.png' }, true)!;
    fireEvent.error(agent.querySelector('img')!);
    expect(agent.querySelector('svg')).not.toBeNull();
  });
});
