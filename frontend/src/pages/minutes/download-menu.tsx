// A toolbar menu of the ways one tab's content can be saved.
import * as Menu from '@radix-ui/react-dropdown-menu';
import { ChevronDown, Download } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../ui/button';

export interface DownloadChoice {
  label: string;
  disabled?: boolean;
  onSelect: () => void;
}

export function DownloadMenu({ choices, disabled }: { choices: DownloadChoice[]; disabled?: boolean }) {
  const { t } = useTranslation('workspaces');
  return (
    <Menu.Root modal={false}>
      <Menu.Trigger asChild disabled={disabled}>
        <Button size="sm" variant="outline">
          <Download size={14} aria-hidden="true" /> {t('minutesWindow.detail.downloadContent')}
          <ChevronDown size={14} aria-hidden="true" />
        </Button>
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="minutes-menu" align="end" sideOffset={4}>
          {choices.map((c) => (
            <Menu.Item key={c.label} className="minutes-menu__item" disabled={c.disabled} onSelect={c.onSelect}>
              {c.label}
            </Menu.Item>
          ))}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}
