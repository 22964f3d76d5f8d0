/*
 * Hands out a new recording engine parented to the caller, ignoring parameters and clearing any
 * error string.
 */
#include "recordingplugin.h"

#include "recordingengine.h"

QTextToSpeechEngine* RecordingPlugin::createTextToSpeechEngine(const QVariantMap&, QObject* parent,
                                                               QString* errorString) const
{
    if (errorString) {
        errorString->clear();
    }
    return new RecordingEngine(parent);
}
