import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { WindowShell } from '../../frame/window-shell';
import { MeetingInviteePickerPage, roomPickerContext } from './meeting-invitee-picker-page';

const kGlobals = {
  initial: '__MessengerRoomMeetingInviteePicker__',
  receive: '__MessengerRoomMeetingInviteePicker_receive__',
};

document.title = '添加参会成员';
document.documentElement.lang = 'zh-CN';

void bootstrapPage(
  <WindowShell>
    <AuxiliaryPage page="meeting-invitee-picker" globals={kGlobals} normalize={roomPickerContext} closeOnEscape={false}>
      {(room) => <MeetingInviteePickerPage room={room} />}
    </AuxiliaryPage>
  </WindowShell>,
);
