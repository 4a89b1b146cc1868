import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { WindowShell } from '../../frame/window-shell';

// Updates set the initial global too; one written between first render and mount is applied then.
const kGlobals = payloadGlobals('ToolCallDetail');

void bootstrapPage(
  <WindowShell titleBar>
    <AuxiliaryPage page="tool-call-detail" globals={kGlobals} rereadAtMount>
      {() => null}
    </AuxiliaryPage>
  </WindowShell>,
);
