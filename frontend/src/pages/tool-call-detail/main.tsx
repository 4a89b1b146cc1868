import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { AuxiliaryContainer } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { WindowShell } from '../../frame/window-shell';
import { ToolCallDetailPage } from './tool-call-detail-page';

// Updates set the initial global too; one written between first render and mount is applied then.
const kGlobals = payloadGlobals('ToolCallDetail');

void bootstrapPage(
  <WindowShell titleBar>
    <AuxiliaryContainer page="tool-call-detail">
      <ToolCallDetailPage globals={kGlobals} />
    </AuxiliaryContainer>
  </WindowShell>,
);
