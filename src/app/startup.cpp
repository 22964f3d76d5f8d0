// Placeholder: the start-up speech check is being written by the voice work.
#include "startup.h"

bool passSpeechCheck(const std::function<int()>&)
{
    return true;
}
