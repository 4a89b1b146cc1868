// The row that draws one message of a forwarded bundle. The message row around a bundle gives it,
// so the bundle's card and the message row do not depend on each other.
import { createContext, type ComponentType, type ReactNode } from 'react';
import type { TimelineMessage } from '../../api/room-types';

export interface BundledMessageProps {
  message: TimelineMessage;
  roomId: string;
  groupStart: boolean;
  renderBody?: (message: TimelineMessage) => ReactNode;
  onOpenImage?: (message: TimelineMessage) => void;
}

export const BundledMessageView = createContext<ComponentType<BundledMessageProps> | null>(null);
