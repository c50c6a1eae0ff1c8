#include "core/console.h"

#include "core/number.h"

namespace torvane {

void printNumber(Console& console, long double value) { console.print(consoleNumber(value)); }

}  // namespace torvane
