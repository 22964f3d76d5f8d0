#pragma once

#include <QString>

#include <deque>

// The sentences a Voice has accepted and not yet heard: the one the engine holds and those waiting
// behind it. Qt 5's say() cuts off the sentence being spoken, so the engine is handed one at a
// time; the rest wait here, up to a capacity, so that nothing accepted is ever dropped.
class SpeechQueue final
{
public:
    explicit SpeechQueue(int capacity) : capacity(capacity) {}

    int waiting() const { return static_cast<int>(sentences.size()); }
    bool empty() const { return sentences.empty(); }
    bool full() const { return waiting() >= capacity; }
    // Behind the others; the caller checks full() first.
    void append(const QString& text);
    // Drops what waits; the sentence the engine holds is left to it.
    void clearWaiting();

    // The first waiting sentence, no longer waiting; the caller checks empty() first.
    QString takeNext();
    // A sentence now held by the engine, not started yet.
    void hold(const QString& text);
    // The engine reported that it started the sentence it holds.
    void markStarted();
    // The engine went back to Ready: true when that ended a sentence it had started.
    bool finishHeld();
    // The engine failed the held sentence: no fresh engine says it again. Whether the engine had
    // started it still counts for finishHeld().
    void failHeld();
    // Forgets the held sentence (the engine was stopped).
    void dropHeld();
    // The held sentence, now no longer held; empty when none.
    QString takeHeld();
    // A sentence the engine lost, to be said before the waiting ones.
    void putFirst(const QString& text);

private:
    int capacity;
    std::deque<QString> sentences;
    QString held;
    bool heldStarted = false;
};
