import '../../styles/global.css';
import './minutes.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { WindowShell } from '../../frame/window-shell';
import { MinutesWindow } from './minutes-app';

const kGlobals = payloadGlobals('Minutes');

// Escape stays with the window's own editors and dialogs: the minutes window is a long-lived
// console and is not closed by a key.
void bootstrapPage(
  <WindowShell>
    <AuxiliaryPage page="minutes" globals={kGlobals} closeOnEscape={false}>
      {(payload) => <MinutesWindow request={payload} />}
    </AuxiliaryPage>
  </WindowShell>,
);
