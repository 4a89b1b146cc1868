// What the frame tells the pages: whether they are drawn inside the main layout beside its rail,
// and (for a page's sidebar) the sync status its page was given.
import { createContext, useContext } from 'react';

export const InLeftNavigationContext = createContext(false);
/** True inside the main layout, whose rail a page must not draw again. */
export const useInLeftNavigation = () => useContext(InLeftNavigationContext);

export interface PageSidebarState {
  inLeftNavigation: boolean;
  /** The sync status: 'idle', 'syncing', 'error' or 'offline'. */
  syncStatus: string;
}

export const PageSidebarContext = createContext<PageSidebarState>({ inLeftNavigation: false, syncStatus: 'idle' });
export const usePageSidebar = () => useContext(PageSidebarContext);
