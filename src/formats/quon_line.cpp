#include "formats/quon_line.h"
