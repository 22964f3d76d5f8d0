/*
 * Maps the waiting count to the form and the rate steps of the next announcement.
 */
#include "pacing.h"

Pace pacing(int waiting)
{
    if (waiting <= 0) {
        return {Form::Full, 0};
    }
    return {Form::Short, waiting >= hurryBacklog ? 1 : 0};
}
