import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { MeetingInvitationsPage } from './meeting-invitations-page';

// The invitations window has no frame: it is a small always-on-top panel on a transparent page.
document.documentElement.style.background = 'transparent';
document.body.style.background = 'transparent';

void bootstrapPage(<MeetingInvitationsPage />);
