/*
 * Keeps the waiting sentences in a deque, appended at the back and taken from the front, plus the
 * one sentence the engine holds and whether the engine reported starting it.
 */
#include "voice/speechqueue.h"

#include <utility>

void SpeechQueue::append(const QString& text)
{
    sentences.push_back(text);
}

void SpeechQueue::clearWaiting()
{
    sentences.clear();
}

QString SpeechQueue::takeNext()
{
    QString next = sentences.front();
    sentences.pop_front();
    return next;
}

void SpeechQueue::hold(const QString& text)
{
    held = text;
    // Reset so that a Ready report arriving before this sentence starts does not count as
    // finishing it.
    heldStarted = false;
}

void SpeechQueue::markStarted()
{
    heldStarted = true;
}

bool SpeechQueue::finishHeld()
{
    if (!heldStarted) {
        return false;
    }
    dropHeld();
    return true;
}

void SpeechQueue::failHeld()
{
    held.clear();
}

void SpeechQueue::dropHeld()
{
    held.clear();
    heldStarted = false;
}

QString SpeechQueue::takeHeld()
{
    heldStarted = false;
    // The exchange leaves held empty, so a second call returns an empty string and recover() puts
    // nothing back.
    return std::exchange(held, QString());
}

void SpeechQueue::putFirst(const QString& text)
{
    sentences.push_front(text);
}
