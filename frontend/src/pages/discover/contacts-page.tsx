// The people directory: the user's contacts in alphabetical sections, searchable by name, id and
// pinyin; a row opens the person's card, from which a chat starts. The list is virtualised, so a
// directory of thousands costs only the rows on screen.
import { useVirtualizer } from '@tanstack/react-virtual';
import { useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { Button } from '../../ui/button';
import { Spinner } from '../../ui/spinner';
import { UserCard } from '../../shared/people/user-card';
import { Avatar } from '../../ui/avatar';
import { AddContactDialog } from '../../shared/people/add-contact-dialog';
import { useContactCandidates } from '../../shared/people/use-people';
import { useRefreshContactAvatars, usersWithoutAvatar } from '../../data/avatar-refresh';
import { directoryPeople, directoryRows, type DirectoryRow } from './contacts-model';
import { DiscoverFrame, PageHeader } from '../../shared/discover/discover-frame';
import styles from '../../shared/discover/discover.module.css';

const kRowHeight = 48;
const kHeadingHeight = 28;

function DirectoryList({ rows }: { rows: DirectoryRow[] }) {
  const { t } = useTranslation('contacts');
  const scrollRef = useRef<HTMLDivElement>(null);
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (i) => (rows[i].kind === 'heading' ? kHeadingHeight : kRowHeight),
    getItemKey: (i) => {
      const row = rows[i];
      return row.kind === 'heading' ? `heading:${row.key}` : `person:${row.person.userId}`;
    },
    overscan: 10,
  });
  return (
    <div ref={scrollRef} className={styles.list} role="list" aria-label={t('title')}>
      <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
        {virtualizer.getVirtualItems().map((item) => {
          const row = rows[item.index];
          const place = { position: 'absolute', top: 0, left: 0, right: 0, transform: `translateY(${item.start}px)` } as const;
          if (row.kind === 'heading') {
            return (
              <div key={item.key} role="presentation" style={{ ...place, height: kHeadingHeight }}>
                <h3 className={styles.sectionHeading}>{row.key}</h3>
              </div>
            );
          }
          const p = row.person;
          return (
            <div key={item.key} role="listitem" className={styles.row} style={{ ...place, height: kRowHeight }}>
              <UserCard userId={p.userId} name={p.displayName} roomId="" external={p.external}>
                <span className={styles.person}>
                  <Avatar source={p.avatarUrl} name={p.displayName} className={styles.personAvatar} />
                  <span className={styles.personName}>{p.displayName}</span>
                  {p.external ? <span className={styles.external}>{t('external')}</span> : null}
                </span>
              </UserCard>
            </div>
          );
        })}
      </div>
    </div>
  );
}

export function ContactsPage() {
  const { t } = useTranslation('contacts');
  const navigate = useNavigate();
  // The page shows the directory as it is now: it is read again whenever the page opens.
  const contacts = useContactCandidates(true, 'always');
  const [query, setQuery] = useState('');
  const [adding, setAdding] = useState(false);
  const people = useMemo(() => directoryPeople(contacts.data), [contacts.data]);
  // Chinese names are matched and ordered by their pinyin: the list waits for the dictionary.
  const rows = useMemo(() => directoryRows(people, query), [people, query]);
  useRefreshContactAvatars(true, usersWithoutAvatar(people));

  let body;
  if (people.length === 0 && contacts.isPending) body = <Spinner />;
  else if (people.length === 0 && contacts.isError) body = <p className={`${styles.state} ${styles.error}`} role="alert">{t('loadFailed')}</p>;
  else if (people.length === 0) body = <p className={styles.state}>{t('empty')}</p>;
  else {
    body = (
      <>
        <input type="search" className={styles.search} placeholder={t('searchPlaceholder')} aria-label={t('searchPlaceholder')}
          value={query} onChange={(e) => setQuery(e.target.value)} />
        {rows.length === 0 ? <p className={styles.state}>{t('noMatch')}</p> : <DirectoryList rows={rows} />}
      </>
    );
  }
  return (
    <DiscoverFrame>
      <PageHeader title={t('title')}>
        <Button size="sm" variant="outline" onClick={() => setAdding(true)}>{t('add.open')}</Button>
      </PageHeader>
      <div className={styles.body}>{body}</div>
      <AddContactDialog open={adding} onOpenChange={setAdding}
        onOpened={(roomId) => void navigate(`/rooms/${encodeURIComponent(roomId)}`)} />
    </DiscoverFrame>
  );
}
