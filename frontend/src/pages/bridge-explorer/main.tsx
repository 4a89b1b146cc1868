import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { WindowShell } from '../../frame/window-shell';

const kGlobals = payloadGlobals('BridgeExplorer');

void bootstrapPage(
  <WindowShell titleBar>
    <AuxiliaryPage page="bridge-explorer" globals={kGlobals}>
      {() => null}
    </AuxiliaryPage>
  </WindowShell>,
);
