// Placeholder: the announcement tick is being written; see the voice work.
#include "manager.h"

void Manager::broad() {}
