// Placeholder: the server conversations of the controller (fetch, query, more, logout, quit)
// are being written; see the protocol work.
#include "manager.h"

void Manager::logout() {}
void Manager::quit() {}
void Manager::fetch() {}
void Manager::query(QDate) {}
void Manager::more() {}
void Manager::sendQuery(int, bool) {}
void Manager::handleFeedReply(quint64, int, int, const QByteArray&) {}
void Manager::enqueue(const std::vector<BroadInfo>&) {}
void Manager::startBroadTimer() {}
