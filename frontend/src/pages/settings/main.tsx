import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { useEscapeCloses } from '../../frame/auxiliary-page';
import { WindowShell } from '../../frame/window-shell';
import { WindowTitleBar } from '../../frame/window-title-bar';

// The settings window draws its own title bar and cannot be maximised.
function SettingsPage() {
  useEscapeCloses(true);
  return <div className="aux-page" data-page="settings" style={{ flex: 1, minHeight: 0 }} />;
}

void bootstrapPage(
  <WindowShell>
    <WindowTitleBar maximizable={false} followWindowTitle />
    <SettingsPage />
  </WindowShell>,
);
