import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { WindowShell } from '../../frame/window-shell';

const kGlobals = payloadGlobals('MeetingMemberInvite');

void bootstrapPage(
  <WindowShell>
    <AuxiliaryPage page="meeting-member-invite" globals={kGlobals}>
      {() => null}
    </AuxiliaryPage>
  </WindowShell>,
);
