import '../styles/global.css';
import { bootstrapPage } from '../bootstrap/bootstrap-page';
import { MainWindowRoot } from './app-root';

document.title = 'Tovra';
void bootstrapPage(<MainWindowRoot />);
