// Which contact candidates the people directory lists and how: the candidates of the "contacts"
// group, each once, with a name to show, in alphabetical sections.
import type { ContactCandidate } from '../../api/people-commands';
import {
  candidateGroup, groupPeople, localpartOf, personMatches, type PeopleSection, type Person,
} from '../../shared/people/people-model';

export interface DirectoryPerson extends Person {
  displayName: string;
  avatarUrl: string | null;
  external: boolean;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** A human of the contacts group with no organisation is someone from outside it. */
export function isExternalContact(
  c: Pick<ContactCandidate, 'organizationId' | 'organizationName' | 'userId'> & { kind: string },
): boolean {
  return c.kind === 'human' && candidateGroup({ userId: c.userId }) === 'contacts' && !c.organizationId && !c.organizationName;
}

/**
 * The listed people: candidates of the contacts group with an identifier, the first of each
 * identifier kept; whatever else an answer holds in their place is skipped.
 */
export function directoryPeople(answer: unknown): DirectoryPerson[] {
  if (!Array.isArray(answer)) return [];
  const seen = new Set<string>();
  const people: DirectoryPerson[] = [];
  for (const item of answer as unknown[]) {
    if (!item || typeof item !== 'object') continue;
    const c = item as Partial<Record<keyof ContactCandidate, unknown>>;
    const userId = text(c.userId).trim();
    if (userId === '' || seen.has(userId)) continue;
    const agentSource = text(c.agentSource) || undefined;
    if (candidateGroup({ userId, agentSource }) !== 'contacts') continue;
    seen.add(userId);
    const name = text(c.displayName).trim();
    people.push({
      userId,
      displayName: name || localpartOf(userId) || userId,
      avatarUrl: text(c.avatarUrl) || null,
      external: isExternalContact({
        userId, kind: text(c.kind), organizationId: text(c.organizationId), organizationName: text(c.organizationName),
      }),
    });
  }
  return people;
}

export type DirectoryRow =
  | { kind: 'heading'; key: string }
  | { kind: 'person'; person: DirectoryPerson };

/** The rows of the list for a search: each section's heading, then its people. */
export function directoryRows(people: readonly DirectoryPerson[], query: string): DirectoryRow[] {
  const sections: PeopleSection<DirectoryPerson>[] = groupPeople(people.filter((p) => personMatches(p, query)));
  return sections.flatMap((s): DirectoryRow[] => [
    { kind: 'heading', key: s.key },
    ...s.people.map((person): DirectoryRow => ({ kind: 'person', person })),
  ]);
}
