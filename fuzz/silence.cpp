/*
 * Replaces Qt's message output with a handler that drops every message.
 */
#include "fuzz_input.h"

#include <QtGlobal>

void silenceQtMessages()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}
