// The two-pane people picker of the create-group and invite dialogs: the searchable, grouped
// candidates on the left, the chosen people on the right.
import { X } from 'lucide-react';
import { useMemo, useState, type ReactNode } from 'react';
import {
  candidateGroup,
  groupPeople,
  personMatches,
  platformFiltered,
  type GroupFilter,
  type InviteCandidate,
  type PlatformAccess,
} from './people-model';
import { Avatar } from '../../ui/avatar';
import { useRefreshContactAvatars, usersWithoutAvatar } from '../../data/avatar-refresh';
import styles from './people.module.css';
import { Select } from '../../ui/select';

export interface PickerLabels {
  search: string;
  empty: string;
  noMatch: string;
  selectedCount: (count: number) => string;
  remove: (name: string) => string;
  selectAll?: string;
  groupFilter?: { label: string; names: Record<GroupFilter, string>; empty: string };
}

export interface FixedPerson {
  userId: string;
  displayName: string;
  localpartLabel: string;
  avatarUrl?: string | null;
}

interface Props {
  candidates: readonly InviteCandidate[];
  selected: readonly string[];
  onSelectedChange: (next: string[]) => void;
  fixed?: readonly FixedPerson[];
  disabled?: boolean;
  title: ReactNode;
  description?: ReactNode;
  notice?: ReactNode;
  error?: ReactNode;
  footer?: ReactNode;
  labels: PickerLabels;
  access: PlatformAccess;
}

/** A person's picture (the initial on its colour until the picture is read, or without one). */
export function PersonAvatar({ name, source, small }: { name: string; source?: string | null; small?: boolean }) {
  return <Avatar source={source} name={name} className={small ? `${styles.avatar} ${styles.smallAvatar}` : styles.avatar} />;
}

export function MemberPicker(props: Props) {
  const { candidates, selected, onSelectedChange, fixed = [], disabled = false, labels, access } = props;
  const [query, setQuery] = useState('');
  const [chosenGroup, setGroup] = useState<GroupFilter>('all');
  // A platform group the user lost access to falls back to all.
  const group: GroupFilter =
    (chosenGroup === 'wexel' && !access.wexel) || (chosenGroup === 'tovra' && !access.tovra) ? 'all' : chosenGroup;
  const fixedIds = useMemo(() => new Set(fixed.map((f) => f.userId)), [fixed]);
  const visible = useMemo(
    () => platformFiltered(candidates, access).filter((c) => !fixedIds.has(c.userId)),
    [candidates, access, fixedIds],
  );
  // Chinese names are matched and ordered by their pinyin: the list waits for the dictionary.
  const listed = useMemo(
    () =>
      visible.filter((c) => (group === 'all' || candidateGroup(c) === group) && personMatches(c, query)),
    [visible, group, query],
  );
  const sections = useMemo(() => groupPeople(listed), [listed]);
  useRefreshContactAvatars(true, usersWithoutAvatar(listed));
  const chosen = new Set(selected);
  const byId = new Map(visible.map((c) => [c.userId, c]));
  const selectedPeople = selected.map((id) => byId.get(id)).filter((c): c is InviteCandidate => c !== undefined);

  const toggle = (userId: string) => {
    if (disabled) return;
    onSelectedChange(chosen.has(userId) ? selected.filter((id) => id !== userId) : [...selected, userId]);
  };
  const allChosen = visible.length > 0 && visible.every((c) => chosen.has(c.userId));

  let emptyText = labels.noMatch;
  if (candidates.length === 0) emptyText = labels.empty;
  else if (group !== 'all' && query.trim() === '' && labels.groupFilter) emptyText = labels.groupFilter.empty || labels.noMatch;

  const groups: GroupFilter[] = ['all', 'contacts', ...(access.wexel ? ['wexel' as const] : []), ...(access.tovra ? ['tovra' as const] : [])];
  return (
    <div className={styles.picker}>
      <div className={styles.pickerLeft}>
        <input className={styles.field} type="search" value={query} placeholder={labels.search} aria-label={labels.search}
          disabled={disabled} onChange={(e) => setQuery(e.target.value)} />
        {labels.groupFilter ? (
          <label className={styles.label}>
            {labels.groupFilter.label}
            <Select className={styles.field} value={group} disabled={disabled}
              onChange={(e) => setGroup(e.target.value as GroupFilter)}>
              {groups.map((g) => <option key={g} value={g}>{labels.groupFilter?.names[g]}</option>)}
            </Select>
          </label>
        ) : null}
        {labels.selectAll && listed.length > 0 ? (
          <label className={styles.selectAll}>
            <input type="checkbox" checked={allChosen} disabled={disabled}
              onChange={() => onSelectedChange(allChosen ? [] : visible.map((c) => c.userId))} />
            {labels.selectAll}
          </label>
        ) : null}
        <div className={styles.list}>
          {sections.length === 0 ? <p className={styles.empty}>{emptyText}</p> : null}
          {sections.map((section) => (
            <section key={section.key} aria-label={section.key}>
              <h3 className={styles.sectionHeading}>{section.key}</h3>
              {section.people.map((c) => (
                <label key={c.userId} className={styles.personRow}>
                  <input type="checkbox" checked={chosen.has(c.userId)} disabled={disabled} onChange={() => toggle(c.userId)}
                    aria-label={c.displayName} />
                  <PersonAvatar name={c.displayName} source={c.avatarUrl} />
                  <span className={styles.personText}>
                    <span className={styles.personName}>{c.displayName}</span>
                    <span className={styles.personLabel}>{c.localpartLabel}</span>
                  </span>
                </label>
              ))}
            </section>
          ))}
        </div>
      </div>
      <div className={styles.pickerRight}>
        {props.title}
        {props.description}
        <p className={styles.notice} aria-live="polite">{labels.selectedCount(selectedPeople.length + fixed.length)}</p>
        <ul className={styles.list} aria-label={labels.selectedCount(selectedPeople.length + fixed.length)}>
          {[...fixed, ...selectedPeople].map((p) => (
            <li key={p.userId} className={styles.personRow}>
              <PersonAvatar name={p.displayName} source={p.avatarUrl} />
              <span className={styles.personText}>
                <span className={styles.personName}>{p.displayName}</span>
                <span className={styles.personLabel}>{p.localpartLabel}</span>
              </span>
              {fixedIds.has(p.userId) ? null : (
                <button type="button" className={styles.iconButton} aria-label={labels.remove(p.displayName)} disabled={disabled}
                  onClick={() => toggle(p.userId)}>
                  <X size={14} aria-hidden="true" />
                </button>
              )}
            </li>
          ))}
        </ul>
        {props.notice}
        {props.error}
        {props.footer}
      </div>
    </div>
  );
}
