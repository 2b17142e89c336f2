#include "convert/conversion_loops.h"
