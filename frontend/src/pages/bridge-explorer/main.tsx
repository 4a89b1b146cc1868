import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { WindowShell } from '../../frame/window-shell';
import { BridgeExplorerWindow } from './explorer-page';

// The explorer holds its payload itself: a new one waits for the unsaved-changes check, and
// Escape closes the window only after that check.
void bootstrapPage(
  <WindowShell titleBar>
    <BridgeExplorerWindow />
  </WindowShell>,
);
