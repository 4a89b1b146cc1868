import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { WindowShell } from '../../frame/window-shell';
import { schedulePayload } from './schedule-model';
import { SchedulePage } from './schedule-page';

const kGlobals = payloadGlobals('Schedule');

void bootstrapPage(
  <WindowShell titleBar>
    <AuxiliaryPage page="schedule" globals={kGlobals} normalize={schedulePayload} closeOnEscape={false}>
      {(payload) => <SchedulePage payload={payload} />}
    </AuxiliaryPage>
  </WindowShell>,
);
