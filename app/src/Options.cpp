#include "Options.h"

namespace orvo99 {

OptionControls& Options()
{
    static OptionControls o;
    return o;
}

} // namespace orvo99
