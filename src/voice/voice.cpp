// Placeholder: being written by the voice work.
#include "voice.h"
