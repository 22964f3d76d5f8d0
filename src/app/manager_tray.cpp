// Placeholder: the tray icon is being written; see the windows-II work.
#include "manager.h"

void Manager::showTray() {}
void Manager::onTrayActivated(int) {}
void Manager::showTrayMessage() {}
