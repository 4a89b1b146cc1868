import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { useEscapeCloses } from '../../frame/auxiliary-page';
import { WindowShell } from '../../frame/window-shell';
import { WindowTitleBar } from '../../frame/window-title-bar';
import { SettingsPage } from './settings-page';

// The settings window draws its own title bar (none on Linux, where the window manager draws
// it) with the product's name, and cannot be maximised.
function SettingsWindow() {
  useEscapeCloses(true);
  return (
    <div className="aux-page" data-page="settings" style={{ flex: 1, minHeight: 0, display: 'flex' }}>
      <SettingsPage />
    </div>
  );
}

void bootstrapPage(
  <WindowShell>
    <WindowTitleBar maximizable={false} />
    <SettingsWindow />
  </WindowShell>,
);
