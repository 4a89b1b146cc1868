import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { WindowShell } from '../../frame/window-shell';

const kGlobals = {
  initial: '__MessengerRoomMeetingInviteePicker__',
  receive: '__MessengerRoomMeetingInviteePicker_receive__',
};

void bootstrapPage(
  <WindowShell>
    <AuxiliaryPage page="meeting-invitee-picker" globals={kGlobals}>
      {() => null}
    </AuxiliaryPage>
  </WindowShell>,
);
