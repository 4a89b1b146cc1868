import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { WindowShell } from '../../frame/window-shell';
import { explorerPayload } from './explorer-model';
import { BridgeExplorerPage } from './explorer-page';

const kGlobals = payloadGlobals('BridgeExplorer');

// The explorer closes on Escape itself, after asking about unsaved changes.
void bootstrapPage(
  <WindowShell titleBar>
    <AuxiliaryPage page="bridge-explorer" globals={kGlobals} normalize={explorerPayload} closeOnEscape={false}>
      {(payload) => <BridgeExplorerPage payload={payload} />}
    </AuxiliaryPage>
  </WindowShell>,
);
