// The frame every page renders inside: its data layer and an optional title bar.
import type { ReactNode } from 'react';
import { desktopPlatform, pageDrawsTitleBar } from '../shared/platform';
import { DataLayerProvider } from './data-layer-provider';
import { LinuxPinBar, WindowTitleBar } from './window-title-bar';

export { unreadReport } from './data-layer-provider';

export type TitleBarOption = boolean | { maximizable?: boolean; pinnable?: boolean };

export interface WindowShellProps {
  children: ReactNode;
  titleBar?: TitleBarOption;
}

export function WindowShell({ children, titleBar }: WindowShellProps) {
  const options = typeof titleBar === 'object' ? titleBar : {};
  const platform = desktopPlatform();
  // Windows pages draw their whole title bar with its pin control; macOS windows keep the
  // system's, and on Linux the window manager draws it.
  const showTitleBar = Boolean(titleBar) && pageDrawsTitleBar(platform) && platform !== 'macOS';
  // Linux windows keep the window manager's title bar; a pinnable one gets its pin control in a
  // bar of its own above the page.
  const showPinBar = Boolean(titleBar) && platform === 'Linux' && (options.pinnable ?? true);
  return (
    <DataLayerProvider>
      <div className="window-shell" style={{ display: 'flex', flexDirection: 'column', height: '100vh', overflow: 'hidden' }}>
        {showTitleBar ? (
          <WindowTitleBar
            followWindowTitle
            maximizable={options.maximizable ?? true}
            pinnable={options.pinnable ?? true}
          />
        ) : null}
        {showPinBar ? <LinuxPinBar /> : null}
        {children}
      </div>
    </DataLayerProvider>
  );
}
