#pragma once

#include <QTextToSpeech>

// The one speech object. Every operation checks availability itself, so callers call it
// unconditionally.
class Voice final : public QTextToSpeech
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Voice)

public:
    static Voice* instance();
    ~Voice() override;

    bool isAvailable() const;
    void open();
    void close();
    void say(const QString& text);
    void setVolume(double volume);
    void setRate(double rate);
    void setPitch(double pitch);
    void stop();

    // The stored integer setting as an engine value: a single-precision quotient, widened.
    static double unit(int stored, int divisor);

private:
    explicit Voice(const QString& engine);
};
