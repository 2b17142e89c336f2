#include "formats/auxiliary_files.h"
