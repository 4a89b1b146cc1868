// The sidebar's "New" menu: create a group, or add a contact by user ID.
import * as Menu from '@radix-ui/react-dropdown-menu';
import { Plus } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { roomPath } from '../room-row';
import { AddContactDialog } from '../../../shared/people/add-contact-dialog';
import { CreateGroupDialog } from './create-group-dialog';
import styles from '../../../shared/people/people.module.css';

export function NewConversationMenu() {
  const { t } = useTranslation('rooms');
  const navigate = useNavigate();
  const [open, setOpen] = useState<'group' | 'contact' | null>(null);
  // A room made or found here opens on its main timeline: the thread it was left with is not restored.
  const openRoom = (roomId: string) => void navigate(roomPath(roomId), { state: { suppressThreadRestore: true } });
  return (
    <>
      <Menu.Root>
        <Menu.Trigger className={styles.iconButton} aria-label={t('create.openMenu')} title={t('create.openMenu')}>
          <Plus size={18} aria-hidden="true" />
        </Menu.Trigger>
        <Menu.Portal>
          <Menu.Content className={styles.menu} align="start" sideOffset={4}>
            <Menu.Item className={styles.menuItem} onSelect={() => setOpen('group')}>{t('create.open')}</Menu.Item>
            <Menu.Item className={styles.menuItem} onSelect={() => setOpen('contact')}>{t('create.addContact')}</Menu.Item>
          </Menu.Content>
        </Menu.Portal>
      </Menu.Root>
      <CreateGroupDialog open={open === 'group'} onOpenChange={(o) => setOpen(o ? 'group' : null)} onCreated={openRoom} />
      <AddContactDialog open={open === 'contact'} onOpenChange={(o) => setOpen(o ? 'contact' : null)} onOpened={openRoom} />
    </>
  );
}
