import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { WindowShell } from '../../frame/window-shell';
import { pinPageLanguage } from '../../i18n';
import { MeetingInviteePickerRoot } from './meeting-invitee-picker-page';

document.title = '添加参会成员';
pinPageLanguage('zh-CN');

void bootstrapPage(
  <WindowShell>
    <MeetingInviteePickerRoot />
  </WindowShell>,
);
