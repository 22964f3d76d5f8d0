/*
 * Declares the Qt 5 speech plugin that produces recording engines, with its metadata taken from
 * recording.json.
 */
#pragma once

#include <QObject>
#include <QTextToSpeechPlugin>

// The plugin Qt loads by the name "recording".
class RecordingPlugin final : public QObject, public QTextToSpeechPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.speech.tts.plugin/5.0" FILE "recording.json")
    Q_INTERFACES(QTextToSpeechPlugin)

public:
    RecordingPlugin() = default;
    Q_DISABLE_COPY_MOVE(RecordingPlugin)

    QTextToSpeechEngine* createTextToSpeechEngine(const QVariantMap& parameters, QObject* parent,
                                                  QString* errorString) const override;
};
