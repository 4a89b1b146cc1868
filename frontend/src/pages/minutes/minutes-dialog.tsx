// The minutes window's confirmation dialog: a title, a description, extra content and buttons.
import * as Dialog from '@radix-ui/react-dialog';
import type { ReactNode } from 'react';

export function MinutesDialog({
  open,
  title,
  description,
  onClose,
  children,
}: {
  open: boolean;
  title: string;
  description?: string;
  onClose: () => void;
  children: ReactNode;
}) {
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="dialog-content minutes-dialog">
          <Dialog.Title className="minutes-dialog__title">{title}</Dialog.Title>
          <Dialog.Description>{description ?? ''}</Dialog.Description>
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
