import '../../styles/global.css';
import './minutes.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { WindowShell } from '../../frame/window-shell';
import { MinutesWindow } from './minutes-app';

const kGlobals = payloadGlobals('Minutes');

// Escape closes the window only when its own editors, fields and dialogs left the key alone
// (`MinutesWindow` listens for it after them).
void bootstrapPage(
  <WindowShell>
    <AuxiliaryPage page="minutes" globals={kGlobals} closeOnEscape={false}>
      {(payload) => <MinutesWindow request={payload} />}
    </AuxiliaryPage>
  </WindowShell>,
);
